#pragma once

// A window with a current GL context, the OpenGL backend and a shader manager reading the
// test shaders, plus helpers that read rendered pixels back.

#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/ogl/OGLRenderSubsystem.h"
#include "engine/windows/OGLWindow.h"
#include "tests/engine/render/TestImages.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace HalvoViewer::Testing
{

struct Rgba
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c);

// Equal within `tolerance` per channel (blending and filtering round differently by driver).
::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance = 1);

// Rows bottom-up as GL stores them: element y * width + x.
std::vector<Rgba> ReadPixels(Engine::Render::RenderTarget* target);

class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Engine::Render::RenderContext* Render() const { return backend_->GetRenderContext(); }
    Engine::Render::ComputeContext* Compute() const { return backend_->GetComputeContext(); }
    std::filesystem::path TempDir();

    // Program and layout of Shaders/TestColor: vec3 position at location 0.
    std::shared_ptr<Engine::Render::ShaderProgram>
    ColorProgram(std::vector<Engine::Render::ShaderMacro> macros = {});
    std::shared_ptr<Engine::Render::VertexInputLayout> ColorLayout(Engine::Render::ShaderProgram* program);

    // Binds everything a flat-coloured draw of `positions` (xyz triples) into the target
    // needs, lets `configure` bind more, draws and closes the sequence.
    void DrawColored(Engine::Render::RenderTarget* target, Engine::Render::DepthStencil* depth,
                     const std::vector<float>& positions, const float (&color)[4],
                     const std::function<void(Engine::Render::RenderContext&)>& configure = {},
                     bool clearState = true);

    Engine::Windows::OGLWindow window_;
    std::shared_ptr<Engine::Render::OGL::OGLRenderSubsystem> backend_;
    std::shared_ptr<Engine::Core::ResourceManager> resources_;
    std::shared_ptr<Engine::Render::ShaderManager> shaders_;
    Engine::Core::Context context_;

private:
    std::filesystem::path tempDir_;
};

} // namespace HalvoViewer::Testing
