/*
 * Declares the factory through which the engine gets OpenGL textures, buffers, states and shaders,
 * handed out as shared pointers to backend-neutral base types. It also holds one render context
 * and one compute context, which callers reach by raw pointer. Because resources are shared, one
 * can still be held after the subsystem has finished; the resource classes allow for that by
 * checking that their GL context lives before they delete a GL object.
 */
#pragma once

// The OpenGL backend of the GPU interface. It works on the GL context that the window made
// current on the main thread.

#include "engine/render/RenderSubsystem.h"

#include <memory>

namespace HalvoViewer::Engine::Render::OGL
{

class OGLRenderContext;
class OGLComputeContext;

class OGLRenderSubsystem : public RenderSubsystem
{
    HALVO_TYPE()

public:
    OGLRenderSubsystem();
    // Defined out of line because both context types are incomplete here, and unique_ptr needs the
    // full type to delete what it holds.
    ~OGLRenderSubsystem() override;

    bool Initialize(Core::Context* context) override;
    void Finalize() override;
    RenderContext* GetRenderContext() const override;
    ComputeContext* GetComputeContext() const override;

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
    // Passed by pointer where the other state descriptions are references, so a caller can hand
    // over null; OGLBlendState itself copies a full description.
    std::shared_ptr<BlendState> CreateBlendState(const BlendDesc* desc) override;
    std::shared_ptr<RasterizerState> CreateRasterizerState(const RasterizerDesc& desc) override;
    std::shared_ptr<DepthStencilState> CreateDepthStencilState(const DepthStencilDesc& desc) override;
    std::shared_ptr<SamplerState> CreateSamplerState(const SamplerDesc& desc) override;
    // The GL layout is worked out from the elements alone, since OGLVertexInputLayout::Create
    // leaves the program unused.
    std::shared_ptr<VertexInputLayout> CreateVertexInputLayout(ShaderProgram* program, uint32_t count,
                                                               const VertexInputElement* elements) override;
    // The source needs no terminator: AssembleShaderText appends exactly `size` bytes of it.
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
    // Members are destroyed in reverse order, so a compute context still held here goes before the
    // render context.
    std::unique_ptr<OGLRenderContext> renderContext_;
    std::unique_ptr<OGLComputeContext> computeContext_;
};

} // namespace HalvoViewer::Engine::Render::OGL
