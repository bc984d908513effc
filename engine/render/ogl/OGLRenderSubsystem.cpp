/*
 * Builds the GL versions of the engine's render resources and owns the render and compute contexts
 * that use them. Factory methods make a concrete object, run its create or compile step and return
 * it as the interface type, or null when that step fails, so callers must test the result. The
 * contexts later cast the interfaces back to the GL classes to read their names. A GL context has
 * to be current before Initialize, and the contexts exist from there until Finalize or
 * destruction.
 */
#include "engine/render/ogl/OGLRenderSubsystem.h"

#include "engine/render/ogl/OGLRenderContext.h"
#include "engine/render/ogl/OGLResources.h"
#include "engine/render/ogl/OGLShaders.h"

namespace HalvoViewer::Engine::Render::OGL
{

HALVO_DEFINE_TYPE(OGLRenderSubsystem, "OGLRenderSubsystem", RenderSubsystem)

namespace
{

// Makes the object and keeps it only when its create operation succeeds; a failed object is
// released at once with whatever GL object it had made.
template <typename Concrete, typename Interface, typename... Args>
std::shared_ptr<Interface> MakeCreated(Args&&... args)
{
    auto object = std::make_shared<Concrete>();
    if (!object->Create(std::forward<Args>(args)...))
        return nullptr;
    // The shared pointer changes to the interface type here but still destroys the object as a
    // Concrete.
    return object;
}

// Counterpart of MakeCreated for shaders, whose build step is CompileShader. A shader that fails
// to compile is released on return and the caller gets null.
template <typename Concrete, typename Interface>
std::shared_ptr<Interface> MakeCompiled(const void* source, uint64_t size, const ShaderDesc& desc)
{
    auto shader = std::make_shared<Concrete>();
    if (!shader->CompileShader(source, size, desc))
        return nullptr;
    return shader;
}

} // namespace

OGLRenderSubsystem::OGLRenderSubsystem() = default;

// Also covers an owner that never called Finalize; after Finalize both pointers are empty and the
// resets do nothing. The render context decides for itself whether its GL objects may still be
// deleted.
OGLRenderSubsystem::~OGLRenderSubsystem()
{
    computeContext_.reset();
    renderContext_.reset();
}

bool OGLRenderSubsystem::Initialize(Core::Context* context)
{
    // Only tested for null here and not kept.
    if (context == nullptr)
        return false;
    renderContext_ = std::make_unique<OGLRenderContext>();
    computeContext_ = std::make_unique<OGLComputeContext>();
    // The compute context has no setup of its own, so the result speaks for the render context
    // alone. On failure both objects stay until Finalize or destruction, so callers must go by
    // this result and not by whether the getters return something.
    return renderContext_->Initialize();
}

void OGLRenderSubsystem::Finalize()
{
    renderContext_.reset();
    computeContext_.reset();
}

// The subsystem keeps ownership. The pointer is null before Initialize and after Finalize, and one
// obtained earlier dangles once Finalize has run.
RenderContext* OGLRenderSubsystem::GetRenderContext() const
{
    return renderContext_.get();
}

ComputeContext* OGLRenderSubsystem::GetComputeContext() const
{
    return computeContext_.get();
}

std::shared_ptr<Texture> OGLRenderSubsystem::CreateTexture(TextureFormat format, uint32_t width,
                                                           uint32_t height)
{
    return MakeCreated<OGLTexture, Texture>(format, width, height);
}

std::shared_ptr<Texture> OGLRenderSubsystem::CreateTextureFromFile(const std::filesystem::path& path)
{
    // Written out because MakeCreated calls Create, while loading from a file goes through
    // CreateFromFile; the rule of null on failure is the same.
    auto texture = std::make_shared<OGLTexture>();
    if (!texture->CreateFromFile(path))
        return nullptr;
    return texture;
}

std::shared_ptr<RenderTarget> OGLRenderSubsystem::CreateRenderTarget(TextureFormat format, uint32_t width,
                                                                     uint32_t height)
{
    return MakeCreated<OGLRenderTarget, RenderTarget>(format, width, height);
}

std::shared_ptr<DepthStencil> OGLRenderSubsystem::CreateDepthStencil(TextureFormat format, uint32_t width,
                                                                     uint32_t height)
{
    return MakeCreated<OGLDepthStencil, DepthStencil>(format, width, height);
}

std::shared_ptr<VertexBuffer> OGLRenderSubsystem::CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                                     VertexBufferAccess access,
                                                                     const void* data)
{
    return MakeCreated<OGLVertexBuffer, VertexBuffer>(stride, count, access, data);
}

