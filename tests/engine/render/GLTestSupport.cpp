#include "tests/engine/render/GLTestSupport.h"

#include "engine/render/ogl/OGLResources.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <glad/gl.h>
#include <random>
#include <string>

namespace HalvoViewer::Testing
{

using namespace Engine;

std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance)
{
    const int channels[4][2] = {
        {actual.r, expected.r}, {actual.g, expected.g}, {actual.b, expected.b}, {actual.a, expected.a}};
    for (const auto& channel : channels)
    {
        if (std::abs(channel[0] - channel[1]) > tolerance)
            return ::testing::AssertionFailure() << actual << " is not " << expected;
    }
    return ::testing::AssertionSuccess();
}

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

void GLTest::SetUp()
{
    ASSERT_TRUE(window_.Create("halvo test", 160, 120)) << "no OpenGL window (is DISPLAY set?)";
    context_.SetGraphicsAPI(1);
    backend_ = std::make_shared<Render::OGL::OGLRenderSubsystem>();
    resources_ = std::make_shared<Core::ResourceManager>();
    resources_->AddSearchDirectory(std::filesystem::path(HALVO_TEST_DATA_DIR) / "render");
    shaders_ = std::make_shared<Render::ShaderManager>();
    context_.AddSubsystem(backend_);
    context_.AddSubsystem(resources_);
    context_.AddSubsystem(shaders_);
    ASSERT_TRUE(backend_->Initialize(&context_));
}

void GLTest::TearDown()
{
    if (!tempDir_.empty())
        std::filesystem::remove_all(tempDir_);
}

std::filesystem::path GLTest::TempDir()
{
    if (tempDir_.empty())
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        tempDir_ = std::filesystem::temp_directory_path() /
                   (std::string("halvo-gl-") + info->test_suite_name() + "-" + info->name() + "-" +
                    std::to_string(std::random_device{}()));
        std::filesystem::remove_all(tempDir_);
        std::filesystem::create_directories(tempDir_);
    }
    return tempDir_;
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
