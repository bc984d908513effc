#include "engine/render/ogl/OGLRenderContext.h"
#include "engine/render/ogl/OGLResources.h"
#include "tests/engine/render/GLTestSupport.h"
#include "tests/support/LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glad/gl.h>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using HalvoViewer::Testing::GLTest;
using HalvoViewer::Testing::LogCapture;
using HalvoViewer::Testing::Near;
using HalvoViewer::Testing::ReadPixels;
using HalvoViewer::Testing::Rgba;
using OGLStartTest = GLTest;

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kGreen[4] = {0, 1, 0, 1};

// Lower-left and upper-right halves of the target, both counter-clockwise.
const std::vector<float> kLowerLeft = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
const std::vector<float> kUpperRight = {1, 1, 0, -1, 1, 0, 1, -1, 0};
const std::vector<float> kLowerLeftClockwise = {-1, -1, 0, -1, 1, 0, 1, -1, 0};

std::vector<float> Quad(float z)
{
    return {-1, -1, z, 1, -1, z, -1, 1, z, -1, 1, z, 1, -1, z, 1, 1, z};
}

Rgba At(const std::vector<Rgba>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    return pixels.at(static_cast<size_t>(y) * width + x);
}

class DrawTest : public GLTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        target_ = backend_->CreateRenderTarget(TextureFormat::RGBA8, 8, 8);
        ASSERT_NE(target_, nullptr);
        Render()->ClearRenderTarget(target_.get(), 0, 0, 0, 1);
    }

    std::shared_ptr<RenderTarget> target_;
};

TEST_F(DrawTest, ClearFillsTheWholeTargetAndIgnoresOthers)
{
    const Viewport small{0, 0, 2, 2, 0, 1};
    Render()->SetViewports(1, &small);
    Render()->ClearRenderTarget(target_.get(), 0.2f, 0.4f, 0.6f, 1.0f);
    Render()->ClearRenderTarget(nullptr, 1, 1, 1, 1);
    for (const Rgba& pixel : ReadPixels(target_.get()))
        ASSERT_TRUE(Near(pixel, {51, 102, 153, 255}));
}

