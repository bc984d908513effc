#pragma once

// A graphics backend ready to draw, with a resource manager and a shader manager in an engine
// context, for tests that draw the same scenes on either backend. A test program links exactly one
// backend's half of this fixture (GLTestSupport.cpp for OpenGL, d3d11/D3D11BackendTest.cpp for
// Direct3D 11); the scenes and their expected pictures are written once, against this class.

#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/RenderSubsystem.h"
#include "engine/render/ShaderManager.h"
#include "tests/engine/render/TestImages.h"

#include <cstdint>
#include <filesystem>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace HalvoViewer::Testing
{

// A program (vertex and pixel description) or, without a pixel entry, a compute shader.
struct NeededShader
{
    const char* file;
    const char* entry;
    const char* pixelEntry = nullptr;
    std::vector<Engine::Render::ShaderMacro> pixelMacros = {};
};

class BackendTest : public ::testing::Test
{
protected:
    BackendTest();
    ~BackendTest() override;

    // Makes the window or device and the backend, and registers the three subsystems.
    void SetUp() override;
    void TearDown() override;

    Engine::Render::RenderContext* Render() const { return backend_->GetRenderContext(); }
    Engine::Render::ComputeContext* Compute() const { return backend_->GetComputeContext(); }
    std::filesystem::path TempDir();

    // The target's pixels, top row first: element y * width + x. The same scene gives the same
    // picture, upright, on both backends.
    std::vector<Rgba> ReadTopDown(Engine::Render::RenderTarget* target);
    // The buffer's bytes, after every compute write before it.
    std::vector<uint8_t> ReadBytes(Engine::Render::VertexBuffer* buffer);

    // The right-handed perspective projection in the backend's depth range.
    glm::mat4 Perspective(float fovy, float aspect, float near, float far) const;

    // Loads the shaders a test needs. A backend half whose platform compiler rejects `discard`
    // may compile the sources with an early return in its place, which draws the same wherever
    // nothing is clipped; a test of the clip test itself asks for the sources `asWritten`. When
    // a shader cannot be made and the platform's compiler is known to refuse it, the test is
    // marked skipped with the compiler's own words; otherwise it fails the test. Callers return
    // at once on false.
    bool Needs(const std::vector<NeededShader>& shaders, bool asWritten = false);

    // Why a draw cannot be trusted to read nothing from a texture slot left empty, or empty.
    std::string EmptyTextureSlotLimit() const;

    // The backend's own window or device; what it is only the backend's half knows. First, so
    // that it goes last, after every object made on it.
    std::shared_ptr<void> native_;
    std::shared_ptr<Engine::Render::RenderSubsystem> backend_;
    std::shared_ptr<Engine::Core::ResourceManager> resources_;
    std::shared_ptr<Engine::Render::ShaderManager> shaders_;
    Engine::Core::Context context_;

private:
    // How the loads that follow compile the sources (see `Needs`).
    void CompileAsWritten(bool asWritten);
    // Why the platform's shader compiler cannot make this shader, in the compiler's words, or
    // empty when it should make it.
    std::string CompilerLimit(const NeededShader& shader, bool asWritten);
    // Registers the subsystems and starts the backend; shared by both halves.
    void StartBackend(const std::filesystem::path& testData);

    std::filesystem::path tempDir_;
};

} // namespace HalvoViewer::Testing