// Shorthand for a buffer that is used as vertex input only; a buffer with another use needs the
// overload that takes the access value.
std::shared_ptr<VertexBuffer> OGLRenderSubsystem::CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                                     const void* data)
{
    return CreateVertexBuffer(stride, count, VertexBufferAccess::VertexOnly, data);
}

std::shared_ptr<IndexBuffer> OGLRenderSubsystem::CreateIndexBuffer(IndexType type, uint32_t count,
                                                                   const void* data)
{
    return MakeCreated<OGLIndexBuffer, IndexBuffer>(type, count, data);
}

std::shared_ptr<ConstantBuffer> OGLRenderSubsystem::CreateConstantBuffer(uint32_t size, const void* data)
{
    return MakeCreated<OGLConstantBuffer, ConstantBuffer>(size, data);
}

// A null description selects the default one. There is no create step that could fail, so this
// never returns null, and the same holds for the rasterizer and depth states below.
std::shared_ptr<BlendState> OGLRenderSubsystem::CreateBlendState(const BlendDesc* desc)
{
    return std::make_shared<OGLBlendState>(desc != nullptr ? *desc : BlendDesc{});
}

std::shared_ptr<RasterizerState> OGLRenderSubsystem::CreateRasterizerState(const RasterizerDesc& desc)
{
    return std::make_shared<OGLRasterizerState>(desc);
}

std::shared_ptr<DepthStencilState> OGLRenderSubsystem::CreateDepthStencilState(const DepthStencilDesc& desc)
{
    return std::make_shared<OGLDepthStencilState>(desc);
}

// Unlike the other state objects a sampler has a create step, so the result can be null.
std::shared_ptr<SamplerState> OGLRenderSubsystem::CreateSamplerState(const SamplerDesc& desc)
{
    return MakeCreated<OGLSamplerState, SamplerState>(desc);
}

std::shared_ptr<VertexInputLayout>
OGLRenderSubsystem::CreateVertexInputLayout(ShaderProgram* program, uint32_t count,
                                            const VertexInputElement* elements)
{
    // Checked before the layout is built because Create receives the program only through its
    // interface; a program that is not a GL one gives null.
    if (Core::Cast<OGLShaderProgram>(program) == nullptr)
        return nullptr;
    return MakeCreated<OGLVertexInputLayout, VertexInputLayout>(program, count, elements);
}

std::shared_ptr<VertexShader> OGLRenderSubsystem::CreateVertexShader(const void* source, uint64_t size,
                                                                     const ShaderDesc& desc)
{
    return MakeCompiled<OGLVertexShader, VertexShader>(source, size, desc);
}

std::shared_ptr<PixelShader> OGLRenderSubsystem::CreatePixelShader(const void* source, uint64_t size,
                                                                   const ShaderDesc& desc)
{
    return MakeCompiled<OGLPixelShader, PixelShader>(source, size, desc);
}

// Links one vertex and one pixel shader. Both must be GL shaders, since Create takes the concrete
// types, and a failed cast on either side returns null before a program object is made.
std::shared_ptr<ShaderProgram>
OGLRenderSubsystem::CreateShaderProgram(const std::shared_ptr<VertexShader>& vertexShader,
                                        const std::shared_ptr<PixelShader>& pixelShader)
{
    const auto* vertex = Core::Cast<OGLVertexShader>(vertexShader.get());
    const auto* pixel = Core::Cast<OGLPixelShader>(pixelShader.get());
    if (vertex == nullptr || pixel == nullptr)
        return nullptr;
    auto program = std::make_shared<OGLShaderProgram>();
    // The shaders are lent by reference for this call; the shared pointers themselves are not
    // handed on.
    if (!program->Create(*vertex, *pixel))
        return nullptr;
    return program;
}

// Yields a complete program by itself, with no separate link call here: the compute context reads
// the program name straight from the returned shader.
std::shared_ptr<ComputeShader> OGLRenderSubsystem::CreateComputeShader(const void* source, uint64_t size,
                                                                       const ShaderDesc& desc)
{
    return MakeCompiled<OGLComputeShader, ComputeShader>(source, size, desc);
}

} // namespace HalvoViewer::Engine::Render::OGL