TEST_F(DrawTest, IndexedDrawsReadTheirIndexRange)
{
    std::vector<float> vertices = kLowerLeft;
    vertices.insert(vertices.end(), kUpperRight.begin(), kUpperRight.end());
    auto program = ColorProgram();
    auto layout = ColorLayout(program.get());
    auto vertexBuffer = backend_->CreateVertexBuffer(12, 6, vertices.data());
    const float offset[4] = {};
    auto vertexConstants = backend_->CreateConstantBuffer(16, offset);
    auto pixelConstants = backend_->CreateConstantBuffer(16, kGreen);
    const uint8_t indices8[] = {0, 1, 2, 3, 4, 5};
    const uint16_t indices16[] = {0, 1, 2, 3, 4, 5};
    const uint32_t indices32[] = {0, 1, 2, 3, 4, 5};

    struct Case
    {
        const char* name;
        IndexType type;
        const void* data;
        uint32_t byteOffset;
        uint32_t first;
        bool lowerLeft, upperRight;
    };
    const Case cases[] = {
        {"32-bit from 0", IndexType::UInt32, indices32, 0, 0, true, false},
        {"32-bit first index 3", IndexType::UInt32, indices32, 0, 3, false, true},
        {"16-bit first index 3", IndexType::UInt16, indices16, 0, 3, false, true},
        {"8-bit first index 3", IndexType::UInt8, indices8, 0, 3, false, true},
        {"16-bit byte offset 6", IndexType::UInt16, indices16, 6, 0, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto indexBuffer = backend_->CreateIndexBuffer(c.type, 6, c.data);
        Render()->ClearRenderTarget(target_.get(), 0, 0, 0, 1);
        RenderContext& rc = *Render();
        const Viewport viewport{0, 0, 8, 8, 0, 1};
        rc.SetVertexBuffer(0, vertexBuffer.get(), 12, 0);
        rc.SetIndexBuffer(indexBuffer.get(), c.byteOffset);
        rc.SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        rc.SetVertexInputLayout(layout.get());
        rc.SetShaderProgram(program.get());
        rc.SetVertexConstantBuffer(0, vertexConstants.get());
        rc.SetPixelConstantBuffer(1, pixelConstants.get());
        rc.SetViewports(1, &viewport);
        rc.SetRenderTarget(target_.get(), nullptr);
        rc.DrawIndexed(3, c.first);
        rc.ClearState();

        const auto pixels = ReadPixels(target_.get());
        EXPECT_EQ(At(pixels, 8, 0, 0).g == 255, c.lowerLeft);
        EXPECT_EQ(At(pixels, 8, 7, 7).g == 255, c.upperRight);
    }
}

TEST_F(DrawTest, StripsAndPoints)
{
    // Four vertices as a strip cover the target with two triangles.
    DrawColored(target_.get(), nullptr, {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}, kGreen,
                [](RenderContext& rc) { rc.SetPrimitiveTopology(PrimitiveTopology::TriangleStrip); });
    for (const Rgba& pixel : ReadPixels(target_.get()))
        ASSERT_EQ(pixel, (Rgba{0, 255, 0, 255}));

    // Any other topology code draws points: one point at the centre of pixel (2, 3).
    Render()->ClearRenderTarget(target_.get(), 0, 0, 0, 1);
    DrawColored(target_.get(), nullptr, {2.5f / 4 - 1, 3.5f / 4 - 1, 0}, kGreen,
                [](RenderContext& rc) { rc.SetPrimitiveTopology(static_cast<PrimitiveTopology>(2)); });
    const auto pixels = ReadPixels(target_.get());
    int lit = 0;
    for (const Rgba& pixel : pixels)
        lit += pixel.g == 255 ? 1 : 0;
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(At(pixels, 8, 2, 3).g, 255);
}

TEST_F(DrawTest, ConstantBuffersReachTheirBindings)
{
    auto program = ColorProgram({{"SCALE_COLOR", "0.5"}});
    ASSERT_NE(program, nullptr);
    auto layout = ColorLayout(program.get());
    auto vertices = backend_->CreateVertexBuffer(12, 3, kLowerLeft.data());
    const float shift[4] = {1, 1, 0, 0};
    auto vertexConstants = backend_->CreateConstantBuffer(16, nullptr);
    auto pixelConstants = backend_->CreateConstantBuffer(16, kRed);

    RenderContext& rc = *Render();
    rc.UpdateConstantBuffer(vertexConstants.get(), 16, shift);
    rc.UpdateConstantBuffer(pixelConstants.get(), 16, kGreen);
    const Viewport viewport{0, 0, 8, 8, 0, 1};
    rc.SetVertexBuffer(0, vertices.get(), 12, 0);
    rc.SetVertexInputLayout(layout.get());
    rc.SetShaderProgram(program.get());
    rc.SetVertexConstantBuffer(0, vertexConstants.get());
    rc.SetPixelConstantBuffer(1, pixelConstants.get());
    rc.SetViewports(1, &viewport);
    rc.SetRenderTarget(target_.get(), nullptr);
    rc.Draw(3);
    rc.ClearState();

    // Moved by (1, 1) into the upper-right quarter, green halved by the macro.
    const auto pixels = ReadPixels(target_.get());
    EXPECT_TRUE(Near(At(pixels, 8, 4, 4), {0, 128, 0, 128}));
    EXPECT_EQ(At(pixels, 8, 0, 0), kBlack);
    GLint bound = -1;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
    EXPECT_EQ(bound, 0); // uniform buffers are unbound after the draw
}

TEST_F(DrawTest, BlendStates)
{
    auto blend = [](uint8_t enable, uint8_t src, uint8_t dst, uint8_t op)
    {
        BlendDesc desc;
        desc.renderTarget[0] = {enable,           BlendFactor(src), BlendFactor(dst), BlendOp(op),
                                BlendFactor(src), BlendFactor(dst), BlendOp(op)};
        return desc;
    };
    struct Case
    {
        const char* name;
        bool useState;
        BlendDesc desc;
        Rgba expected;
    };
    BlendDesc onlySecondEntry;
    onlySecondEntry.renderTarget[1] = blend(1, 2, 2, 1).renderTarget[0];
    const Case cases[] = {
        {"no state", false, {}, {255, 0, 0, 128}},
        {"alpha blend", true, blend(1, 5, 6, 1), {128, 0, 128, 191}},
        {"additive", true, blend(1, 2, 2, 1), {255, 0, 255, 255}},
        {"subtract", true, blend(1, 2, 2, 2), {255, 0, 0, 0}},
        {"reverse subtract", true, blend(1, 2, 2, 3), {0, 0, 255, 128}},
        {"minimum", true, blend(1, 2, 2, 4), {0, 0, 0, 128}},
        {"maximum", true, blend(1, 2, 2, 5), {255, 0, 255, 255}},
        {"destination colour", true, blend(1, 9, 1, 1), {0, 0, 0, 128}},
        {"only entry 1 enabled", true, onlySecondEntry, {255, 0, 0, 128}},
    };
    const float source[4] = {1, 0, 0, 0.5f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto state = backend_->CreateBlendState(&c.desc);
        Render()->ClearRenderTarget(target_.get(), 0, 0, 1, 1);
        DrawColored(target_.get(), nullptr, Quad(0), source,
                    [&](RenderContext& rc) { rc.SetBlendState(c.useState ? state.get() : nullptr); });
        EXPECT_TRUE(Near(At(ReadPixels(target_.get()), 8, 3, 3), c.expected));
    }

    // Blending on entry 0 leaves buffers 1 to 7 off; null after a blending state turns it off.
    auto alpha = blend(1, 5, 6, 1);
    auto alphaState = backend_->CreateBlendState(&alpha);
    DrawColored(
        target_.get(), nullptr, Quad(0), source,
        [&](RenderContext& rc) { rc.SetBlendState(alphaState.get()); }, false);
    EXPECT_TRUE(glIsEnabledi(GL_BLEND, 0));
    for (GLuint i = 1; i < 8; ++i)
        EXPECT_FALSE(glIsEnabledi(GL_BLEND, i)) << i;
    Render()->ClearState();
    Render()->ClearRenderTarget(target_.get(), 0, 0, 1, 1);
    DrawColored(target_.get(), nullptr, Quad(0), source,
                [&](RenderContext& rc)
                {
                    rc.SetBlendState(alphaState.get());
                    rc.SetBlendState(nullptr);
                });
    EXPECT_TRUE(Near(At(ReadPixels(target_.get()), 8, 3, 3), {255, 0, 0, 128}));
}

TEST_F(DrawTest, RasterizerStates)
{
    struct Case
    {
        const char* name;
        bool useState;
        RasterizerDesc desc;
        bool counterClockwiseDrawn, clockwiseDrawn;
    };
    const Case cases[] = {
        {"no state: no culling", false, {}, true, true},
        {"cull back, ccw front", true, {1, 2, 1}, true, false},
        {"cull front, ccw front", true, {1, 1, 1}, false, true},
        {"cull back, cw front", true, {1, 2, 0}, false, true},
        {"cull none", true, {1, 0, 0}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto state = backend_->CreateRasterizerState(c.desc);
        for (bool counterClockwise : {true, false})
        {
            SCOPED_TRACE(counterClockwise ? "ccw" : "cw");
            Render()->ClearRenderTarget(target_.get(), 0, 0, 0, 1);
            DrawColored(target_.get(), nullptr, counterClockwise ? kLowerLeft : kLowerLeftClockwise, kGreen,
                        [&](RenderContext& rc)
                        { rc.SetRasterizerState(c.useState ? state.get() : nullptr); });
            const bool drawn = At(ReadPixels(target_.get()), 8, 1, 1).g == 255;
            EXPECT_EQ(drawn, counterClockwise ? c.counterClockwiseDrawn : c.clockwiseDrawn);
        }
    }

    // Wireframe leaves the inside of the triangle empty but draws its edges.
    auto wire = backend_->CreateRasterizerState({0, 0, 1});
    Render()->ClearRenderTarget(target_.get(), 0, 0, 0, 1);
    DrawColored(target_.get(), nullptr, kLowerLeft, kGreen,
                [&](RenderContext& rc) { rc.SetRasterizerState(wire.get()); });
    const auto pixels = ReadPixels(target_.get());
    EXPECT_EQ(At(pixels, 8, 2, 2), kBlack);
    int lit = 0;
    for (const Rgba& pixel : pixels)
        lit += pixel.g == 255 ? 1 : 0;
    EXPECT_GT(lit, 0);
}

TEST_F(DrawTest, DepthStatesForBothDepthFormats)
{
    struct Case
    {
        const char* name;
        bool first; // a red quad at depth 0.5 drawn before with the default state
        bool useState;
        DepthStencilDesc desc;
        float z;
        bool green;
    };
    const Case cases[] = {
        {"default less, nearer", true, false, {}, -0.5f, true},
        {"less, farther", true, true, {1, ComparisonFunc::Less}, 0.5f, false},
        {"greater, farther", true, true, {1, ComparisonFunc::Greater}, 0.5f, true},
        {"never", true, true, {1, ComparisonFunc::Never}, -0.5f, false},
        {"always", true, true, {1, ComparisonFunc::Always}, 0.5f, true},
        {"equal", true, true, {1, ComparisonFunc::Equal}, 0.0f, true},
        {"not equal", true, true, {1, ComparisonFunc::NotEqual}, 0.0f, false},
        {"less or equal", true, true, {1, ComparisonFunc::LessEqual}, 0.0f, true},
        {"greater or equal, nearer", true, true, {1, ComparisonFunc::GreaterEqual}, -0.5f, false},
        {"test off", true, true, {0, ComparisonFunc::Never}, 0.5f, true},
        // A cleared depth is 1.0 everywhere: at the far plane less fails and less-or-equal passes.
        {"cleared, less at far plane", false, true, {1, ComparisonFunc::Less}, 1.0f, false},
        {"cleared, less-equal at far plane", false, true, {1, ComparisonFunc::LessEqual}, 1.0f, true},
    };
    for (TextureFormat format : {TextureFormat::D16, TextureFormat::D24S8})
    {
        SCOPED_TRACE(static_cast<int>(format));
        auto depth = backend_->CreateDepthStencil(format, 8, 8);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            auto state = backend_->CreateDepthStencilState(c.desc);
            Render()->ClearRenderTarget(target_.get(), 0, 0, 0, 1);
            Render()->ClearDepthStencil(depth.get());
            if (c.first)
                DrawColored(target_.get(), depth.get(), Quad(0), kRed);
            DrawColored(target_.get(), depth.get(), Quad(c.z), kGreen,
                        [&](RenderContext& rc)
                        { rc.SetDepthStencilState(c.useState ? state.get() : nullptr); });
            const Rgba expected = c.green ? Rgba{0, 255, 0, 255} : c.first ? Rgba{255, 0, 0, 255} : kBlack;
            EXPECT_EQ(At(ReadPixels(target_.get()), 8, 4, 4), expected);
        }
    }
}

TEST_F(DrawTest, ViewportsCountFromTheLowerEdge)
{
    struct Case
    {
        Viewport viewport;
        uint32_t x0, y0;
    };
    for (const Case& c :
         {Case{{0, 0, 4, 4, 0, 1}, 0, 0}, Case{{4, 0, 4, 4, 0, 1}, 4, 0}, Case{{0, 4, 4, 4, 0, 1}, 0, 4}})
    {
        SCOPED_TRACE(c.x0 * 10 + c.y0);
        Render()->ClearRenderTarget(target_.get(), 0, 0, 0, 1);
        DrawColored(target_.get(), nullptr, Quad(0), kGreen,
                    [&](RenderContext& rc) { rc.SetViewports(1, &c.viewport); });
        const auto pixels = ReadPixels(target_.get());
        for (uint32_t y = 0; y < 8; ++y)
        {
            for (uint32_t x = 0; x < 8; ++x)
            {
                const bool inside = x >= c.x0 && x < c.x0 + 4 && y >= c.y0 && y < c.y0 + 4;
                ASSERT_EQ(At(pixels, 8, x, y).g == 255, inside) << x << ", " << y;
            }
        }
    }

    Viewport many[10];
    for (int i = 0; i < 10; ++i)
        many[i] = {float(i), 0, 1, 1, 0, 1};
    Render()->SetViewports(10, many);
    const auto& state = static_cast<OGL::OGLRenderContext*>(Render())->GetState();
    EXPECT_EQ(state.viewports[7].topLeftX, 7.0f);
    Render()->ClearState();
}

TEST_F(DrawTest, DrawsUnbindTheirObjectsAndClearStateResetsGLAtOnce)
{
    BlendDesc blendDesc;
    blendDesc.renderTarget[0].enable = 1;
    auto blend = backend_->CreateBlendState(&blendDesc);
    auto rasterizer = backend_->CreateRasterizerState({0, 2, 0});
    auto depthAlways = backend_->CreateDepthStencilState({1, ComparisonFunc::Always});
    auto depthOff = backend_->CreateDepthStencilState({0, ComparisonFunc::Always});
    auto texture = backend_->CreateTexture(TextureFormat::RGBA8, 2, 2);
    auto sampler = backend_->CreateSamplerState({});
    // The first draw leaves the depth function at "always", the second turns the test off.
    DrawColored(
        target_.get(), nullptr, kLowerLeft, kGreen,
        [&](RenderContext& rc) { rc.SetDepthStencilState(depthAlways.get()); }, false);
    DrawColored(
        target_.get(), nullptr, kLowerLeft, kGreen,
        [&](RenderContext& rc)
        {
            rc.SetBlendState(blend.get());
            rc.SetRasterizerState(rasterizer.get());
            rc.SetDepthStencilState(depthOff.get());
            rc.SetPixelTexture(3, texture.get());
            rc.SetPixelSampler(3, sampler.get());
        },
        false);

    auto integer = [](GLenum query)
    {
        GLint values[2] = {-1, -1};
        glGetIntegerv(query, values);
        return values[0];
    };
    auto unit3 = [&](GLenum query)
    {
        glActiveTexture(GL_TEXTURE3);
        return integer(query);
    };
    // Whatever uses GL between draws (the window's copy, the user interface) finds no
    // framebuffer, vertex array or program of the backend bound.
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);

    // The draw's switches stay in GL until ClearState...
    const auto textureName = static_cast<GLint>(Core::Cast<OGL::OGLTexture>(texture.get())->GetTextureName());
    const auto samplerName =
        static_cast<GLint>(Core::Cast<OGL::OGLSamplerState>(sampler.get())->GetSamplerName());
    EXPECT_EQ(unit3(GL_TEXTURE_BINDING_2D), textureName);
    EXPECT_EQ(unit3(GL_SAMPLER_BINDING), samplerName);
    EXPECT_TRUE(glIsEnabledi(GL_BLEND, 0));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_EQ(integer(GL_POLYGON_MODE), GL_LINE);
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CW);

    // ...which resets them at once, without waiting for the next draw.
    Render()->ClearState();
    EXPECT_EQ(unit3(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(unit3(GL_SAMPLER_BINDING), 0);
    for (GLuint i = 0; i < 8; ++i)
        EXPECT_FALSE(glIsEnabledi(GL_BLEND, i)) << i;
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(integer(GL_POLYGON_MODE), GL_FILL);
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CCW);
}

