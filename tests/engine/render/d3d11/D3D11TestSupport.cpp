/*
 * Builds the Direct3D 11 device that the tests draw with and copies GPU resources back into byte
 * vectors. SetUp() runs Create() and hands the device and immediate context to the backend, so
 * tests and backend share one context. Both read-back methods take the same path: copy into a
 * CPU-readable staging resource, map it, take the bytes, unmap. The temporary directory is made on
 * first request and removed in TearDown().
 */
#include "tests/engine/render/d3d11/D3D11TestSupport.h"

#include <cstdio>
#include <cstring>

namespace HalvoViewer::Testing
{

D3D11_TEXTURE2D_DESC ColourTextureDesc(UINT width, UINT height, UINT bindFlags)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    return desc;
}

::testing::AssertionResult TestDevice::Create()
{
    // A hardware device first; WARP where the system has no hardware driver.
    const D3D_FEATURE_LEVEL wanted[] = {D3D_FEATURE_LEVEL_11_0};
    HRESULT result = E_FAIL;
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP})
    {
        // Feature level 11_0 is the only one accepted, so a hardware driver that offers less fails
        // here and the loop moves on to WARP. After two failures the message carries the WARP
        // code.
        result = D3D11CreateDevice(nullptr, type, nullptr, 0, wanted, 1, D3D11_SDK_VERSION, &device, nullptr,
                                   &immediate);
        if (SUCCEEDED(result))
            return ::testing::AssertionSuccess();
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    return ::testing::AssertionFailure() << "D3D11CreateDevice: " << code;
}

void D3D11Test::SetUp()
{
    // A fatal failure returns before the backend is built on null pointers, and GoogleTest then
    // skips the test body.
    ASSERT_TRUE(Create());
    backend_ = std::make_shared<Engine::Render::D3D11::D3D11RenderSubsystem>(device_.Get(), immediate_.Get());
}

void D3D11Test::TearDown()
{
    if (!tempDir_.empty())
        std::filesystem::remove_all(tempDir_);
}

std::vector<uint8_t> TestDevice::ReadTexture(ID3D11Texture2D* texture)
{
    std::vector<uint8_t> pixels;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.MipLevels = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    Engine::Render::D3D11::ComPtr<ID3D11Texture2D> staging;
    // ASSERT_* needs a void function, so a failure is recorded with EXPECT_TRUE and the caller
    // gets an empty vector.
    EXPECT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging)));
    if (staging == nullptr)
        return pixels;
    immediate->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_TRUE(SUCCEEDED(immediate->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)));
    if (mapped.pData == nullptr)
        return pixels;
    // Four bytes per texel are assumed. RowPitch may include padding, so rows are copied singly: a
    // 3 x 2 texture gives 12-byte rows and 24 bytes, whatever the pitch.
    const size_t rowBytes = static_cast<size_t>(desc.Width) * 4;
    pixels.resize(rowBytes * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(pixels.data() + y * rowBytes,
                    static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch,
                    rowBytes);
    immediate->Unmap(staging.Get(), 0);
    return pixels;
}

std::vector<uint8_t> TestDevice::ReadBuffer(ID3D11Buffer* buffer)
{
    std::vector<uint8_t> bytes;
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    // The stride belongs to the structured-buffer flag cleared with MiscFlags; the staging copy
    // needs only the same byte width.
    desc.StructureByteStride = 0;
    Engine::Render::D3D11::ComPtr<ID3D11Buffer> staging;
    EXPECT_TRUE(SUCCEEDED(device->CreateBuffer(&desc, nullptr, &staging)));
    if (staging == nullptr)
        return bytes;
    immediate->CopyResource(staging.Get(), buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_TRUE(SUCCEEDED(immediate->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)));
    if (mapped.pData == nullptr)
        return bytes;
    bytes.assign(static_cast<const uint8_t*>(mapped.pData),
                 static_cast<const uint8_t*>(mapped.pData) + desc.ByteWidth);
    immediate->Unmap(staging.Get(), 0);
    return bytes;
}

std::filesystem::path D3D11Test::TempDir()
{
    if (tempDir_.empty())
        tempDir_ = MakeTestTempDir("halvo-d3d11-");
    return tempDir_;
}

} // namespace HalvoViewer::Testing
