#pragma once

// The two contexts through which resources are bound, drawn and dispatched. Callers bind
// everything a draw or dispatch needs, issue it, and close the sequence with ClearState.
// Every resource argument may be null or belong to the other backend: then nothing is bound.

#include "engine/core/Object.h"
#include "engine/render/GPUResources.h"
#include "engine/render/RenderTypes.h"

#include <cstdint>

namespace HalvoViewer::Engine::Render
{

class RenderContext : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    RenderContext() : Object("") {}

    virtual void SetVertexInputLayout(VertexInputLayout* layout) = 0;
    virtual void SetVertexBuffer(uint32_t slot, VertexBuffer* buffer, uint32_t stride, uint32_t offset) = 0;
    virtual void SetIndexBuffer(IndexBuffer* buffer, uint32_t offset) = 0;
    virtual void SetPrimitiveTopology(PrimitiveTopology topology) = 0;
    virtual void SetShaderProgram(ShaderProgram* program) = 0;
    virtual void SetVertexConstantBuffer(uint32_t slot, ConstantBuffer* buffer) = 0;
    virtual void SetPixelConstantBuffer(uint32_t slot, ConstantBuffer* buffer) = 0;
    virtual void SetPixelTexture(uint32_t slot, Texture* texture) = 0;
    virtual void SetBlendState(BlendState* state) = 0;
    virtual void SetRasterizerState(RasterizerState* state) = 0;
    virtual void SetDepthStencilState(DepthStencilState* state) = 0;
    virtual void SetPixelSampler(uint32_t slot, SamplerState* sampler) = 0;
    virtual void SetViewports(uint32_t count, const Viewport* viewports) = 0;
    virtual void UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data) = 0;
    virtual void UpdateVertexBuffer(VertexBuffer* buffer, uint32_t size, const void* data) = 0;
    virtual void SetRenderTarget(RenderTarget* target, DepthStencil* depthStencil) = 0;
    virtual void ClearRenderTarget(RenderTarget* target, float red, float green, float blue, float alpha) = 0;
    virtual void ClearDepthStencil(DepthStencil* depthStencil) = 0;
    virtual void ClearState() = 0;
    virtual void Draw(uint32_t vertexCount) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t firstIndex) = 0;
};

class ComputeContext : public Core::Object
{
public:
    ComputeContext() : Object("") {}

    // Read slots and write slots share one number space.
    virtual void SetShaderResouce(uint32_t slot, VertexBuffer* buffer) = 0;
    virtual void SetUnorderedAccessBuffer(uint32_t slot, VertexBuffer* buffer) = 0;
    virtual void SetConstantBuffer(uint32_t slot, ConstantBuffer* buffer) = 0;
    virtual void SetComputeShader(ComputeShader* shader) = 0;
    virtual void UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data) = 0;
    virtual void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) = 0;
    virtual void ClearState() = 0;
};

} // namespace HalvoViewer::Engine::Render
