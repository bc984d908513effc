#pragma once

// A window with a current GL context, the OpenGL backend and a shader manager reading the
// test shaders, plus helpers that read rendered pixels back. The OpenGL half of `BackendTest`
// is defined with it.

#include "engine/render/ogl/OGLRenderSubsystem.h"
#include "engine/windows/OGLWindow.h"
#include "tests/engine/render/BackendTest.h"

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

// Rows bottom-up as GL stores them: element y * width + x.
std::vector<Rgba> ReadPixels(Engine::Render::RenderTarget* target);

class GLTest : public BackendTest
{
protected:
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

    // The window that `SetUp` opens; it lives as long as the fixture.
    Engine::Windows::OGLWindow& window_ = *static_cast<Engine::Windows::OGLWindow*>(native_.get());
};

} // namespace HalvoViewer::Testing
