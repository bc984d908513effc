#pragma once

// The Direct3D 11 render and compute contexts. Both forward every call to the same immediate
// context, so what one binds or clears the other sees; neither keeps any state of its own.
// A resource argument that is null or not of this backend binds nothing in its slot.

#include "engine/render/RenderContext.h"
#include "engine/render/d3d11/D3D11Resources.h"
#include "engine/render/d3d11/D3D11Shaders.h"

#include <cstdint>

namespace HalvoViewer::Engine::Render::D3D11
{

// More viewports than this are refused whole.
constexpr uint32_t kMaxViewports = 15;

class D3D11RenderContext : public RenderContext
{
public:
    // Takes a reference to each; both are let go when the context goes.
    D3D11RenderContext(ID3D11Device* device, ID3D11DeviceContext* immediateContext);
    ~D3D11RenderContext() override;

    const Core::TypeRecord* GetType() const override { return nullptr; }

    void SetVertexInputLayout(VertexInputLayout* layout) override;
    void SetVertexBuffer(uint32_t slot, VertexBuffer* buffer, uint32_t stride, uint32_t offset) override;
    void SetIndexBuffer(IndexBuffer* buffer, uint32_t offset) override;
    void SetPrimitiveTopology(PrimitiveTopology topology) override;
    void SetShaderProgram(ShaderProgram* program) override;
    void SetVertexConstantBuffer(uint32_t slot, ConstantBuffer* buffer) override;
    void SetPixelConstantBuffer(uint32_t slot, ConstantBuffer* buffer) override;
    void SetPixelTexture(uint32_t slot, Texture* texture) override;
    void SetBlendState(BlendState* state) override;
    void SetRasterizerState(RasterizerState* state) override;
    void SetDepthStencilState(DepthStencilState* state) override;
    void SetPixelSampler(uint32_t slot, SamplerState* sampler) override;
    void SetViewports(uint32_t count, const Viewport* viewports) override;
    void UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data) override;
    void UpdateVertexBuffer(VertexBuffer* buffer, uint32_t size, const void* data) override;
    void SetRenderTarget(RenderTarget* target, DepthStencil* depthStencil) override;
    void ClearRenderTarget(RenderTarget* target, float red, float green, float blue, float alpha) override;
    void ClearDepthStencil(DepthStencil* depthStencil) override;
    void ClearState() override;
    void Draw(uint32_t vertexCount) override;
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex) override;

private:
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> immediateContext_;
};

class D3D11ComputeContext : public ComputeContext
{
public:
    D3D11ComputeContext(ID3D11Device* device, ID3D11DeviceContext* immediateContext);
    ~D3D11ComputeContext() override;

    const Core::TypeRecord* GetType() const override { return nullptr; }

    void SetShaderResouce(uint32_t slot, VertexBuffer* buffer) override;
    void SetUnorderedAccessBuffer(uint32_t slot, VertexBuffer* buffer) override;
    void SetConstantBuffer(uint32_t slot, ConstantBuffer* buffer) override;
    void SetComputeShader(ComputeShader* shader) override;
    void UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data) override;
    void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) override;
    void ClearState() override;

private:
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> immediateContext_;
};

} // namespace HalvoViewer::Engine::Render::D3D11
