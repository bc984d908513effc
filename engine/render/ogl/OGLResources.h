/*
 * Holds the GL side of each engine resource: a name, the values its getters report and the context
 * life it was made in. An object is built empty, or with name 0, and becomes usable once its
 * Create succeeds; calling Create again replaces the contents in place. Blend, rasterizer and
 * depth-stencil states differ, being plain copies of their descriptions with no GL object. Render
 * targets and depth stencils wrap an OGLTexture and forward format and size queries to it.
 */
#pragma once

// The OpenGL resource classes. Each owns its GL object and deletes it when it goes, as long as
// the context it was made in still lives.

#include "engine/render/GPUResources.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace HalvoViewer::Engine::Render::OGL
{

// Either a real RGBA8 texture or a bare record of format and size. A GL name of 0 means there is
// nothing to bind.
class OGLTexture : public Texture
{
    HALVO_TYPE()

public:
    OGLTexture() = default;
    // A record without GL texture, as a depth stencil carries it.
    OGLTexture(TextureFormat format, uint32_t width, uint32_t height);
    ~OGLTexture() override;

    bool Create(TextureFormat format, uint32_t width, uint32_t height);
    bool CreateFromFile(const std::filesystem::path& path);

    TextureFormat GetFormat() const override { return format_; }
    bool IsColor() const override;
    bool IsDepth() const override;
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }

    uint32_t GetTextureName() const { return name_; }

private:
    // Clears only the GL name; format and size keep their last values until a Create call
    // succeeds.
    void Release();

    uint32_t name_ = 0;
    TextureFormat format_{};
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    // The context life in which name_ was generated. It must change together with the name, or
    // deletion would be judged against the wrong context.
    uint64_t life_ = 0;
};

// Needs no destructor of its own, because the texture it shares does the cleanup.
class OGLRenderTarget : public RenderTarget
{
    HALVO_TYPE()

public:
    bool Create(TextureFormat format, uint32_t width, uint32_t height);

    TextureFormat GetFormat() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    Texture* GetTexture() const override { return texture_.get(); }

    uint32_t GetTextureName() const;

private:
    std::shared_ptr<OGLTexture> texture_;
};

// Pairs a renderbuffer, which holds the actual storage, with a texture record that answers the
// format and size queries.
class OGLDepthStencil : public DepthStencil
{
    HALVO_TYPE()

public:
    ~OGLDepthStencil() override;

    bool Create(TextureFormat format, uint32_t width, uint32_t height);
    void Release();

    TextureFormat GetFormat() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    // Null before Create and after Release. Otherwise it is the record, whose GL name is 0, so
    // code that attaches depth must use GetRenderbuffer.
    Texture* GetTexture() const override { return texture_.get(); }

    uint32_t GetRenderbuffer() const { return renderbuffer_; }

private:
    std::shared_ptr<OGLTexture> texture_;
    uint32_t renderbuffer_ = 0;
    uint64_t life_ = 0;
};

class OGLVertexBuffer : public VertexBuffer
{
    HALVO_TYPE()

public:
    ~OGLVertexBuffer() override;

    bool Create(uint32_t stride, uint32_t count, VertexBufferAccess access, const void* data);

    uint64_t GetStride() const override { return stride_; }
    uint64_t GetCount() const override { return count_; }
    // Both factors are stored in 64 bits, so the product cannot wrap for the 32-bit values Create
    // takes. A stride of 12 and a count of 100 give 1200 bytes.
    uint64_t GetSize() const override { return stride_ * count_; }

    uint32_t GetBufferName() const { return name_; }

private:
    uint32_t name_ = 0;
    uint64_t stride_ = 0;
    uint64_t count_ = 0;
    uint64_t life_ = 0;
};

class OGLIndexBuffer : public IndexBuffer
{
    HALVO_TYPE()

public:
    ~OGLIndexBuffer() override;

    bool Create(IndexType type, uint32_t count, const void* data);

    IndexType GetIndexType() const override { return type_; }
    uint64_t GetCount() const override { return count_; }
    // Derived from the type on each call, so it agrees with the size Create allocated.
    uint64_t GetSize() const override { return count_ * GetIndexSize(type_); }

    uint32_t GetBufferName() const { return name_; }

private:
    uint32_t name_ = 0;
    IndexType type_{};
    uint64_t count_ = 0;
    uint64_t life_ = 0;
};

class OGLConstantBuffer : public ConstantBuffer
{
    HALVO_TYPE()

public:
    ~OGLConstantBuffer() override;

    bool Create(uint32_t size, const void* data);

    uint64_t GetSize() const override { return size_; }

    uint32_t GetBufferName() const { return name_; }

private:
    uint32_t name_ = 0;
    uint64_t size_ = 0;
    uint64_t life_ = 0;
};

// Creation needs no GL context, as only the description is kept. The same goes for the next two
// state classes.
class OGLBlendState : public BlendState
{
    HALVO_TYPE()

public:
    explicit OGLBlendState(const BlendDesc& desc) : desc_(desc) {}
    const BlendDesc& GetDesc() const { return desc_; }

private:
    BlendDesc desc_;
};

class OGLRasterizerState : public RasterizerState
{
    HALVO_TYPE()

public:
    explicit OGLRasterizerState(const RasterizerDesc& desc) : desc_(desc) {}
    const RasterizerDesc& GetDesc() const { return desc_; }

private:
    RasterizerDesc desc_;
};

class OGLDepthStencilState : public DepthStencilState
{
    HALVO_TYPE()

public:
    explicit OGLDepthStencilState(const DepthStencilDesc& desc) : desc_(desc) {}
    const DepthStencilDesc& GetDesc() const { return desc_; }

private:
    DepthStencilDesc desc_;
};

// The one state class here with a GL object, so it needs the same life check as buffers and
// textures.
class OGLSamplerState : public SamplerState
{
    HALVO_TYPE()

public:
    ~OGLSamplerState() override;

    bool Create(const SamplerDesc& desc);

    uint32_t GetSamplerName() const { return name_; }

private:
    uint32_t name_ = 0;
    uint64_t life_ = 0;
};

} // namespace HalvoViewer::Engine::Render::OGL
