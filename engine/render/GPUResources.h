/*
 * Defines abstract classes through which backend-neutral code sees textures, targets, buffers,
 * states and shaders. Images and buffers can be asked for properties such as their size, while
 * states, layouts and shaders offer no queries of their own. HALVO_ABSTRACT_TYPE declares a record
 * for each class but leaves GetType pure, so only a subclass that answers GetType can be created.
 * Updating and binding are not part of these interfaces; PostRender does both through
 * RenderContext.
 */
#pragma once

// The resource interfaces that the render subsystem's factories hand out. Each backend has
// one concrete class per interface and binds only its own objects.

#include "engine/core/Object.h"
#include "engine/render/RenderTypes.h"

#include <cstdint>

namespace HalvoViewer::Engine::Render
{

class Texture : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    Texture() : Object("") {}

    virtual TextureFormat GetFormat() const = 0;
    virtual bool IsColor() const = 0;
    virtual bool IsDepth() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
};

class RenderTarget : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    RenderTarget() : Object("") {}

    virtual TextureFormat GetFormat() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // A plain pointer does not keep the texture alive, so a caller must not use it beyond the
    // texture's lifetime.
    virtual Texture* GetTexture() const = 0;
};

// Offers the same queries as RenderTarget but shares no base with it below Core::Object, so
// neither converts to the other.
class DepthStencil : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    DepthStencil() : Object("") {}

    virtual TextureFormat GetFormat() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual Texture* GetTexture() const = 0;
};

class VertexBuffer : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    VertexBuffer() : Object("") {}

    virtual uint64_t GetStride() const = 0;
    virtual uint64_t GetCount() const = 0;
    virtual uint64_t GetSize() const = 0;
};

class IndexBuffer : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    IndexBuffer() : Object("") {}

    virtual IndexType GetIndexType() const = 0;
    virtual uint64_t GetCount() const = 0;
    virtual uint64_t GetSize() const = 0;
};

class ConstantBuffer : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    ConstantBuffer() : Object("") {}

    virtual uint64_t GetSize() const = 0;
};

// Opaque handles that only the backend that made them can bind.
#define HALVO_OPAQUE_GPU_INTERFACE(Name)                                                                     \
    class Name : public Core::Object                                                                         \
    {                                                                                                        \
        HALVO_ABSTRACT_TYPE()                                                                                \
                                                                                                             \
    public:                                                                                                  \
        Name() : Object("") {}                                                                               \
    };

// Each line makes a distinct class with nothing beyond its record and constructor, so the compiler
// rejects, say, a SamplerState pointer where a BlendState pointer is expected.
HALVO_OPAQUE_GPU_INTERFACE(BlendState)
HALVO_OPAQUE_GPU_INTERFACE(RasterizerState)
HALVO_OPAQUE_GPU_INTERFACE(DepthStencilState)
HALVO_OPAQUE_GPU_INTERFACE(SamplerState)
HALVO_OPAQUE_GPU_INTERFACE(VertexInputLayout)
HALVO_OPAQUE_GPU_INTERFACE(VertexShader)
HALVO_OPAQUE_GPU_INTERFACE(PixelShader)
HALVO_OPAQUE_GPU_INTERFACE(ShaderProgram)
HALVO_OPAQUE_GPU_INTERFACE(ComputeShader)

#undef HALVO_OPAQUE_GPU_INTERFACE

} // namespace HalvoViewer::Engine::Render