class TextureDrawTest : public DrawTest
{
protected:
    // Draws the texture over the whole target with u, v running from `from` to `to`, read
    // through texture and sampler slot `slot` (0 or 2); `configure` may bind more before the draw.
    void DrawTextured(RenderTarget* target, Texture* texture, SamplerState* sampler, float from = 0,
                      float to = 1, float v = -1, uint32_t slot = 0,
                      const std::function<void(RenderContext&)>& configure = {})
    {
        std::vector<ShaderMacro> macros;
        if (slot != 0)
            macros.emplace_back("TEXTURE_SLOT", std::to_string(slot));
        auto program = shaders_->Load(&context_, {"Shaders/TestTexture", "VSMain", {}},
                                      {"Shaders/TestTexture", "PSMain", macros});
        ASSERT_NE(program, nullptr);
        const VertexInputElement elements[] = {{"POSITION", 0, VertexFormat::Float2, 0, 0},
                                               {"TEXCOORD", 1, VertexFormat::Float2, 0, 8}};
        auto layout = backend_->CreateVertexInputLayout(program.get(), 2, elements);
        const float v0 = v < 0 ? from : v;
        const float v1 = v < 0 ? to : v;
        const float quad[] = {-1, -1, from, v0, 1, -1, to, v0, -1, 1, from, v1, 1, 1, to, v1};
        auto vertices = backend_->CreateVertexBuffer(16, 4, quad);

        RenderContext& rc = *Render();
        const Viewport viewport{0, 0, float(target->GetWidth()), float(target->GetHeight()), 0, 1};
        rc.SetVertexBuffer(0, vertices.get(), 16, 0);
        rc.SetPrimitiveTopology(PrimitiveTopology::TriangleStrip);
        rc.SetVertexInputLayout(layout.get());
        rc.SetShaderProgram(program.get());
        rc.SetPixelTexture(slot, texture);
        rc.SetPixelSampler(slot, sampler);
        rc.SetViewports(1, &viewport);
        rc.SetRenderTarget(target, nullptr);
        if (configure)
            configure(rc);
        rc.Draw(4);
        rc.ClearState();
    }
};

