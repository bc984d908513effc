/*
 * Declares the interface through which the engine makes GPU objects without knowing which backend
 * runs. Other code fetches the instance from the Context by the RenderSubsystem type record,
 * builds resources with the factories and then hands them to the RenderContext for drawing.
 * Shaders come in steps: a vertex and a pixel shader are made first, then joined into a
 * ShaderProgram, which is in turn an argument for a vertex input layout. Factories return shared
 * pointers, so a cache and its users can hold one object together.
 */
#pragma once

// The abstract GPU device: factories of every resource kind and the owner of the render and
// compute contexts. Exactly one backend is registered in a program's Context.

#include "engine/core/Subsystem.h"
#include "engine/render/GPUResources.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderTypes.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Render
{

// Every factory returns a new object, or an empty handle (with one error line where the
// backend names one) when anything failed; none throws.
class RenderSubsystem : public Core::Subsystem
{
    HALVO_ABSTRACT_TYPE()

public:
    RenderSubsystem() : Subsystem("") {}

    virtual bool Initialize(Core::Context* context) = 0;
    virtual void Finalize() = 0;
    // The caller borrows the pointer: the device owns the context, so it must not be deleted by
    // whoever asks for it.
    virtual RenderContext* GetRenderContext() const = 0;
    virtual ComputeContext* GetComputeContext() const = 0;

    virtual std::shared_ptr<Texture> CreateTexture(TextureFormat format, uint32_t width, uint32_t height) = 0;
    virtual std::shared_ptr<Texture> CreateTextureFromFile(const std::filesystem::path& path) = 0;
    virtual std::shared_ptr<RenderTarget> CreateRenderTarget(TextureFormat format, uint32_t width,
                                                             uint32_t height) = 0;
    virtual std::shared_ptr<DepthStencil> CreateDepthStencil(TextureFormat format, uint32_t width,
                                                             uint32_t height) = 0;
    virtual std::shared_ptr<VertexBuffer> CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                             VertexBufferAccess access, const void* data) = 0;
    // Calls without an access code land here, and the data may be null. The renderer's quad buffer
    // is made this way with stride 16 and count 4, and its 64 bytes are written later through
    // UpdateVertexBuffer.
    virtual std::shared_ptr<VertexBuffer> CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                             const void* data) = 0;
    // The count is in indices, not bytes: 6 indices of type UInt16 take 6 * 2 = 12 bytes by
    // GetIndexSize.
    virtual std::shared_ptr<IndexBuffer> CreateIndexBuffer(IndexType type, uint32_t count,
                                                           const void* data) = 0;
    virtual std::shared_ptr<ConstantBuffer> CreateConstantBuffer(uint32_t size, const void* data) = 0;
    virtual std::shared_ptr<BlendState> CreateBlendState(const BlendDesc* desc) = 0;
    virtual std::shared_ptr<RasterizerState> CreateRasterizerState(const RasterizerDesc& desc) = 0;
    virtual std::shared_ptr<DepthStencilState> CreateDepthStencilState(const DepthStencilDesc& desc) = 0;
    virtual std::shared_ptr<SamplerState> CreateSamplerState(const SamplerDesc& desc) = 0;
    virtual std::shared_ptr<VertexInputLayout>
    CreateVertexInputLayout(ShaderProgram* program, uint32_t count, const VertexInputElement* elements) = 0;
    // The source bytes and the description travel separately, so one source file can give several
    // shaders that differ only in entry function or macros.
    virtual std::shared_ptr<VertexShader> CreateVertexShader(const void* source, uint64_t size,
                                                             const ShaderDesc& desc) = 0;
    virtual std::shared_ptr<PixelShader> CreatePixelShader(const void* source, uint64_t size,
                                                           const ShaderDesc& desc) = 0;
    virtual std::shared_ptr<ShaderProgram>
    CreateShaderProgram(const std::shared_ptr<VertexShader>& vertexShader,
                        const std::shared_ptr<PixelShader>& pixelShader) = 0;
    virtual std::shared_ptr<ComputeShader> CreateComputeShader(const void* source, uint64_t size,
                                                               const ShaderDesc& desc) = 0;
};

} // namespace HalvoViewer::Engine::Render
