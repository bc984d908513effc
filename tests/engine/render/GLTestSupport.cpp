#include "tests/engine/render/GLTestSupport.h"

#include "engine/render/ogl/OGLResources.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <random>
#include <string>

namespace HalvoViewer::Testing
{

using namespace Engine;

std::vector<Rgba> ReadPixels(Render::RenderTarget* target)
{
    auto* ogl = Core::Cast<Render::OGL::OGLRenderTarget>(target);
    if (ogl == nullptr || ogl->GetTextureName() == 0)
        return {};
    std::vector<Rgba> pixels(static_cast<size_t>(ogl->GetWidth()) * ogl->GetHeight());
    glBindTexture(GL_TEXTURE_2D, ogl->GetTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

namespace
{

// GLFW's last error, for the message of a window that cannot be made. The programs leave GLFW without
// an error callback; the tests set one to say why.
std::string g_glfwError;

void RecordGlfwError(int code, const char* description)
{
    g_glfwError = "; GLFW error " + std::to_string(code) + ": " + (description != nullptr ? description : "");
}

} // namespace

BackendTest::BackendTest() : native_(std::make_shared<Windows::OGLWindow>()) {}

void BackendTest::SetUp()
{
    auto* window = static_cast<Windows::OGLWindow*>(native_.get());
    g_glfwError.clear();
    glfwSetErrorCallback(RecordGlfwError);
    ASSERT_TRUE(window->Create("halvo test", 160, 120)) << "no OpenGL window (is DISPLAY set?)" << g_glfwError;
    context_.SetGraphicsAPI(1);
    backend_ = std::make_shared<Render::OGL::OGLRenderSubsystem>();
    StartBackend(HALVO_TEST_DATA_DIR);
}

std::vector<Rgba> BackendTest::ReadTopDown(Render::RenderTarget* target)
{
    const std::vector<Rgba> bottomUp = ReadPixels(target);
    std::vector<Rgba> topDown;
    const size_t width = target->GetWidth();
    for (size_t row = bottomUp.size(); row >= width && width != 0; row -= width)
        topDown.insert(topDown.end(), bottomUp.begin() + std::ptrdiff_t(row - width),
                       bottomUp.begin() + std::ptrdiff_t(row));
    return topDown;
}

std::vector<uint8_t> BackendTest::ReadBytes(Render::VertexBuffer* buffer)
{
    auto* ogl = Core::Cast<Render::OGL::OGLVertexBuffer>(buffer);
    if (ogl == nullptr)
        return {};
    std::vector<uint8_t> bytes(ogl->GetSize());
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glBindBuffer(GL_COPY_READ_BUFFER, ogl->GetBufferName());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return bytes;
}

std::string BackendTest::EmptyTextureSlotLimit() const
{
    return {};
}

void BackendTest::CompileAsWritten(bool) {} // the driver's GLSL compiler takes the sources as written

std::string BackendTest::CompilerLimit(const NeededShader&, bool)
{
    return {}; // the driver's GLSL compiler takes every source of the program
}

std::shared_ptr<Render::ShaderProgram> GLTest::ColorProgram(std::vector<Render::ShaderMacro> macros)
{
    return shaders_->Load(&context_, {"Shaders/TestColor", "VSMain", {}},
                          {"Shaders/TestColor", "PSMain", std::move(macros)});
}

std::shared_ptr<Render::VertexInputLayout> GLTest::ColorLayout(Render::ShaderProgram* program)
{
    const Render::VertexInputElement position{"POSITION", 0, Render::VertexFormat::Float3, 0, 0};
    return backend_->CreateVertexInputLayout(program, 1, &position);
}

void GLTest::DrawColored(Render::RenderTarget* target, Render::DepthStencil* depth,
                         const std::vector<float>& positions, const float (&color)[4],
                         const std::function<void(Render::RenderContext&)>& configure, bool clearState)
{
    auto program = ColorProgram();
    ASSERT_NE(program, nullptr);
    auto layout = ColorLayout(program.get());
    const auto count = static_cast<uint32_t>(positions.size() / 3);
    auto vertices = backend_->CreateVertexBuffer(12, count, positions.data());
    const float offset[4] = {0, 0, 0, 0};
    auto vertexConstants = backend_->CreateConstantBuffer(16, offset);
    auto pixelConstants = backend_->CreateConstantBuffer(16, color);

    Render::RenderContext& rc = *Render();
    const Render::Viewport viewport{0, 0, float(target->GetWidth()), float(target->GetHeight()), 0, 1};
    rc.SetVertexBuffer(0, vertices.get(), 12, 0);
    rc.SetPrimitiveTopology(Render::PrimitiveTopology::TriangleList);
    rc.SetVertexInputLayout(layout.get());
    rc.SetShaderProgram(program.get());
    rc.SetVertexConstantBuffer(0, vertexConstants.get());
    rc.SetPixelConstantBuffer(1, pixelConstants.get());
    rc.SetViewports(1, &viewport);
    rc.SetRenderTarget(target, depth);
    if (configure)
        configure(rc);
    rc.Draw(count);
    if (clearState)
        rc.ClearState();
}

} // namespace HalvoViewer::Testing