TEST_F(TextureDrawTest, PointSamplingReproducesAnImageUpright)
{
    std::vector<uint8_t> image;
    for (int i = 0; i < 16; ++i)
        image.insert(image.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7), 255});
    const auto file = TempDir() / "image.png";
    HalvoViewer::Testing::WritePng(file, 4, 4, 4, image);
    auto texture = backend_->CreateTextureFromFile(file);
    ASSERT_NE(texture, nullptr);
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 4, 4);
    auto sampler = backend_->CreateSamplerState(
        {SamplerFilter::Point, AddressMode::Clamp, AddressMode::Clamp, AddressMode::Clamp});
    DrawTextured(target.get(), texture.get(), sampler.get());

    // GL's lower-left origin: the image's top row is the target's top row (y = 3).
    const auto pixels = ReadPixels(target.get());
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            const size_t i = ((3 - y) * 4 + x) * 4;
            ASSERT_EQ(At(pixels, 4, x, y), (Rgba{image[i], image[i + 1], image[i + 2], image[i + 3]}))
                << x << ", " << y;
        }
    }
}

TEST_F(TextureDrawTest, AddressModes)
{
    // Two texels, A red and B blue, drawn over six pixels with u from -1 to 2.
    const auto file = TempDir() / "ab.png";
    HalvoViewer::Testing::WritePng(file, 2, 1, 4, {255, 0, 0, 255, 0, 0, 255, 255});
    auto texture = backend_->CreateTextureFromFile(file);
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 6, 1);
    const Rgba a{255, 0, 0, 255}, b{0, 0, 255, 255}, border{0, 0, 0, 0};
    struct Case
    {
        AddressMode mode;
        Rgba expected[6];
    };
    const Case cases[] = {
        {AddressMode::Wrap, {a, b, a, b, a, b}},
        {AddressMode::Mirror, {b, a, a, b, b, a}},
        {AddressMode::Clamp, {a, a, a, b, b, b}},
        {AddressMode::Border, {border, border, a, b, border, border}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto sampler = backend_->CreateSamplerState({SamplerFilter::Point, c.mode, c.mode, c.mode});
        DrawTextured(target.get(), texture.get(), sampler.get(), -1, 2, 0.5f);
        const auto pixels = ReadPixels(target.get());
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(pixels[x], c.expected[x]) << x;
    }
}

