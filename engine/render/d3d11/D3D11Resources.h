#pragma once

// The Direct3D 11 resource classes. Each holds its own references to the native objects it
// was made with and lets them go when it goes.

#include "engine/render/GPUResources.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdint>
#include <d3d11.h>
#include <filesystem>
#include <memory>
#include <wrl/client.h>

namespace HalvoViewer::Engine::Render::D3D11
{

template <typename T> using ComPtr = Microsoft::WRL::ComPtr<T>;

class D3D11Texture : public Texture
{
    HALVO_TYPE()

public:
    D3D11Texture() = default;
    // Wraps native objects made elsewhere (the window's back buffer and depth texture), taking a
    // reference to each; `view` may be null.
    D3D11Texture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, TextureFormat format,
                 uint32_t width, uint32_t height);

    bool Create(ID3D11Device* device, TextureFormat format, uint32_t width, uint32_t height);
    bool CreateFromFileTexture(ID3D11Device* device, ID3D11DeviceContext* context,
                               const std::filesystem::path& path);

    TextureFormat GetFormat() const override { return format_; }
    bool IsColor() const override;
    bool IsDepth() const override;
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }

    ID3D11Texture2D* GetNativeTexture() const { return texture_.Get(); }
    ID3D11ShaderResourceView* GetShaderResourceView() const { return view_.Get(); }

private:
    ComPtr<ID3D11Texture2D> texture_;
    ComPtr<ID3D11ShaderResourceView> view_;
    TextureFormat format_{};
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

class D3D11RenderTarget : public RenderTarget
{
    HALVO_TYPE()

public:
    D3D11RenderTarget() = default;
    D3D11RenderTarget(std::shared_ptr<Texture> texture, ID3D11RenderTargetView* view);

    bool Create(ID3D11Device* device, TextureFormat format, uint32_t width, uint32_t height);

    TextureFormat GetFormat() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    Texture* GetTexture() const override { return texture_.get(); }

    ID3D11RenderTargetView* GetView() const { return view_.Get(); }

private:
    std::shared_ptr<Texture> texture_;
    ComPtr<ID3D11RenderTargetView> view_;
};

class D3D11DepthStencil : public DepthStencil
{
    HALVO_TYPE()

public:
    D3D11DepthStencil() = default;
    D3D11DepthStencil(std::shared_ptr<Texture> texture, ID3D11DepthStencilView* view);

    bool Create(ID3D11Device* device, TextureFormat format, uint32_t width, uint32_t height);

    TextureFormat GetFormat() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    Texture* GetTexture() const override { return texture_.get(); }

    ID3D11DepthStencilView* GetView() const { return view_.Get(); }

private:
    std::shared_ptr<Texture> texture_;
    ComPtr<ID3D11DepthStencilView> view_;
};

class D3D11VertexBuffer : public VertexBuffer
{
    HALVO_TYPE()

public:
    bool Create(ID3D11Device* device, uint32_t stride, uint32_t count, VertexBufferAccess access,
                const void* data);

    uint64_t GetStride() const override { return stride_; }
    uint64_t GetCount() const override { return count_; }
    uint64_t GetSize() const override { return stride_ * count_; }

    ID3D11Buffer* GetNativeBuffer() const { return buffer_.Get(); }
    // Raw views of 32-bit words: the shader-resource view for access 1 and 2, the
    // unordered-access view for access 2 only; null otherwise.
    ID3D11ShaderResourceView* GetShaderResourceView() const { return shaderResourceView_.Get(); }
    ID3D11UnorderedAccessView* GetUnorderedAccessView() const { return unorderedAccessView_.Get(); }

private:
    ComPtr<ID3D11Buffer> buffer_;
    uint64_t stride_ = 0;
    uint64_t count_ = 0;
    ComPtr<ID3D11ShaderResourceView> shaderResourceView_;
    ComPtr<ID3D11UnorderedAccessView> unorderedAccessView_;
};

class D3D11IndexBuffer : public IndexBuffer
{
    HALVO_TYPE()

public:
    bool Create(ID3D11Device* device, IndexType type, uint32_t count, const void* data);

    IndexType GetIndexType() const override { return type_; }
    uint64_t GetCount() const override { return count_; }
    uint64_t GetSize() const override { return count_ * GetIndexSize(type_); }

    ID3D11Buffer* GetNativeBuffer() const { return buffer_.Get(); }

private:
    ComPtr<ID3D11Buffer> buffer_;
    IndexType type_{};
    uint64_t count_ = 0;
};

class D3D11ConstantBuffer : public ConstantBuffer
{
    HALVO_TYPE()

public:
    bool Create(ID3D11Device* device, uint32_t size, const void* data);

    uint64_t GetSize() const override { return size_; }

    ID3D11Buffer* GetNativeBuffer() const { return buffer_.Get(); }

private:
    ComPtr<ID3D11Buffer> buffer_;
    uint64_t size_ = 0;
};

class D3D11BlendState : public BlendState
{
    HALVO_TYPE()

public:
    bool Create(ID3D11Device* device, const BlendDesc& desc);
    ID3D11BlendState* GetNativeState() const { return state_.Get(); }

private:
    ComPtr<ID3D11BlendState> state_;
};

class D3D11RasterizerState : public RasterizerState
{
    HALVO_TYPE()

public:
    bool Create(ID3D11Device* device, const RasterizerDesc& desc);
    ID3D11RasterizerState* GetNativeState() const { return state_.Get(); }

private:
    ComPtr<ID3D11RasterizerState> state_;
};

class D3D11DepthStencilState : public DepthStencilState
{
    HALVO_TYPE()

public:
    bool Create(ID3D11Device* device, const DepthStencilDesc& desc);
    ID3D11DepthStencilState* GetNativeState() const { return state_.Get(); }

private:
    ComPtr<ID3D11DepthStencilState> state_;
};

class D3D11SamplerState : public SamplerState
{
    HALVO_TYPE()

public:
    bool Create(ID3D11Device* device, const SamplerDesc& desc);
    ID3D11SamplerState* GetNativeState() const { return state_.Get(); }

private:
    ComPtr<ID3D11SamplerState> state_;
};

} // namespace HalvoViewer::Engine::Render::D3D11
