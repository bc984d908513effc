#pragma once

// The Direct3D 11 backend of the GPU interface. It owns no device of its own: whoever made the
// device and its immediate context (the window at start-up) hands both to the constructor, and
// the subsystem keeps its own references to them.

#include "engine/render/RenderSubsystem.h"
#include "engine/render/d3d11/D3D11RenderContext.h"
#include "engine/render/d3d11/D3D11Resources.h"
#include "engine/render/d3d11/D3D11Shaders.h"

#include <memory>

namespace HalvoViewer::Engine::Render::D3D11
{

class D3D11RenderSubsystem : public RenderSubsystem
{
    HALVO_TYPE()

public:
    // Either may be null; `Initialize` then fails.
    D3D11RenderSubsystem(ID3D11Device* device, ID3D11DeviceContext* immediateContext);
    ~D3D11RenderSubsystem() override;

    bool Initialize(Core::Context* context) override;
    void Finalize() override;
    RenderContext* GetRenderContext() const override;
    ComputeContext* GetComputeContext() const override;

    // Borrowed; null after `Finalize`.
    ID3D11Device* GetDevice() const { return device_.Get(); }

    std::shared_ptr<Texture> CreateTexture(TextureFormat format, uint32_t width, uint32_t height) override;
    std::shared_ptr<Texture> CreateTextureFromFile(const std::filesystem::path& path) override;
    std::shared_ptr<RenderTarget> CreateRenderTarget(TextureFormat format, uint32_t width,
                                                     uint32_t height) override;
    std::shared_ptr<DepthStencil> CreateDepthStencil(TextureFormat format, uint32_t width,
                                                     uint32_t height) override;
    std::shared_ptr<VertexBuffer> CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                     VertexBufferAccess access, const void* data) override;
    std::shared_ptr<VertexBuffer> CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                     const void* data) override;
    std::shared_ptr<IndexBuffer> CreateIndexBuffer(IndexType type, uint32_t count, const void* data) override;
    std::shared_ptr<ConstantBuffer> CreateConstantBuffer(uint32_t size, const void* data) override;
    std::shared_ptr<BlendState> CreateBlendState(const BlendDesc* desc) override;
    std::shared_ptr<RasterizerState> CreateRasterizerState(const RasterizerDesc& desc) override;
    std::shared_ptr<DepthStencilState> CreateDepthStencilState(const DepthStencilDesc& desc) override;
    std::shared_ptr<SamplerState> CreateSamplerState(const SamplerDesc& desc) override;

    // Shaders compile HLSL at run time; a program pairs a vertex and a pixel shader of this
    // backend, and a layout needs such a program. Anything else gives an empty handle.
    std::shared_ptr<VertexInputLayout> CreateVertexInputLayout(ShaderProgram* program, uint32_t count,
                                                               const VertexInputElement* elements) override;
    std::shared_ptr<VertexShader> CreateVertexShader(const void* source, uint64_t size,
                                                     const ShaderDesc& desc) override;
    std::shared_ptr<PixelShader> CreatePixelShader(const void* source, uint64_t size,
                                                   const ShaderDesc& desc) override;
    std::shared_ptr<ShaderProgram>
    CreateShaderProgram(const std::shared_ptr<VertexShader>& vertexShader,
                        const std::shared_ptr<PixelShader>& pixelShader) override;
    std::shared_ptr<ComputeShader> CreateComputeShader(const void* source, uint64_t size,
                                                       const ShaderDesc& desc) override;

private:
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> immediateContext_;
    std::unique_ptr<D3D11RenderContext> renderContext_;
    std::unique_ptr<D3D11ComputeContext> computeContext_;
};

} // namespace HalvoViewer::Engine::Render::D3D11
