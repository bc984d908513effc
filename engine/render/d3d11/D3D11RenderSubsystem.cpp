#include "engine/render/d3d11/D3D11RenderSubsystem.h"

namespace HalvoViewer::Engine::Render::D3D11
{

HALVO_DEFINE_TYPE(D3D11RenderSubsystem, "D3D11RenderSubsystem", RenderSubsystem)

namespace
{

// Makes the object and hands it out only when its creation succeeded; a failed object is
// released at once with whatever native objects it had made.
template <typename Concrete, typename Interface, typename... Args>
std::shared_ptr<Interface> MakeCreated(ID3D11Device* device, Args&&... args)
{
    if (device == nullptr)
        return nullptr;
    auto object = std::make_shared<Concrete>();
    if (!object->Create(device, std::forward<Args>(args)...))
        return nullptr;
    return object;
}

// The same for shaders, which compile from source.
template <typename Concrete, typename Interface>
std::shared_ptr<Interface> MakeCompiled(ID3D11Device* device, const void* source, uint64_t size,
                                        const ShaderDesc& desc)
{
    if (device == nullptr)
        return nullptr;
    auto shader = std::make_shared<Concrete>();
    if (!shader->CompileShader(device, source, size, desc))
        return nullptr;
    return shader;
}

} // namespace

D3D11RenderSubsystem::D3D11RenderSubsystem(ID3D11Device* device, ID3D11DeviceContext* immediateContext)
    : device_(device), immediateContext_(immediateContext)
{
}

D3D11RenderSubsystem::~D3D11RenderSubsystem()
{
    Finalize();
}

bool D3D11RenderSubsystem::Initialize(Core::Context* context)
{
    if (context == nullptr || device_ == nullptr || immediateContext_ == nullptr)
        return false;
    renderContext_ = std::make_unique<D3D11RenderContext>(device_.Get(), immediateContext_.Get());
    computeContext_ = std::make_unique<D3D11ComputeContext>(device_.Get(), immediateContext_.Get());
    return true;
}

void D3D11RenderSubsystem::Finalize()
{
    computeContext_.reset();
    renderContext_.reset();
    immediateContext_.Reset();
    device_.Reset();
}

RenderContext* D3D11RenderSubsystem::GetRenderContext() const
{
    return renderContext_.get();
}

ComputeContext* D3D11RenderSubsystem::GetComputeContext() const
{
    return computeContext_.get();
}

std::shared_ptr<Texture> D3D11RenderSubsystem::CreateTexture(TextureFormat format, uint32_t width,
                                                             uint32_t height)
{
    return MakeCreated<D3D11Texture, Texture>(device_.Get(), format, width, height);
}

std::shared_ptr<Texture> D3D11RenderSubsystem::CreateTextureFromFile(const std::filesystem::path& path)
{
    if (device_ == nullptr || immediateContext_ == nullptr)
        return nullptr;
    auto texture = std::make_shared<D3D11Texture>();
    if (!texture->CreateFromFileTexture(device_.Get(), immediateContext_.Get(), path))
        return nullptr;
    return texture;
}

std::shared_ptr<RenderTarget> D3D11RenderSubsystem::CreateRenderTarget(TextureFormat format, uint32_t width,
                                                                       uint32_t height)
{
    return MakeCreated<D3D11RenderTarget, RenderTarget>(device_.Get(), format, width, height);
}

std::shared_ptr<DepthStencil> D3D11RenderSubsystem::CreateDepthStencil(TextureFormat format, uint32_t width,
                                                                       uint32_t height)
{
    return MakeCreated<D3D11DepthStencil, DepthStencil>(device_.Get(), format, width, height);
}

std::shared_ptr<VertexBuffer> D3D11RenderSubsystem::CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                                       VertexBufferAccess access,
                                                                       const void* data)
{
    return MakeCreated<D3D11VertexBuffer, VertexBuffer>(device_.Get(), stride, count, access, data);
}

