// The Windows tool chain end to end: a Direct3D 11 device, a render target cleared on the GPU and
// its pixels read back through a staging texture.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <array>
#include <cstdint>
#include <cstdio>
#include <d3d11.h>
#include <string>
#include <windows.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace
{

std::string Hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

class D3D11ReadbackTest : public ::testing::Test
{
protected:
    static constexpr UINT kSize = 8;

    void SetUp() override
    {
        // A hardware device first; WARP where the system has no hardware driver.
        const D3D_FEATURE_LEVEL wanted[] = {D3D_FEATURE_LEVEL_11_0};
        HRESULT result = E_FAIL;
        for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP})
        {
            result = D3D11CreateDevice(nullptr, type, nullptr, 0, wanted, 1, D3D11_SDK_VERSION, &device_,
                                       &level_, &context_);
            if (SUCCEEDED(result))
                break;
        }
        ASSERT_TRUE(SUCCEEDED(result)) << "D3D11CreateDevice: " << Hex(result);
        ASSERT_EQ(level_, D3D_FEATURE_LEVEL_11_0);

        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = kSize;
        desc.Height = kSize;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        result = device_->CreateTexture2D(&desc, nullptr, &target_);
        ASSERT_TRUE(SUCCEEDED(result)) << "render target: " << Hex(result);
        result = device_->CreateRenderTargetView(target_.Get(), nullptr, &view_);
        ASSERT_TRUE(SUCCEEDED(result)) << "render target view: " << Hex(result);

        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        result = device_->CreateTexture2D(&desc, nullptr, &staging_);
        ASSERT_TRUE(SUCCEEDED(result)) << "staging texture: " << Hex(result);
    }

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<ID3D11Texture2D> target_;
    ComPtr<ID3D11RenderTargetView> view_;
    ComPtr<ID3D11Texture2D> staging_;
    D3D_FEATURE_LEVEL level_{};
};

} // namespace

TEST_F(D3D11ReadbackTest, ClearColourReadsBackExactly)
{
    struct Case
    {
        std::array<float, 4> colour;
        std::array<uint8_t, 4> expected;
    };
    // Colours that are exact multiples of 1/255, so the UNORM conversion has one right answer;
    // two clears in a row show that the second read sees new contents, not a stale copy.
    const Case cases[] = {
        {{0.2f, 0.4f, 0.8f, 1.0f}, {51, 102, 204, 255}},
        {{1.0f, 0.0f, 0.6f, 0.2f}, {255, 0, 153, 51}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        context_->ClearRenderTargetView(view_.Get(), c.colour.data());
        context_->CopyResource(staging_.Get(), target_.Get());

        D3D11_MAPPED_SUBRESOURCE mapped{};
        const HRESULT result = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped);
        ASSERT_TRUE(SUCCEEDED(result)) << "Map: " << Hex(result);
        ASSERT_GE(mapped.RowPitch, kSize * 4);
        int wrong = 0;
        for (UINT y = 0; y < kSize; ++y)
        {
            const auto* row =
                static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch;
            for (UINT x = 0; x < kSize; ++x)
            {
                const std::array<uint8_t, 4> pixel{row[x * 4], row[x * 4 + 1], row[x * 4 + 2],
                                                   row[x * 4 + 3]};
                if (pixel != c.expected && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << testing::PrintToString(pixel);
            }
        }
        context_->Unmap(staging_.Get(), 0);
        EXPECT_EQ(wrong, 0);
    }
}
