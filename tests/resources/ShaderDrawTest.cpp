// The shader sources at work, loaded from "Resources" beside the test through the shader manager,
// on whichever backend the test program links (the GLSL files on OpenGL, the HLSL files on
// Direct3D 11): the copy and the homography warp read back pixel by pixel, the skinning and
// blend-shape kernels read back record by record, the same expectations on both.
#include "tests/engine/render/BackendTest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <random>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using HalvoViewer::Testing::BackendTest;
using HalvoViewer::Testing::Near;
using HalvoViewer::Testing::NeededShader;
using HalvoViewer::Testing::Rgba;

const NeededShader kCopy{"Shaders/Copy", "VSMain", "PSMain"};
const NeededShader kHomography{"Shaders/HomographyCopy", "VSMain", "PSMain"};
const NeededShader kSimple{"Shaders/Simple", "VSMain", "PSMain"};
const NeededShader kLambert{"Shaders/Default", "VSMain", "PSLambertMain"};
const NeededShader kPhong{"Shaders/Default", "VSMain", "PSPhongMain"};
const NeededShader kSkinning{"Shaders/SkinningCS", "SkinningMain"};
const NeededShader kBlendShape{"Shaders/BlendShapeCS", "BlendShapeMain"};

// An image given top row first, as image files store it.
struct Image
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;

    Rgba At(uint32_t x, uint32_t y) const
    {
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
};

Image Pattern(uint32_t width, uint32_t height)
{
    Image image{width, height, {}};
    std::mt19937 random(width * 100 + height);
    for (uint32_t i = 0; i < width * height * 4; ++i)
        image.bytes.push_back(static_cast<uint8_t>(random() & 0xFF));
    return image;
}

// Pixel (x, y) of a target read top row first.
Rgba At(const std::vector<Rgba>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    return pixels.at(static_cast<size_t>(y) * width + x);
}

// A 3x3 homography given by its rows, laid out as the post render uploads it: entry r holds
// column r, its fourth float not part of the matrix.
std::array<float, 12> HomographyImage(const float (&rows)[3][3])
{
    std::array<float, 12> image{};
    for (int r = 0; r < 3; ++r)
    {
        for (int i = 0; i < 3; ++i)
            image[r * 4 + i] = rows[i][r];
    }
    image[3] = 1;
    return image;
}

class ShaderDrawTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (HasFatalFailure())
            return;               // no window or backend: every test fails with the set-up's message
        resources_->Initialize(); // "Resources" beside the test, where the build copies them
        sampler_ = backend_->CreateSamplerState(SamplerDesc{});
        ASSERT_NE(sampler_, nullptr);
        // Solid and without culling, as the program draws its quads (Direct3D 11's default state
        // culls the faces that OpenGL's draws).
        rasterizer_ = backend_->CreateRasterizerState(RasterizerDesc{1, 0, 1});
        ASSERT_NE(rasterizer_, nullptr);
    }

    std::shared_ptr<Texture> Upload(const Image& image)
    {
        const auto file = TempDir() / "source.png";
        HalvoViewer::Testing::WritePng(file, int(image.width), int(image.height), 4, image.bytes);
        return backend_->CreateTextureFromFile(file);
    }

    // The program's full-target quad through the post program of `stem`, with `constants` at
    // pixel slot `slot`.
    void DrawQuad(const char* stem, RenderTarget* target, Texture* texture, ConstantBuffer* constants,
                  uint32_t slot)
    {
        auto program = shaders_->Load(&context_, {stem, "VSMain", {}}, {stem, "PSMain", {}});
        ASSERT_NE(program, nullptr) << stem;
        const VertexInputElement elements[] = {{"POSITION", 0, VertexFormat::Float2, 0, 0},
                                               {"TEXCOORD", 1, VertexFormat::Float2, 0, 8}};
        auto layout = backend_->CreateVertexInputLayout(program.get(), 2, elements);
        const float quad[] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        auto vertices = backend_->CreateVertexBuffer(16, 4, quad);

        RenderContext& rc = *Render();
        const Viewport viewport{0, 0, float(target->GetWidth()), float(target->GetHeight()), 0, 1};
        rc.SetVertexBuffer(0, vertices.get(), 16, 0);
        rc.SetPrimitiveTopology(PrimitiveTopology::TriangleStrip);
        rc.SetRasterizerState(rasterizer_.get());
        rc.SetVertexInputLayout(layout.get());
        rc.SetShaderProgram(program.get());
        rc.SetPixelTexture(0, texture);
        rc.SetPixelSampler(0, sampler_.get());
        rc.SetPixelConstantBuffer(slot, constants);
        rc.SetViewports(1, &viewport);
        rc.SetRenderTarget(target, nullptr);
        rc.Draw(4);
        rc.ClearState();
    }

    std::vector<Rgba> Warp(const Image& image, const float (&rows)[3][3])
    {
        // The source is a render target, as the eye images are (without smaller levels, which
        // a file texture has): the image copied into one.
        auto file = Upload(image);
        auto source = backend_->CreateRenderTarget(TextureFormat::RGBA8, image.width, image.height);
        const float white[4] = {1, 1, 1, 1};
        auto copyConstants = backend_->CreateConstantBuffer(16, white);
        DrawQuad("Shaders/Copy", source.get(), file.get(), copyConstants.get(), 0);

        auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, image.width, image.height);
        const auto matrix = HomographyImage(rows);
        auto constants = backend_->CreateConstantBuffer(48, matrix.data());
        DrawQuad("Shaders/HomographyCopy", target.get(), source->GetTexture(), constants.get(), 1);
        return ReadTopDown(target.get());
    }

    std::shared_ptr<SamplerState> sampler_;
    std::shared_ptr<RasterizerState> rasterizer_;
};