std::shared_ptr<VertexBuffer> D3D11RenderSubsystem::CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                                       const void* data)
{
    return CreateVertexBuffer(stride, count, VertexBufferAccess::VertexOnly, data);
}

std::shared_ptr<IndexBuffer> D3D11RenderSubsystem::CreateIndexBuffer(IndexType type, uint32_t count,
                                                                     const void* data)
{
    return MakeCreated<D3D11IndexBuffer, IndexBuffer>(device_.Get(), type, count, data);
}

std::shared_ptr<ConstantBuffer> D3D11RenderSubsystem::CreateConstantBuffer(uint32_t size, const void* data)
{
    return MakeCreated<D3D11ConstantBuffer, ConstantBuffer>(device_.Get(), size, data);
}

std::shared_ptr<BlendState> D3D11RenderSubsystem::CreateBlendState(const BlendDesc* desc)
{
    return MakeCreated<D3D11BlendState, BlendState>(device_.Get(), desc != nullptr ? *desc : BlendDesc{});
}

std::shared_ptr<RasterizerState> D3D11RenderSubsystem::CreateRasterizerState(const RasterizerDesc& desc)
{
    return MakeCreated<D3D11RasterizerState, RasterizerState>(device_.Get(), desc);
}

std::shared_ptr<DepthStencilState> D3D11RenderSubsystem::CreateDepthStencilState(const DepthStencilDesc& desc)
{
    return MakeCreated<D3D11DepthStencilState, DepthStencilState>(device_.Get(), desc);
}

std::shared_ptr<SamplerState> D3D11RenderSubsystem::CreateSamplerState(const SamplerDesc& desc)
{
    return MakeCreated<D3D11SamplerState, SamplerState>(device_.Get(), desc);
}

std::shared_ptr<VertexInputLayout>
D3D11RenderSubsystem::CreateVertexInputLayout(ShaderProgram* program, uint32_t count,
                                              const VertexInputElement* elements)
{
    const auto* d3dProgram = Core::Cast<D3D11ShaderProgram>(program);
    if (device_ == nullptr || d3dProgram == nullptr || d3dProgram->GetVertexShader() == nullptr)
        return nullptr;
    auto layout = std::make_shared<D3D11VertexInputLayout>();
    if (!layout->Create(device_.Get(), *d3dProgram->GetVertexShader(), count, elements))
        return nullptr;
    return layout;
}

std::shared_ptr<VertexShader> D3D11RenderSubsystem::CreateVertexShader(const void* source, uint64_t size,
                                                                       const ShaderDesc& desc)
{
    return MakeCompiled<D3D11VertexShader, VertexShader>(device_.Get(), source, size, desc);
}

std::shared_ptr<PixelShader> D3D11RenderSubsystem::CreatePixelShader(const void* source, uint64_t size,
                                                                     const ShaderDesc& desc)
{
    return MakeCompiled<D3D11PixelShader, PixelShader>(device_.Get(), source, size, desc);
}

std::shared_ptr<ShaderProgram>
D3D11RenderSubsystem::CreateShaderProgram(const std::shared_ptr<VertexShader>& vertexShader,
                                          const std::shared_ptr<PixelShader>& pixelShader)
{
    if (!Core::Cast<D3D11VertexShader>(vertexShader.get()) ||
        !Core::Cast<D3D11PixelShader>(pixelShader.get()))
        return nullptr;
    auto program = std::make_shared<D3D11ShaderProgram>();
    program->SetVertexShader(vertexShader);
    program->SetPixelShader(pixelShader);
    return program;
}

std::shared_ptr<ComputeShader> D3D11RenderSubsystem::CreateComputeShader(const void* source, uint64_t size,
                                                                         const ShaderDesc& desc)
{
    return MakeCompiled<D3D11ComputeShader, ComputeShader>(device_.Get(), source, size, desc);
}

} // namespace HalvoViewer::Engine::Render::D3D11