TEST_F(TextureDrawTest, MipmappedFiltersReadTargetsAndFileMipChains)
{
    // A render target has one level and is still complete for a trilinear sampler.
    auto source = backend_->CreateRenderTarget(TextureFormat::RGBA8, 4, 4);
    Render()->ClearRenderTarget(source.get(), 0, 1, 0, 1);
    auto linear = backend_->CreateSamplerState({});
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 2, 2);
    DrawTextured(target.get(), source->GetTexture(), linear.get());
    for (const Rgba& pixel : ReadPixels(target.get()))
        EXPECT_EQ(pixel, (Rgba{0, 255, 0, 255}));

    // A black and white checker file shrunk to one pixel reads its averaged last level.
    std::vector<uint8_t> checker;
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t v = ((i % 4) + (i / 4)) % 2 == 0 ? 255 : 0;
        checker.insert(checker.end(), {v, v, v, 255});
    }
    const auto file = TempDir() / "checker.png";
    HalvoViewer::Testing::WritePng(file, 4, 4, 4, checker);
    auto texture = backend_->CreateTextureFromFile(file);
    auto one = backend_->CreateRenderTarget(TextureFormat::RGBA8, 1, 1);
    DrawTextured(one.get(), texture.get(), linear.get());
    EXPECT_TRUE(Near(ReadPixels(one.get())[0], {128, 128, 128, 255}, 2));
}

TEST_F(DrawTest, ComputeWritesABufferThatIsThenDrawn)
{
    auto shader = shaders_->LoadComputeShader(&context_, {"Shaders/TestCompute", "ScaleMain", {}});
    ASSERT_NE(shader, nullptr);
    std::vector<float> half = kLowerLeft;
    for (float& value : half)
        value *= 0.5f;
    auto source = backend_->CreateVertexBuffer(12, 3, VertexBufferAccess::ComputeRead, half.data());
    auto destination = backend_->CreateVertexBuffer(12, 3, VertexBufferAccess::ComputeReadWrite, nullptr);
    struct
    {
        uint32_t count;
        float scale;
        float padding[2];
    } constants{9, 2.0f, {}};
    auto constantBuffer = backend_->CreateConstantBuffer(16, nullptr);

    ComputeContext& cc = *Compute();
    cc.UpdateConstantBuffer(constantBuffer.get(), 16, &constants);
    cc.SetComputeShader(shader.get());
    cc.SetShaderResouce(0, source.get());
    cc.SetUnorderedAccessBuffer(2, destination.get());
    cc.SetConstantBuffer(0, constantBuffer.get());
    cc.Dispatch(1, 1, 1);
    GLint bound = 0;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 2, &bound);
    EXPECT_EQ(GLuint(bound), Cast<OGL::OGLVertexBuffer>(destination.get())->GetBufferName());
    cc.ClearState();
    for (GLuint i = 0; i < 16; ++i)
    {
        GLint storage = -1, uniform = -1;
        glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, i, &storage);
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &uniform);
        EXPECT_EQ(storage, 0) << i;
        EXPECT_EQ(uniform, 0) << i;
    }
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);

    // The doubled triangle is the lower-left half, drawn straight from the written buffer.
    auto colorProgram = ColorProgram();
    auto layout = ColorLayout(colorProgram.get());
    const float offset[4] = {};
    auto vertexConstants = backend_->CreateConstantBuffer(16, offset);
    auto pixelConstants = backend_->CreateConstantBuffer(16, kGreen);
    RenderContext& rc = *Render();
    const Viewport viewport{0, 0, 8, 8, 0, 1};
    rc.SetVertexBuffer(0, destination.get(), 12, 0);
    rc.SetVertexInputLayout(layout.get());
    rc.SetShaderProgram(colorProgram.get());
    rc.SetVertexConstantBuffer(0, vertexConstants.get());
    rc.SetPixelConstantBuffer(1, pixelConstants.get());
    rc.SetViewports(1, &viewport);
    rc.SetRenderTarget(target_.get(), nullptr);
    rc.Draw(3);
    rc.ClearState();
    const auto pixels = ReadPixels(target_.get());
    EXPECT_EQ(At(pixels, 8, 0, 0).g, 255);
    EXPECT_EQ(At(pixels, 8, 7, 7), kBlack);
}