TEST_F(ShaderDrawTest, CopyReproducesItsSourceUprightTimesTheColour)
{
    if (!Needs({kCopy}))
        return;
    const Image image = Pattern(7, 5);
    auto texture = Upload(image);
    ASSERT_NE(texture, nullptr);
    struct Case
    {
        float color[4];
        int tolerance;
    };
    const Case cases[] = {{{1, 1, 1, 1}, 0}, {{1, 0.5f, 0.25f, 0.5f}, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.color[1]);
        auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, image.width, image.height);
        auto constants = backend_->CreateConstantBuffer(16, c.color);
        DrawQuad("Shaders/Copy", target.get(), texture.get(), constants.get(), 0);
        const auto pixels = ReadTopDown(target.get());
        for (uint32_t y = 0; y < image.height; ++y)
        {
            for (uint32_t x = 0; x < image.width; ++x)
            {
                const Rgba source = image.At(x, y);
                const Rgba expected{
                    uint8_t(std::lround(source.r * c.color[0])), uint8_t(std::lround(source.g * c.color[1])),
                    uint8_t(std::lround(source.b * c.color[2])), uint8_t(std::lround(source.a * c.color[3]))};
                ASSERT_TRUE(Near(At(pixels, image.width, x, y), expected, c.tolerance)) << x << ", " << y;
            }
        }
    }
}

TEST_F(ShaderDrawTest, HomographyShiftOfOneTexelShiftsByOnePixel)
{
    if (!Needs({kCopy, kHomography}))
        return;
    const Image image = Pattern(8, 6);
    const float w = 1.0f / float(image.width), h = 1.0f / float(image.height);
    struct Case
    {
        const char* name;
        float rows[3][3];
        uint32_t dx, dy;
    };
    const Case cases[] = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 0},
        {"one texel right", {{1, 0, w}, {0, 1, 0}, {0, 0, 1}}, 1, 0},
        {"one texel down", {{1, 0, 0}, {0, 1, h}, {0, 0, 1}}, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto pixels = Warp(image, c.rows);
        // The output at (x, y) is the source at (x + dx, y + dy); the last column or row wraps.
        for (uint32_t y = 0; y + c.dy < image.height; ++y)
        {
            for (uint32_t x = 0; x + c.dx < image.width; ++x)
            {
                ASSERT_EQ(At(pixels, image.width, x, y), image.At(x + c.dx, y + c.dy)) << x << ", " << y;
            }
        }
    }
}

