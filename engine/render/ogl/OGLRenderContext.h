/*
 * Declares two contexts that share no members, only the GL context they both act on. In the render
 * one, the nested structs hold GL names and plain values, with name 0 meaning that nothing is
 * bound. It owns two GL objects, so it needs Initialize while a GL context is current, and a
 * destructor that respects the life of that context. The compute one owns no GL objects and is
 * ready once constructed.
 */
#pragma once

// The OpenGL render and compute contexts. The render context records every binding in its own
// state record and applies the whole record right before each draw, then undoes the bindings
// that would disturb other GL users (framebuffer, vertex array, program, uniform buffers).

#include "engine/render/RenderContext.h"
#include "engine/render/ogl/OGLShaders.h"

#include <cstdint>

namespace HalvoViewer::Engine::Render::OGL
{

// Slots run from 0 to 15 for vertex, uniform and storage buffers and for texture units; setters
// ignore higher numbers. Initialize refuses a driver that offers fewer uniform buffer bindings
// than this.
constexpr uint32_t kMaxBindings = 16;
// Apply sends all eight to GL at each draw, whatever number the caller last supplied.
constexpr uint32_t kMaxViewports = 8;
constexpr uint32_t kMaxBlendTargets = 8;

class OGLRenderContext : public RenderContext
{
public:
    OGLRenderContext();
    ~OGLRenderContext() override;

    const Core::TypeRecord* GetType() const override { return nullptr; }

    // Makes the framebuffer and vertex array objects and checks what the backend needs.
    bool Initialize();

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

    // The state record, for inspection.
    struct VertexBufferBinding
    {
        uint32_t buffer = 0;
        uint32_t stride = 0;
        // In bytes, added to each attribute's own offset when a draw is applied.
        uint32_t offset = 0;
    };
    struct IndexBufferBinding
    {
        uint32_t buffer = 0;
        uint32_t offset = 0;
        uint32_t type = 0; // GL index type, 0 when none
    };
    // Texture and sampler are set by separate calls but share the slot number, so the pair in one
    // entry works together.
    struct TextureUnit
    {
        uint32_t texture = 0;
        uint32_t sampler = 0;
    };
    // Plain values only, so ClearState can reset it by assigning a fresh one. The member defaults
    // here are not the full starting state: ConstructedState replaces the rasterizer and depth
    // values.
    struct State
    {
        uint32_t program = 0;
        uint32_t colorTexture = 0;
        uint32_t depthRenderbuffer = 0;
        // A depth-only renderbuffer has no stencil part and is attached as depth alone.
        bool depthHasStencil = true;
        Viewport viewports[kMaxViewports]{};
        OGLVertexAttribute attributes[kMaxVertexAttributes]{};
        // How many leading entries of `attributes` are in use; 0 means draws fetch no vertex data.
        uint64_t attributeCount = 0;
        VertexBufferBinding vertexBuffers[kMaxBindings]{};
        IndexBufferBinding indexBuffer{};
        uint32_t uniformBuffers[kMaxBindings]{};
        RenderTargetBlendDesc blend[kMaxBlendTargets]{};
        RasterizerDesc rasterizer{};
        DepthStencilDesc depth{};
        TextureUnit units[kMaxBindings]{};
    };
    // The reference follows later setter calls; copy it to keep a snapshot.
    const State& GetState() const { return state_; }
    PrimitiveTopology GetTopology() const { return topology_; }

private:
    static State ConstructedState();
    void SetConstantBuffer(uint32_t slot, ConstantBuffer* buffer);
    void Apply(uint32_t& enabledAttributes);
    void ApplySwitches();
    // Takes the mask that Apply filled in for the same draw.
    void Unbind(uint32_t enabledAttributes);

    PrimitiveTopology topology_ = PrimitiveTopology::TriangleList;
    // One framebuffer serves draws and clears alike, which is why each use detaches its images
    // again.
    uint32_t framebuffer_ = 0;
    uint32_t vertexArray_ = 0;
    // Life of the GL context that made the two objects above; 0 until Initialize takes it.
    uint64_t life_ = 0;
    State state_;
};

class OGLComputeContext : public ComputeContext
{
public:
    const Core::TypeRecord* GetType() const override { return nullptr; }

    void SetShaderResouce(uint32_t slot, VertexBuffer* buffer) override;
    void SetUnorderedAccessBuffer(uint32_t slot, VertexBuffer* buffer) override;
    void SetConstantBuffer(uint32_t slot, ConstantBuffer* buffer) override;
    void SetComputeShader(ComputeShader* shader) override;
    void UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data) override;
    void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) override;
    void ClearState() override;

    uint32_t GetProgram() const { return program_; }
    // Points to kMaxBindings names inside this object and stays valid only as long as it does.
    const uint32_t* GetStorageBuffers() const { return storageBuffers_; }
    const uint32_t* GetUniformBuffers() const { return uniformBuffers_; }

private:
    void SetStorageBuffer(uint32_t slot, VertexBuffer* buffer);

    uint32_t program_ = 0;
    uint32_t storageBuffers_[kMaxBindings]{};
    uint32_t uniformBuffers_[kMaxBindings]{};
};

} // namespace HalvoViewer::Engine::Render::OGL
