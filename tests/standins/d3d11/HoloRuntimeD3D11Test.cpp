// SubmitD3d11 on a Direct3D 11 device: the side-by-side frame lands in the back buffer (here a BGRA
// texture, as a swap chain's) scaled to fit with black bars, and the capture is the frame itself.
#include "tests/engine/render/d3d11/D3D11TestSupport.h"
#include "tests/standins/RuntimeLibrary.h"

#include <stb_image.h>

using namespace HalvoViewer::Testing;
using HalvoViewer::Engine::Render::D3D11::ComPtr;

namespace
{

struct Rgba
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
void PrintTo(const Rgba& c, std::ostream* out)
{
    *out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

constexpr UINT kPanelWidth = 64;
constexpr UINT kPanelHeight = 32;

class HoloRuntimeD3D11Test : public D3D11Test, public RuntimeHarness
{
protected:
    void SetUp() override
    {
        D3D11Test::SetUp();
        if (!HasFatalFailure())
            StartRuntime();
    }
    void TearDown() override { StopRuntime(); }

    ComPtr<ID3D11Texture2D> Texture(UINT width, UINT height, DXGI_FORMAT format,
                                    const std::vector<uint8_t>& pixels)
    {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        D3D11_SUBRESOURCE_DATA data{pixels.data(), width * 4, 0};
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, &data, &texture)));
        return texture;
    }

    // The side-by-side frame (RGBA, top row first): left eye red with its top quarter blue, right
    // eye green.
    ComPtr<ID3D11Texture2D> Frame()
    {
        const UINT width = 2 * kPanelWidth;
        std::vector<uint8_t> pixels(size_t(width) * kPanelHeight * 4);
        for (UINT y = 0; y < kPanelHeight; ++y)
            for (UINT x = 0; x < width; ++x)
            {
                uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                const uint8_t r = x < kPanelWidth && y >= kPanelHeight / 4 ? 255 : 0;
                const uint8_t g = x >= kPanelWidth ? 255 : 0;
                const uint8_t b = x < kPanelWidth && y < kPanelHeight / 4 ? 255 : 0;
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 255;
            }
        return Texture(width, kPanelHeight, DXGI_FORMAT_R8G8B8A8_UNORM, pixels);
    }
};

TEST_F(HoloRuntimeD3D11Test, SubmitDrawsTheFrameScaledToFitAndCapturesIt)
{
    const std::filesystem::path png = RuntimeDir() / "frame.png";
    UseSettings("call_log = " + CallLogPath().string() + "\ncapture_png = " + png.string() + "\n");
    ASSERT_EQ(StartSession(), 8);
    ComPtr<ID3D11Texture2D> frame = Frame();
    ComPtr<ID3D11Texture2D> back = Texture(kPanelWidth, kPanelHeight, DXGI_FORMAT_B8G8R8A8_UNORM,
                                           std::vector<uint8_t>(size_t(kPanelWidth) * kPanelHeight * 4, 255));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(rt().SubmitD3d11(session_, device_.Get(), frame.Get(), 0, back.Get()), 0);

    // BGRA, top row first: a 64 x 16 picture between black bars of 8 rows.
    const std::vector<uint8_t> pixels = ReadTexture(back.Get());
    ASSERT_EQ(pixels.size(), size_t(kPanelWidth) * kPanelHeight * 4);
    auto at = [&](int x, int y)
    {
        const uint8_t* p = &pixels[(size_t(y) * kPanelWidth + size_t(x)) * 4];
        return Rgba{p[2], p[1], p[0], p[3]};
    };
    const Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    for (int x : {0, 20, 40, 63})
    {
        EXPECT_EQ(at(x, 2), black) << x;
        EXPECT_EQ(at(x, 29), black) << x;
    }
    EXPECT_EQ(at(8, 9), blue);
    EXPECT_EQ(at(8, 20), red);
    EXPECT_EQ(at(48, 9), green);
    EXPECT_EQ(at(48, 20), green);

    int width = 0, height = 0, channels = 0;
    stbi_uc* image = stbi_load(png.string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(image, nullptr) << png.string();
    EXPECT_EQ(width, int(2 * kPanelWidth));
    EXPECT_EQ(height, int(kPanelHeight));
    auto pngAt = [&](int x, int y)
    {
        const stbi_uc* p = image + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pngAt(3, 0), blue);
    EXPECT_EQ(pngAt(3, height - 1), red);
    EXPECT_EQ(pngAt(width - 1, 0), green);
    stbi_image_free(image);
    EXPECT_NE(ReadCallLog().find("corvane_tlSubmitD3d11 0 frame=1 frame 128x32 into 64x32 captured"),
              std::string::npos)
        << ReadCallLog();
}

TEST_F(HoloRuntimeD3D11Test, SubmitRefusesTexturesItCannotUse)
{
    ASSERT_EQ(StartSession(), 8);
    ComPtr<ID3D11Texture2D> frame = Frame();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = kPanelWidth;
    desc.Height = kPanelHeight;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32_FLOAT;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ComPtr<ID3D11Texture2D> floats;
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, &floats)));
    EXPECT_EQ(rt().SubmitD3d11(session_, device_.Get(), frame.Get(), 0, floats.Get()), -2);
    EXPECT_EQ(rt().SubmitD3d11(session_, device_.Get(), frame.Get(), 0, nullptr), -2);
    EXPECT_EQ(rt().SubmitD3d11(session_ + 1, device_.Get(), frame.Get(), 0, frame.Get()), -5);
}

} // namespace