TEST_F(ShaderDrawTest, ProjectiveHomographyMatchesTheFormulaAtPixelCentres)
{
    if (!Needs({kCopy, kHomography}))
        return;
    // Smooth gradients: a warp that misplaces a sample by a fraction of a texel stays within the
    // tolerance of the sampler's fixed-point weights, one that misplaces it by more does not.
    Image image{16, 16, {}};
    for (uint32_t y = 0; y < 16; ++y)
    {
        for (uint32_t x = 0; x < 16; ++x)
            image.bytes.insert(image.bytes.end(), {uint8_t(x * 16), uint8_t(y * 16), uint8_t(x * y), 255});
    }
    const float rows[3][3] = {{0.8f, 0.1f, 0.06f}, {-0.05f, 0.9f, 0.08f}, {0.15f, -0.1f, 1}};
    const auto pixels = Warp(image, rows);

    // Bilinear filtering of the source at (u, v), v downwards, as the sampler does it.
    auto sample = [&](float u, float v)
    {
        const float px = u * float(image.width) - 0.5f, py = v * float(image.height) - 0.5f;
        const auto x0 = uint32_t(std::floor(px)), y0 = uint32_t(std::floor(py));
        const float fx = px - std::floor(px), fy = py - std::floor(py);
        const Rgba t[4] = {image.At(x0, y0), image.At(x0 + 1, y0), image.At(x0, y0 + 1),
                           image.At(x0 + 1, y0 + 1)};
        auto mix = [&](uint8_t Rgba::*channel)
        {
            const float top = float(t[0].*channel) * (1 - fx) + float(t[1].*channel) * fx;
            const float bottom = float(t[2].*channel) * (1 - fx) + float(t[3].*channel) * fx;
            return uint8_t(std::lround(top * (1 - fy) + bottom * fy));
        };
        return Rgba{mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), mix(&Rgba::a)};
    };

    int compared = 0;
    for (uint32_t y = 0; y < image.height; ++y)
    {
        for (uint32_t x = 0; x < image.width; ++x)
        {
            const float u = (float(x) + 0.5f) / float(image.width),
                        v = (float(y) + 0.5f) / float(image.height);
            const float d = rows[2][0] * u + rows[2][1] * v + rows[2][2];
            const float su = (rows[0][0] * u + rows[0][1] * v + rows[0][2]) / d;
            const float sv = (rows[1][0] * u + rows[1][1] * v + rows[1][2]) / d;
            // Inside the texel centres, where no wrapping takes part.
            const float lo = 0.5f / float(image.width) + 1e-4f, hi = 1 - lo;
            if (su < lo || su > hi || sv < lo || sv > hi)
                continue;
            ++compared;
            ASSERT_TRUE(Near(At(pixels, image.width, x, y), sample(su, sv), 2))
                << x << ", " << y << " from " << su << ", " << sv;
        }
    }
    EXPECT_GT(compared, int(image.width * image.height / 2));
}

// ---------------------------------------------------------------------------------------------
// Compute kernels

struct Vertex
{
    glm::vec3 position, normal;
    glm::vec2 texCoord;
};
static_assert(sizeof(Vertex) == 32);

struct SkinVertex
{
    int32_t slots[4];
    float weights[4];
};

struct Constants
{
    uint32_t first, count, pad[2];
};

constexpr uint32_t kSentinelWord = 0xABABABABu;

class KernelTest : public ShaderDrawTest
{
protected:
    std::shared_ptr<VertexBuffer> Buffer(uint32_t stride, uint32_t count, const void* data)
    {
        return backend_->CreateVertexBuffer(stride, count, VertexBufferAccess::ComputeRead, data);
    }

    // A writable buffer of `count` records whose every byte is the sentinel.
    std::shared_ptr<VertexBuffer> Destination(uint32_t count)
    {
        std::vector<uint32_t> words(count * 8, kSentinelWord);
        return backend_->CreateVertexBuffer(32, count, VertexBufferAccess::ComputeReadWrite, words.data());
    }

    std::vector<Vertex> ReadBack(VertexBuffer* buffer, uint32_t count)
    {
        std::vector<Vertex> vertices(count);
        const std::vector<uint8_t> bytes = ReadBytes(buffer);
        EXPECT_GE(bytes.size(), count * sizeof(Vertex));
        std::memcpy(vertices.data(), bytes.data(), std::min(bytes.size(), count * sizeof(Vertex)));
        return vertices;
    }

    static bool IsSentinel(const Vertex& v)
    {
        uint32_t words[8];
        std::memcpy(words, &v, sizeof words);
        for (uint32_t word : words)
        {
            if (word != kSentinelWord)
                return false;
        }
        return true;
    }

    // One run as the GPU mesh makes it: constants, bindings, dispatches of at most 65535 groups.
    void RunKernel(ComputeShader* shader, VertexBuffer* source, VertexBuffer* second,
                   VertexBuffer* destination, ConstantBuffer* constants, const void* image,
                   uint32_t imageSize)
    {
        ComputeContext& cc = *Compute();
        const uint32_t count = static_cast<const Constants*>(image)->count;
        cc.SetComputeShader(shader);
        cc.SetShaderResouce(0, source);
        cc.SetShaderResouce(1, second);
        cc.SetUnorderedAccessBuffer(2, destination);
        cc.UpdateConstantBuffer(constants, imageSize, image);
        cc.SetConstantBuffer(0, constants);
        cc.Dispatch((count + 255) / 256, 1, 1);
        cc.ClearState();
    }

    std::shared_ptr<ComputeShader> BlendShapeShader()
    {
        return shaders_->LoadComputeShader(&context_, {"Shaders/BlendShapeCS", "BlendShapeMain", {}});
    }

    std::shared_ptr<ComputeShader> SkinningShader()
    {
        return shaders_->LoadComputeShader(&context_, {"Shaders/SkinningCS", "SkinningMain", {}});
    }
};

