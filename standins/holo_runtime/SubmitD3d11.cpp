// The Direct3D 11 path: the frame is copied to a staging texture and read on the CPU, scaled to fit
// the back buffer there and written into it with UpdateSubresource, so no shader is needed.
#include "standins/holo_runtime/Submit.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstring>
#include <d3d11.h>
#include <string>
#include <windows.h>

namespace HoloRuntime
{

namespace
{

enum class Layout
{
    Unsupported,
    Rgba,
    Bgra,
};

Layout LayoutOf(DXGI_FORMAT format)
{
    switch (format)
    {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
        return Layout::Rgba;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
        return Layout::Bgra;
    default:
        return Layout::Unsupported;
    }
}

void SwapRedBlue(std::vector<uint8_t>& pixels)
{
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
}

template <typename T> struct Released
{
    T* pointer = nullptr;
    ~Released()
    {
        if (pointer != nullptr)
            pointer->Release();
    }
};

} // namespace

int32_t SubmitD3d11Frame(void* devicePointer, void* framePointer, void* backPointer, FrameImage* capture,
                         std::string& detail)
{
    auto* device = static_cast<ID3D11Device*>(devicePointer);
    auto* frame = static_cast<ID3D11Texture2D*>(framePointer);
    auto* back = static_cast<ID3D11Texture2D*>(backPointer);
    D3D11_TEXTURE2D_DESC frameDesc{};
    D3D11_TEXTURE2D_DESC backDesc{};
    frame->GetDesc(&frameDesc);
    back->GetDesc(&backDesc);
    const Layout frameLayout = LayoutOf(frameDesc.Format);
    const Layout backLayout = LayoutOf(backDesc.Format);
    if (frameLayout == Layout::Unsupported || backLayout == Layout::Unsupported ||
        frameDesc.SampleDesc.Count != 1 || backDesc.SampleDesc.Count != 1 ||
        backDesc.Usage != D3D11_USAGE_DEFAULT)
    {
        detail = "frame or back buffer is not a single-sampled 8-bit RGBA or BGRA texture (back buffer of "
                 "default use)";
        return -2;
    }

    Released<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context.pointer);
    D3D11_TEXTURE2D_DESC stagingDesc = frameDesc;
    stagingDesc.MipLevels = 1;
    stagingDesc.ArraySize = 1;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    stagingDesc.MiscFlags = 0;
    Released<ID3D11Texture2D> staging;
    if (context.pointer == nullptr ||
        FAILED(device->CreateTexture2D(&stagingDesc, nullptr, &staging.pointer)))
    {
        detail = "cannot create a staging texture";
        return -3;
    }
    context.pointer->CopySubresourceRegion(staging.pointer, 0, 0, 0, 0, frame, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context.pointer->Map(staging.pointer, 0, D3D11_MAP_READ, 0, &mapped)))
    {
        detail = "cannot map the staging texture";
        return -3;
    }
    FrameImage source;
    source.width = static_cast<int32_t>(frameDesc.Width);
    source.height = static_cast<int32_t>(frameDesc.Height);
    source.rgba.resize(size_t(frameDesc.Width) * frameDesc.Height * 4);
    for (UINT y = 0; y < frameDesc.Height; ++y)
        std::memcpy(source.rgba.data() + size_t(y) * frameDesc.Width * 4,
                    static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                    size_t(frameDesc.Width) * 4);
    context.pointer->Unmap(staging.pointer, 0);
    if (frameLayout == Layout::Bgra)
        SwapRedBlue(source.rgba);
    if (frameDesc.Format == DXGI_FORMAT_B8G8R8X8_UNORM)
        for (size_t i = 3; i < source.rgba.size(); i += 4)
            source.rgba[i] = 255;

    FrameImage target;
    target.width = static_cast<int32_t>(backDesc.Width);
    target.height = static_cast<int32_t>(backDesc.Height);
    ScaleToFit(source, target);
    if (backLayout == Layout::Bgra)
        SwapRedBlue(target.rgba);
    context.pointer->UpdateSubresource(back, 0, nullptr, target.rgba.data(), backDesc.Width * 4, 0);

    detail = "frame " + std::to_string(frameDesc.Width) + "x" + std::to_string(frameDesc.Height) + " into " +
             std::to_string(backDesc.Width) + "x" + std::to_string(backDesc.Height);
    if (capture != nullptr)
        *capture = std::move(source);
    return 0;
}

} // namespace HoloRuntime