// Objects of another backend: the right interfaces, records of their own.
#define FOREIGN_CLASS(Name, Interface, ...)                                                                  \
    class Name : public Interface                                                                            \
    {                                                                                                        \
        HALVO_TYPE()                                                                                         \
    public:                                                                                                  \
        __VA_ARGS__                                                                                          \
    };                                                                                                       \
    HALVO_DEFINE_TYPE(Name, #Name, Interface)

FOREIGN_CLASS(
    ForeignTexture, Texture,
    TextureFormat GetFormat() const override { return TextureFormat::RGBA8; } bool IsColor()
        const override { return true; } bool IsDepth() const override { return false; } uint32_t GetWidth()
            const override { return 8; } uint32_t GetHeight() const override { return 8; })
FOREIGN_CLASS(
    ForeignTarget, RenderTarget,
    TextureFormat GetFormat() const override { return TextureFormat::RGBA8; } uint32_t GetWidth()
        const override { return 8; } uint32_t GetHeight() const override { return 8; } Texture* GetTexture()
            const override { return nullptr; })
FOREIGN_CLASS(
    ForeignDepth, DepthStencil,
    TextureFormat GetFormat() const override { return TextureFormat::D24S8; } uint32_t GetWidth()
        const override { return 8; } uint32_t GetHeight() const override { return 8; } Texture* GetTexture()
            const override { return nullptr; })
FOREIGN_CLASS(
    ForeignVertexBuffer, VertexBuffer,
    uint64_t GetStride() const override { return 12; } uint64_t GetCount()
        const override { return 3; } uint64_t GetSize() const override { return 36; })
FOREIGN_CLASS(
    ForeignIndexBuffer, IndexBuffer,
    IndexType GetIndexType() const override { return IndexType::UInt32; } uint64_t GetCount()
        const override { return 3; } uint64_t GetSize() const override { return 12; })
FOREIGN_CLASS(
    ForeignConstantBuffer, ConstantBuffer, uint64_t GetSize() const override { return 16; })
FOREIGN_CLASS(ForeignBlend, BlendState)
FOREIGN_CLASS(ForeignRasterizer, RasterizerState)
FOREIGN_CLASS(ForeignDepthState, DepthStencilState)
FOREIGN_CLASS(ForeignSampler, SamplerState)
FOREIGN_CLASS(ForeignLayout, VertexInputLayout)
FOREIGN_CLASS(ForeignProgram, ShaderProgram)
FOREIGN_CLASS(ForeignCompute, ComputeShader)

TEST_F(TextureDrawTest, TextureSlotIsTheUnitWithTheSamplerOfTheSameSlot)
{
    // The two-texel image at slot 2 with a border sampler; slot 0 holds another texture with a
    // wrapping sampler, which the draw must not read.
    const auto file = TempDir() / "ab.png";
    HalvoViewer::Testing::WritePng(file, 2, 1, 4, {255, 0, 0, 255, 0, 0, 255, 255});
    auto ab = backend_->CreateTextureFromFile(file);
    auto green = backend_->CreateRenderTarget(TextureFormat::RGBA8, 2, 1);
    Render()->ClearRenderTarget(green.get(), 0, 1, 0, 1);
    auto border = backend_->CreateSamplerState(
        {SamplerFilter::Point, AddressMode::Border, AddressMode::Border, AddressMode::Border});
    auto wrap = backend_->CreateSamplerState(
        {SamplerFilter::Point, AddressMode::Wrap, AddressMode::Wrap, AddressMode::Wrap});
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 6, 1);
    const Rgba a{255, 0, 0, 255}, b{0, 0, 255, 255}, none{0, 0, 0, 0}, incomplete{0, 0, 0, 255};
    ForeignTexture foreign;

    struct Case
    {
        const char* name;
        float from, to;
        std::function<void(RenderContext&)> configure;
        Rgba expected[6];
    };
    const Case cases[] = {
        {"slot 0 empty", -1, 2, {}, {none, none, a, b, none, none}},
        {"slot 0 bound",
         -1,
         2,
         [&](RenderContext& rc)
         {
             rc.SetPixelTexture(0, green->GetTexture());
             rc.SetPixelSampler(0, wrap.get());
         },
         {none, none, a, b, none, none}},
        // A foreign texture binds texture 0 at unit 2, which samples as incomplete.
        {"foreign texture at slot 2",
         0,
         1,
         [&](RenderContext& rc) { rc.SetPixelTexture(2, &foreign); },
         {incomplete, incomplete, incomplete, incomplete, incomplete, incomplete}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Render()->ClearRenderTarget(target.get(), 1, 1, 1, 1);
        DrawTextured(target.get(), ab.get(), border.get(), c.from, c.to, 0.5f, 2, c.configure);
        const auto pixels = ReadPixels(target.get());
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(pixels[x], c.expected[x]) << x;
    }
}

TEST_F(DrawTest, NullAndForeignObjectsBindNothing)
{
    auto& rc = *static_cast<OGL::OGLRenderContext*>(Render());
    const auto& s = rc.GetState();
    const float data[4] = {};
    auto texture = backend_->CreateTexture(TextureFormat::RGBA8, 2, 2);
    auto depth = backend_->CreateDepthStencil(TextureFormat::D24S8, 8, 8);
    auto vertices = backend_->CreateVertexBuffer(12, 1, data);
    auto indices = backend_->CreateIndexBuffer(IndexType::UInt32, 1, data);
    auto constants = backend_->CreateConstantBuffer(16, data);
    BlendDesc blendDesc;
    blendDesc.renderTarget[0].enable = 1;
    auto blendState = backend_->CreateBlendState(&blendDesc);
    auto rasterizer = backend_->CreateRasterizerState({0, 2, 0});
    auto depthState = backend_->CreateDepthStencilState({0, ComparisonFunc::Always});
    auto sampler = backend_->CreateSamplerState({});
    auto program = ColorProgram();
    auto layout = ColorLayout(program.get());
    ForeignTexture foreignTexture;
    ForeignTarget foreignTarget;
    ForeignDepth foreignDepth;
    ForeignVertexBuffer foreignVertices;
    ForeignIndexBuffer foreignIndices;
    ForeignConstantBuffer foreignConstants;
    ForeignBlend foreignBlend;
    ForeignRasterizer foreignRasterizer;
    ForeignDepthState foreignDepthState;
    ForeignSampler foreignSampler;
    ForeignLayout foreignLayout;

    struct Case
    {
        const char* name;
        std::function<void()> bindOwn, bindNull, bindForeign;
        std::function<bool()> isDefault;
    };
    const Case cases[] = {
        {"vertex buffer", [&] { rc.SetVertexBuffer(1, vertices.get(), 12, 4); },
         [&] { rc.SetVertexBuffer(1, nullptr, 12, 4); },
         [&] { rc.SetVertexBuffer(1, &foreignVertices, 12, 4); },
         [&] { return s.vertexBuffers[1].buffer == 0 && s.vertexBuffers[1].stride == 0; }},
        {"index buffer", [&] { rc.SetIndexBuffer(indices.get(), 4); }, [&] { rc.SetIndexBuffer(nullptr, 4); },
         [&] { rc.SetIndexBuffer(&foreignIndices, 4); },
         [&] { return s.indexBuffer.buffer == 0 && s.indexBuffer.type == 0 && s.indexBuffer.offset == 0; }},
        {"constant buffer", [&] { rc.SetPixelConstantBuffer(3, constants.get()); },
         [&] { rc.SetVertexConstantBuffer(3, nullptr); },
         [&] { rc.SetPixelConstantBuffer(3, &foreignConstants); }, [&] { return s.uniformBuffers[3] == 0; }},
        {"texture", [&] { rc.SetPixelTexture(2, texture.get()); }, [&] { rc.SetPixelTexture(2, nullptr); },
         [&] { rc.SetPixelTexture(2, &foreignTexture); }, [&] { return s.units[2].texture == 0; }},
        {"depth stencil's texture", [&] { rc.SetPixelTexture(2, texture.get()); },
         [&] { rc.SetPixelTexture(2, depth->GetTexture()); },
         [&] { rc.SetPixelTexture(2, depth->GetTexture()); }, [&] { return s.units[2].texture == 0; }},
        {"sampler", [&] { rc.SetPixelSampler(2, sampler.get()); }, [&] { rc.SetPixelSampler(2, nullptr); },
         [&] { rc.SetPixelSampler(2, &foreignSampler); }, [&] { return s.units[2].sampler == 0; }},
        {"targets", [&] { rc.SetRenderTarget(target_.get(), depth.get()); },
         [&] { rc.SetRenderTarget(nullptr, nullptr); },
         [&] { rc.SetRenderTarget(&foreignTarget, &foreignDepth); },
         [&] { return s.colorTexture == 0 && s.depthRenderbuffer == 0; }},
        {"blend", [&] { rc.SetBlendState(blendState.get()); }, [&] { rc.SetBlendState(nullptr); },
         [&] { rc.SetBlendState(&foreignBlend); }, [&] { return s.blend[0].enable == 0; }},
        {"rasterizer", [&] { rc.SetRasterizerState(rasterizer.get()); },
         [&] { rc.SetRasterizerState(nullptr); }, [&] { rc.SetRasterizerState(&foreignRasterizer); },
         [&]
         {
             return s.rasterizer.fillMode == 1 && s.rasterizer.cullMode == 0 &&
                    s.rasterizer.frontCounterClockwise == 1;
         }},
        {"depth state", [&] { rc.SetDepthStencilState(depthState.get()); },
         [&] { rc.SetDepthStencilState(nullptr); }, [&] { rc.SetDepthStencilState(&foreignDepthState); },
         [&] { return s.depth.depthEnable == 1 && s.depth.depthFunc == ComparisonFunc::Less; }},
        {"layout", [&] { rc.SetVertexInputLayout(layout.get()); }, [&] { rc.SetVertexInputLayout(nullptr); },
         [&] { rc.SetVertexInputLayout(&foreignLayout); },
         [&] { return s.attributeCount == 0 && s.attributes[0].location == -1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.bindOwn();
        ASSERT_FALSE(c.isDefault());
        c.bindNull();
        EXPECT_TRUE(c.isDefault());
        c.bindOwn();
        c.bindForeign();
        EXPECT_TRUE(c.isDefault());
    }

    // Slots from 16 up are ignored: slot 15 stays empty, and the record behind each array (the
    // index buffer behind the vertex buffers) keeps what it holds.
    rc.ClearState();
    rc.SetIndexBuffer(indices.get(), 8);
    const OGL::OGLRenderContext::State before = s;
    rc.SetPixelTexture(16, texture.get());
    rc.SetPixelSampler(16, sampler.get());
    rc.SetVertexBuffer(16, vertices.get(), 12, 0);
    rc.SetVertexConstantBuffer(16, constants.get());
    rc.SetPixelConstantBuffer(16, constants.get());
    EXPECT_EQ(std::memcmp(s.units, before.units, sizeof(s.units)), 0);
    EXPECT_EQ(std::memcmp(s.vertexBuffers, before.vertexBuffers, sizeof(s.vertexBuffers)), 0);
    EXPECT_EQ(std::memcmp(s.uniformBuffers, before.uniformBuffers, sizeof(s.uniformBuffers)), 0);
    EXPECT_EQ(std::memcmp(&s.indexBuffer, &before.indexBuffer, sizeof(s.indexBuffer)), 0);
    rc.ClearState();

    // A null or foreign program leaves the one bound before; ClearState unbinds it.
    rc.SetShaderProgram(program.get());
    const uint32_t name = s.program;
    EXPECT_NE(name, 0u);
    ForeignProgram foreignProgram;
    rc.SetShaderProgram(nullptr);
    rc.SetShaderProgram(&foreignProgram);
    EXPECT_EQ(s.program, name);
    rc.ClearState();
    EXPECT_EQ(s.program, 0u);

    ForeignCompute foreignCompute;
    auto& cc = *static_cast<OGL::OGLComputeContext*>(Compute());
    cc.SetComputeShader(&foreignCompute);
    cc.SetShaderResouce(0, &foreignVertices);
    cc.SetConstantBuffer(0, &foreignConstants);
    EXPECT_EQ(cc.GetProgram(), 0u);
    EXPECT_EQ(cc.GetStorageBuffers()[0], 0u);
    EXPECT_EQ(cc.GetUniformBuffers()[0], 0u);

    // A foreign target after the own one leaves the draw without a colour target: the own
    // target keeps its pixels. The same draw with the own target fills it.
    DrawColored(target_.get(), nullptr, Quad(0), kGreen,
                [&](RenderContext& context) { context.SetRenderTarget(&foreignTarget, &foreignDepth); });
    for (const Rgba& pixel : ReadPixels(target_.get()))
        ASSERT_EQ(pixel, kBlack);
    DrawColored(target_.get(), nullptr, Quad(0), kGreen);
    for (const Rgba& pixel : ReadPixels(target_.get()))
        ASSERT_EQ(pixel, (Rgba{0, 255, 0, 255}));
}

// Replaces glGetIntegerv for one query so that Initialize sees a weaker context.
GLint g_fakeValue = 0;
GLenum g_fakeQuery = 0;
GLint g_fakeMinor = 0;
PFNGLGETINTEGERVPROC g_realGetIntegerv = nullptr;

void GLAD_API_PTR FakeGetIntegerv(GLenum query, GLint* value)
{
    if (query == g_fakeQuery)
        *value = g_fakeValue;
    else if (g_fakeQuery == GL_MAJOR_VERSION && query == GL_MINOR_VERSION)
        *value = g_fakeMinor;
    else
        g_realGetIntegerv(query, value);
}

TEST_F(OGLStartTest, InitializeRefusesAContextThatLacksWhatTheShadersNeed)
{
    struct Case
    {
        GLenum query;
        GLint value;
        GLint minor;
        const char* line;
    };
    const Case cases[] = {
        {GL_MAX_UNIFORM_BUFFER_BINDINGS, 12, 0,
         "OGLRenderContext::Initialize(): GL_MAX_UNIFORM_BUFFER_BINDGS too small: 12"},
        {GL_MAJOR_VERSION, 3, 3,
         "OGLRenderContext::Initialize(): OpenGL 4.3 required, the context gives 3.3"},
        {GL_MAJOR_VERSION, 4, 2,
         "OGLRenderContext::Initialize(): OpenGL 4.3 required, the context gives 4.2"},
    };
    g_realGetIntegerv = glad_glGetIntegerv;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        g_fakeQuery = c.query;
        g_fakeValue = c.value;
        g_fakeMinor = c.minor;
        glad_glGetIntegerv = &FakeGetIntegerv;
        OGL::OGLRenderSubsystem backend;
        LogCapture log;
        const bool started = backend.Initialize(&context_);
        glad_glGetIntegerv = g_realGetIntegerv;
        EXPECT_FALSE(started);
        EXPECT_EQ(log.Texts(4), std::vector<std::string>{c.line});
        EXPECT_NE(backend.GetRenderContext(), nullptr); // the contexts stay after a refusal
        backend.Finalize();
        EXPECT_EQ(backend.GetRenderContext(), nullptr);
        EXPECT_EQ(backend.GetComputeContext(), nullptr);
    }
}

} // namespace

namespace
{

// A real context that gives only what the window asks for (3.2 core, here 3.3) must not start:
// Mesa is told to offer no more, in a child process so that no other test sees it.
TEST(OGLOldContextTest, AContextBelow43DoesNotStart)
{
#ifdef _WIN32
    GTEST_SKIP() << "the version cap is a Mesa switch";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
            Windows::OGLWindow window;
            if (!window.Create("old", 16, 16))
            {
                std::fprintf(stderr, "no OpenGL window (is DISPLAY set?)\n");
                std::exit(2);
            }
            Core::Context context;
            OGL::OGLRenderSubsystem backend;
            LogCapture log;
            const bool started = backend.Initialize(&context);
            for (const std::string& line : log.Texts(4))
                std::fprintf(stderr, "%s\n", line.c_str());
            std::exit(started ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "OpenGL 4\\.3 required, the context gives 3\\.3");
#endif
}

} // namespace