std::vector<Vertex> RandomVertices(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-2, 2);
    std::vector<Vertex> vertices(count);
    for (Vertex& v : vertices)
    {
        v.position = {value(random), value(random), value(random)};
        v.normal = {value(random), value(random), value(random)};
        v.texCoord = {value(random), value(random)};
    }
    return vertices;
}

struct BlendShapeImage
{
    Constants head;
    float weight, pad[3];
};

void ExpectNear(const Vertex& actual, const Vertex& expected, uint32_t index)
{
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NEAR(actual.position[i], expected.position[i], 1e-4f) << "vertex " << index;
        ASSERT_NEAR(actual.normal[i], expected.normal[i], 1e-4f) << "vertex " << index;
    }
    ASSERT_EQ(actual.texCoord, expected.texCoord) << "vertex " << index;
}

TEST_F(KernelTest, BlendShapeRunsAddTheirWeightedDeltas)
{
    if (!Needs({kBlendShape}))
        return;
    constexpr uint32_t kCount = 300; // the second group is partly idle
    const auto base = RandomVertices(kCount, 1);
    std::vector<float> d1(kCount * 6), d2(kCount * 6);
    std::mt19937 random(2);
    std::uniform_real_distribution<float> value(-1, 1);
    for (float& d : d1)
        d = value(random);
    for (float& d : d2)
        d = value(random);

    auto shader = BlendShapeShader();
    ASSERT_NE(shader, nullptr);
    auto source = Buffer(32, kCount, base.data());
    auto deltas1 = Buffer(24, kCount, d1.data());
    auto deltas2 = Buffer(24, kCount, d2.data());
    auto first = Destination(kCount);
    auto second = Destination(kCount);
    auto constants = backend_->CreateConstantBuffer(32, nullptr);

    // Weight 0.5 for the first channel, 1.0 for the second, which reads the first's output.
    BlendShapeImage image{{0, kCount, {}}, 0.5f, {}};
    RunKernel(shader.get(), source.get(), deltas1.get(), first.get(), constants.get(), &image, sizeof image);
    image.weight = 1.0f;
    RunKernel(shader.get(), first.get(), deltas2.get(), second.get(), constants.get(), &image, sizeof image);

    const auto result = ReadBack(second.get(), kCount);
    for (uint32_t v = 0; v < kCount; ++v)
    {
        Vertex expected = base[v];
        for (int i = 0; i < 3; ++i)
        {
            expected.position[i] += 0.5f * d1[v * 6 + i] + d2[v * 6 + i];
            expected.normal[i] += 0.5f * d1[v * 6 + 3 + i] + d2[v * 6 + 3 + i];
        }
        ExpectNear(result[v], expected, v);
    }
}

struct Palette
{
    uint32_t first, count;
    std::array<glm::mat4, 64> bones;
};

TEST_F(KernelTest, SkinningMatchesTheCpuBlendPerPalette)
{
    if (!Needs({kSkinning}))
        return;
    constexpr uint32_t kCount = 300;
    const auto base = RandomVertices(kCount, 3);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> value(-1, 1);
    std::uniform_int_distribution<int32_t> slot(0, 63);

    // Two palettes over two vertex ranges, each with bones of its own.
    std::vector<Palette> palettes = {{0, 180, {}}, {180, kCount - 180, {}}};
    for (Palette& p : palettes)
    {
        for (glm::mat4& bone : p.bones)
        {
            bone = glm::translate(glm::mat4(1), {value(random), value(random), value(random)}) *
                   glm::rotate(glm::mat4(1), value(random) * 3,
                               glm::normalize(glm::vec3(value(random), 1, value(random)))) *
                   glm::scale(glm::mat4(1), glm::vec3(1 + 0.5f * value(random)));
        }
    }
    // Up to four influences whose weights add up to 1; slots past 0 to 63 in a few records count
    // as the nearest slot.
    std::vector<SkinVertex> skin(kCount);
    for (uint32_t v = 0; v < kCount; ++v)
    {
        SkinVertex& s = skin[v];
        float sum = 0;
        for (int k = 0; k < 4; ++k)
        {
            s.slots[k] = slot(random);
            s.weights[k] = k <= int(v % 4) ? 0.1f + std::abs(value(random)) : 0.0f;
            sum += s.weights[k];
        }
        for (float& w : s.weights)
            w /= sum;
    }
    skin[5].slots[0] = 70;
    skin[6].slots[0] = -3;
    skin[200].slots[0] = 1000;

    auto shader = SkinningShader();
    ASSERT_NE(shader, nullptr);
    auto source = Buffer(32, kCount, base.data());
    auto skinBuffer = Buffer(32, kCount, skin.data());
    auto destination = Destination(kCount);
    auto constants = backend_->CreateConstantBuffer(4112, nullptr);
    for (const Palette& p : palettes)
    {
        std::vector<uint8_t> image(4112);
        const Constants head{p.first, p.count, {}};
        std::memcpy(image.data(), &head, sizeof head);
        std::memcpy(image.data() + 16, p.bones.data(), 64 * sizeof(glm::mat4));
        RunKernel(shader.get(), source.get(), skinBuffer.get(), destination.get(), constants.get(),
                  image.data(), 4112);
    }

    const auto result = ReadBack(destination.get(), kCount);
    for (const Palette& p : palettes)
    {
        for (uint32_t v = p.first; v < p.first + p.count; ++v)
        {
            Vertex expected{{0, 0, 0}, {0, 0, 0}, base[v].texCoord};
            for (int k = 0; k < 4; ++k)
            {
                const glm::mat4& bone = p.bones[size_t(std::clamp(skin[v].slots[k], 0, 63))];
                expected.position += skin[v].weights[k] * glm::vec3(bone * glm::vec4(base[v].position, 1));
                expected.normal += skin[v].weights[k] * (glm::mat3(bone) * base[v].normal);
            }
            ExpectNear(result[v], expected, v);
        }
    }
}

// A thread writes only inside the dispatch's range and inside every buffer it touches, however
// large the count it is given.
TEST_F(KernelTest, KernelsWriteNothingOutsideTheirRangeOrBuffers)
{
    if (!Needs({kSkinning, kBlendShape}))
        return;
    struct Case
    {
        const char* name;
        bool skinning;
        uint32_t first, count;
        uint32_t sourceRecords, destinationRecords;
        uint32_t writtenEnd; // records [first, writtenEnd) are written
    };
    const Case cases[] = {
        {"blend shapes, partial last group", false, 10, 300, 600, 600, 310},
        {"blend shapes, count past the source", false, 0, 600, 300, 600, 300},
        {"skinning, partial last group", true, 10, 300, 600, 600, 310},
        {"skinning, count past the source", true, 0, 600, 300, 600, 300},
        {"skinning, first past every buffer", true, 700, 100, 600, 600, 700},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto base = RandomVertices(c.sourceRecords, 5);
        auto source = Buffer(32, c.sourceRecords, base.data());
        auto destination = Destination(c.destinationRecords);
        if (c.skinning)
        {
            std::vector<SkinVertex> skin(c.sourceRecords, SkinVertex{{0, 0, 0, 0}, {1, 0, 0, 0}});
            auto skinBuffer = Buffer(32, c.sourceRecords, skin.data());
            auto shader = SkinningShader();
            ASSERT_NE(shader, nullptr);
            std::vector<uint8_t> image(4112);
            const Constants head{c.first, c.count, {}};
            std::memcpy(image.data(), &head, sizeof head);
            const glm::mat4 identity(1);
            std::memcpy(image.data() + 16, &identity, sizeof identity);
            auto constants = backend_->CreateConstantBuffer(4112, nullptr);
            RunKernel(shader.get(), source.get(), skinBuffer.get(), destination.get(), constants.get(),
                      image.data(), 4112);
        }
        else
        {
            std::vector<float> deltas(c.sourceRecords * 6, 0.0f);
            auto deltaBuffer = Buffer(24, c.sourceRecords, deltas.data());
            auto shader = BlendShapeShader();
            ASSERT_NE(shader, nullptr);
            BlendShapeImage image{{c.first, c.count, {}}, 1.0f, {}};
            auto constants = backend_->CreateConstantBuffer(32, nullptr);
            RunKernel(shader.get(), source.get(), deltaBuffer.get(), destination.get(), constants.get(),
                      &image, sizeof image);
        }
        const auto result = ReadBack(destination.get(), c.destinationRecords);
        for (uint32_t v = 0; v < c.destinationRecords; ++v)
        {
            const bool written = v >= c.first && v < c.writtenEnd;
            ASSERT_EQ(IsSentinel(result[v]), !written) << "record " << v;
            if (written)
                ExpectNear(result[v], base[v], v);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Surfaces: the unlit and lit pixel stages over a full-target quad facing the eye, with the
// constant images laid out as the render passes write them.

struct LightSlot
{
    int32_t type = 0;
    int32_t pad0[3] = {};
    glm::vec3 toLight{0};
    float pad1 = 0;
    glm::vec3 position{0};
    float pad2 = 0;
    glm::vec3 color{0};
    float pad3 = 0;
    float cosOuter = 0, cosInner = 0;
    float pad4[2] = {};
};
static_assert(sizeof(LightSlot) == 80);

struct ClipImage
{
    int32_t flag = 0;
    int32_t pad0[3] = {};
    float mode = 0;
    float pad1[3] = {};
};

struct MaterialImage
{
    glm::vec3 diffuse{1};
    float opacity = 1;
    glm::vec3 ambient{0};
    float pad = 0;
    glm::vec3 specular{0};
    float shininess = 1;
};

LightSlot Directional(glm::vec3 toLight, glm::vec3 color)
{
    LightSlot light;
    light.type = 1;
    light.toLight = toLight;
    light.color = color;
    return light;
}

// Target pixel (x, y), counted from the top row, of a 4x4 target: its centre in clip space.
constexpr uint32_t kSurfaceSize = 4;

class SurfaceTest : public ShaderDrawTest
{
protected:
    // Draws the quad through `stem` (vertex entry VSMain) and `pixelEntry`, with vertex constants
    // at slot 0 and `pixelConstants` as (slot, bytes); returns the pixels, top row first.
    std::vector<Rgba> Draw(const char* stem, const char* pixelEntry, std::vector<ShaderMacro> macros,
                           const std::vector<uint8_t>& vertexConstants,
                           const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& pixelConstants,
                           glm::vec3 normal = {0, 0, 1}, Texture* texture = nullptr)
    {
        auto program = shaders_->Load(&context_, {stem, "VSMain", {}}, {stem, pixelEntry, std::move(macros)});
        EXPECT_NE(program, nullptr) << stem << " " << pixelEntry;
        if (program == nullptr)
            return {};
        const VertexInputElement elements[] = {{"POSITION", 0, VertexFormat::Float3, 0, 0},
                                               {"NORMAL", 1, VertexFormat::Float3, 0, 12},
                                               {"TEXCOORD", 2, VertexFormat::Float2, 0, 24}};
        auto layout = backend_->CreateVertexInputLayout(program.get(), 3, elements);
        // Texture coordinates as scene files give them: v grows upwards.
        const Vertex quad[] = {{{-1, 1, 0}, normal, {0, 1}},
                               {{-1, -1, 0}, normal, {0, 0}},
                               {{1, 1, 0}, normal, {1, 1}},
                               {{1, -1, 0}, normal, {1, 0}}};
        auto vertices = backend_->CreateVertexBuffer(32, 4, quad);
        auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, kSurfaceSize, kSurfaceSize);
        RenderContext& rc = *Render();
        rc.ClearRenderTarget(target.get(), 0, 0, 0, 0);

        std::vector<std::shared_ptr<ConstantBuffer>> buffers;
        buffers.push_back(
            backend_->CreateConstantBuffer(uint32_t(vertexConstants.size()), vertexConstants.data()));
        rc.SetVertexConstantBuffer(0, buffers.back().get());
        for (const auto& [slot, bytes] : pixelConstants)
        {
            buffers.push_back(backend_->CreateConstantBuffer(uint32_t(bytes.size()), bytes.data()));
            rc.SetPixelConstantBuffer(slot, buffers.back().get());
        }
        const Viewport viewport{0, 0, float(kSurfaceSize), float(kSurfaceSize), 0, 1};
        rc.SetVertexBuffer(0, vertices.get(), 32, 0);
        rc.SetPrimitiveTopology(PrimitiveTopology::TriangleStrip);
        rc.SetRasterizerState(rasterizer_.get());
        rc.SetVertexInputLayout(layout.get());
        rc.SetShaderProgram(program.get());
        if (texture != nullptr)
        {
            rc.SetPixelTexture(0, texture);
            rc.SetPixelSampler(0, sampler_.get());
        }
        rc.SetViewports(1, &viewport);
        rc.SetRenderTarget(target.get(), nullptr);
        rc.Draw(4);
        rc.ClearState();

        return ReadTopDown(target.get());
    }
};

template <typename T> std::vector<uint8_t> Bytes(const T& value)
{
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<uint8_t> SimpleVertexImage(const glm::mat4& clipModel)
{
    const glm::mat4 matrices[3] = {glm::mat4(1), glm::mat4(1), clipModel};
    return Bytes(matrices);
}

// Model-view moves the quad 2 in front of the eye; the projection leaves it on the target.
std::vector<uint8_t> DefaultVertexImage(const glm::mat4& clipModel = glm::mat4(1))
{
    std::vector<uint8_t> image(240, 0);
    const glm::mat4 modelView = glm::translate(glm::mat4(1), {0, 0, -2});
    const glm::mat4 identity(1);
    std::memcpy(image.data(), &modelView, 64);
    std::memcpy(image.data() + 64, &identity, 64);
    for (int column = 0; column < 3; ++column)
    {
        const glm::vec3 axis = identity[column];
        std::memcpy(image.data() + 128 + column * 16, &axis, 12);
    }
    std::memcpy(image.data() + 176, &clipModel, 64);
    return image;
}

std::vector<uint8_t> LightsImage(const std::vector<std::pair<int, LightSlot>>& lights)
{
    std::array<LightSlot, 8> slots{};
    for (const auto& [index, light] : lights)
        slots[size_t(index)] = light;
    return Bytes(slots);
}

Rgba ToRgba(glm::vec4 c)
{
    auto unorm = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {unorm(c.r), unorm(c.g), unorm(c.b), unorm(c.a)};
}

// The clip test: which pixels survive for each flag and mode value. The clip-box model matrix maps
// the quad's inner four pixels inside the box sideways and the outer ones outside it, at a chosen
// depth in the box's space.
TEST_F(SurfaceTest, ClipFlagAndModeHideWhatTheyName)
{
    if (!Needs({kSimple, kLambert}, true))
        return;
    enum Shown
    {
        None,
        Inner,
        All
    };
    struct Case
    {
        int32_t flag;
        float mode;
        float depth;
        Shown shown;
    };
    const Case cases[] = {
        {0, 0.0f, 3.0f, All},  {1, 0.0f, 0.0f, Inner}, {1, 0.0f, 1.5f, None},  {1, 0.0f, -1.5f, None},
        {1, 1.0f, 0.0f, All},  {1, 1.0f, 1.5f, None},  {1, 1.0f, -1.5f, None}, {1, 2.0f, 0.0f, All},
        {1, 2.0f, -1.5f, All}, {1, 2.0f, 1.5f, None},
    };
    const glm::vec4 color{0.2f, 0.4f, 0.6f, 1.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " mode " << c.mode << " depth " << c.depth);
        const glm::mat4 clipModel =
            glm::translate(glm::mat4(1), {0, 0, c.depth}) * glm::scale(glm::mat4(1), {2, 2, 1});
        ClipImage clip;
        clip.flag = c.flag;
        clip.mode = c.mode;
        // The unlit and the lit stages run the same test.
        MaterialImage material;
        material.ambient = glm::vec3(1);
        material.diffuse = glm::vec3(color);
        auto lambert = Bytes(material);
        lambert.resize(32);
        const std::vector<Rgba> images[] = {
            Draw("Shaders/Simple", "PSMain", {}, SimpleVertexImage(clipModel),
                 {{1, Bytes(color)}, {2, Bytes(clip)}}),
            Draw("Shaders/Default", "PSLambertMain", {}, DefaultVertexImage(clipModel),
                 {{1, lambert}, {2, LightsImage({})}, {3, Bytes(clip)}}),
        };
        for (const auto& pixels : images)
        {
            ASSERT_EQ(pixels.size(), size_t(kSurfaceSize * kSurfaceSize));
            for (uint32_t y = 0; y < kSurfaceSize; ++y)
            {
                for (uint32_t x = 0; x < kSurfaceSize; ++x)
                {
                    const bool inner = (x == 1 || x == 2) && (y == 1 || y == 2);
                    const bool shown = c.shown == All || (c.shown == Inner && inner);
                    ASSERT_TRUE(Near(pixels[y * kSurfaceSize + x], shown ? ToRgba(color) : Rgba{}))
                        << x << ", " << y;
                }
            }
        }
    }
}

// The lit stages with known lights, at the four centre pixels (2.03 from the eye, 10 degrees off
// the view axis) and the four corner pixels (2.26 from the eye, 28 degrees off it). Diffuse colour
// (0.8, 0.6, 0.4), ambient 0.1, opacity 0.5.
TEST_F(SurfaceTest, LambertLightsTheSurfaceByEverySlot)
{
    if (!Needs({kLambert}))
        return;
    const float spotCos = std::cos(35.0f * 0.5f * 0.017453292f); // the default spot: both cones 35 degrees
    LightSlot point;
    point.type = 2;
    point.color = glm::vec3(1);
    LightSlot spot = point;
    spot.type = 3;
    spot.toLight = {0, 0, 1};
    spot.cosOuter = spot.cosInner = spotCos;

    struct Case
    {
        const char* name;
        std::vector<std::pair<int, LightSlot>> lights;
        glm::vec3 normal;
        Rgba centre, corner;
    };
    const Rgba lit{224, 168, 112, 128}, ambient{20, 15, 10, 128};
    const Case cases[] = {
        {"no light", {}, {0, 0, 1}, ambient, ambient},
        {"directional towards the eye", {{0, Directional({0, 0, 1}, glm::vec3(1))}}, {0, 0, 1}, lit, lit},
        {"directional 60 degrees off, not normalised",
         {{0, Directional({1.7320508f, 0, 1}, glm::vec3(1))}},
         {0, 0, 1},
         {122, 92, 61, 128},
         {122, 92, 61, 128}},
        {"directional from behind",
         {{0, Directional({0, 0, -1}, glm::vec3(1))}},
         {0, 0, 1},
         ambient,
         ambient},
        {"back face turned to the eye", {{0, Directional({0, 0, 1}, glm::vec3(1))}}, {0, 0, -1}, lit, lit},
        {"only the last slot", {{7, Directional({0, 0, 1}, glm::vec3(1))}}, {0, 0, 1}, lit, lit},
        {"two slots add up",
         {{0, Directional({0, 0, 1}, {0.5f, 0, 0})}, {3, Directional({0, 0, 1}, {0, 0.5f, 0})}},
         {0, 0, 1},
         {122, 92, 10, 128},
         {122, 92, 10, 128}},
        {"point light at the eye", {{0, point}}, {0, 0, 1}, {221, 166, 111, 128}, {201, 150, 100, 128}},
        {"spot with equal cone angles", {{0, spot}}, {0, 0, 1}, {221, 166, 111, 128}, ambient},
    };
    MaterialImage material;
    material.diffuse = {0.8f, 0.6f, 0.4f};
    material.ambient = glm::vec3(0.1f);
    material.opacity = 0.5f;
    auto materialBytes = Bytes(material);
    materialBytes.resize(32);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto pixels =
            Draw("Shaders/Default", "PSLambertMain", {}, DefaultVertexImage(),
                 {{1, materialBytes}, {2, LightsImage(c.lights)}, {3, Bytes(ClipImage{})}}, c.normal);
        ASSERT_EQ(pixels.size(), size_t(kSurfaceSize * kSurfaceSize));
        for (uint32_t i : {5u, 6u, 9u, 10u})
            EXPECT_TRUE(Near(pixels[i], c.centre)) << "centre pixel " << i;
        for (uint32_t i : {0u, 3u, 12u, 15u})
            EXPECT_TRUE(Near(pixels[i], c.corner)) << "corner pixel " << i;
    }
}

// Phong adds the mirrored highlight: specular 0.5, shininess 10, light from the eye's direction.
TEST_F(SurfaceTest, PhongAddsTheSpecularHighlight)
{
    if (!Needs({kPhong}))
        return;
    MaterialImage material;
    material.diffuse = {0.4f, 0.3f, 0.2f};
    material.ambient = glm::vec3(0.1f);
    material.specular = glm::vec3(0.5f);
    material.shininess = 10;
    const auto pixels = Draw("Shaders/Default", "PSPhongMain", {}, DefaultVertexImage(),
                             {{1, Bytes(material)},
                              {2, LightsImage({{0, Directional({0, 0, 1}, glm::vec3(1))}})},
                              {3, Bytes(ClipImage{})}});
    ASSERT_EQ(pixels.size(), size_t(kSurfaceSize * kSurfaceSize));
    EXPECT_TRUE(Near(pixels[5], {222, 193, 165, 255}));
    EXPECT_TRUE(Near(pixels[0], {149, 121, 93, 255}));
}

// With USE_DIFFUSE_TEX the texel multiplies the diffuse colour, and the texture stands upright:
// scene texture coordinates grow upwards, the image file's first row is its top.
TEST_F(SurfaceTest, DiffuseTextureShowsUpright)
{
    if (!Needs({{"Shaders/Default", "VSMain", "PSLambertMain", {{"USE_DIFFUSE_TEX", ""}}},
                {"Shaders/Default", "VSMain", "PSPhongMain", {{"USE_DIFFUSE_TEX", ""}}}}))
        return;
    const Image image = Pattern(kSurfaceSize, kSurfaceSize);
    auto texture = Upload(image);
    ASSERT_NE(texture, nullptr);
    for (const char* entry : {"PSLambertMain", "PSPhongMain"})
    {
        SCOPED_TRACE(entry);
        MaterialImage material;
        material.diffuse = {1, 0.5f, 1};
        const auto pixels = Draw("Shaders/Default", entry, {{"USE_DIFFUSE_TEX", ""}}, DefaultVertexImage(),
                                 {{1, Bytes(material)},
                                  {2, LightsImage({{0, Directional({0, 0, 1}, glm::vec3(1))}})},
                                  {3, Bytes(ClipImage{})}},
                                 {0, 0, 1}, texture.get());
        ASSERT_EQ(pixels.size(), size_t(kSurfaceSize * kSurfaceSize));
        for (uint32_t y = 0; y < kSurfaceSize; ++y)
        {
            for (uint32_t x = 0; x < kSurfaceSize; ++x)
            {
                const Rgba t = image.At(x, y);
                const Rgba expected{t.r, uint8_t(std::lround(t.g * 0.5f)), t.b, 255};
                ASSERT_TRUE(Near(pixels[y * kSurfaceSize + x], expected)) << x << ", " << y;
            }
        }
    }
}
