#include "engine/render/d3d11/D3D11Resources.h"

#include "platform/Platform.h"

#include <cstdio>
#include <limits>
#include <spdlog/spdlog.h>
#include <stb_image.h>
#include <vector>

namespace HalvoViewer::Engine::Render::D3D11
{

HALVO_DEFINE_TYPE(D3D11Texture, "D3D11Texture", Texture)
HALVO_DEFINE_TYPE(D3D11RenderTarget, "D3D11RenderTarget", RenderTarget)
HALVO_DEFINE_TYPE(D3D11DepthStencil, "D3D11DepthStencil", DepthStencil)
HALVO_DEFINE_TYPE(D3D11VertexBuffer, "D3D11VertexBuffer", VertexBuffer)
HALVO_DEFINE_TYPE(D3D11IndexBuffer, "D3D11IndexBuffer", IndexBuffer)
HALVO_DEFINE_TYPE(D3D11ConstantBuffer, "D3D11ConstantBuffer", ConstantBuffer)
HALVO_DEFINE_TYPE(D3D11BlendState, "D3D11BlendState", BlendState)
HALVO_DEFINE_TYPE(D3D11RasterizerState, "D3D11RasterizerState", RasterizerState)
HALVO_DEFINE_TYPE(D3D11DepthStencilState, "D3D11DepthStencilState", DepthStencilState)
HALVO_DEFINE_TYPE(D3D11SamplerState, "D3D11SamplerState", SamplerState)

namespace
{

// The description of a single-level 2D texture in default usage.
D3D11_TEXTURE2D_DESC TextureDesc(uint32_t width, uint32_t height, DXGI_FORMAT format, UINT bindFlags)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    return desc;
}

// A colour texture that shaders read and that can be drawn into.
D3D11_TEXTURE2D_DESC ColourTextureDesc(uint32_t width, uint32_t height)
{
    return TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM,
                       D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
}

// A buffer of `byteWidth` bytes in default usage, filled from `data` when it is not null.
HRESULT CreateDefaultBuffer(ID3D11Device* device, uint64_t byteWidth, UINT bindFlags, UINT miscFlags,
                            const void* data, ID3D11Buffer** buffer)
{
    // Buffer sizes are 32-bit in the device's description; a larger product must not wrap round
    // into a small buffer that later reads and writes run past.
    if (byteWidth > std::numeric_limits<UINT>::max())
        return E_INVALIDARG;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(byteWidth);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    desc.MiscFlags = miscFlags;
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    return device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, buffer);
}

// The image decoder takes at most this many bytes (its length argument is an int).
constexpr int64_t kMaxImageFileBytes = std::numeric_limits<int>::max();

enum class FileRead
{
    Read,
    NotOpened,
    TooLarge, // refused before any of it was read
};

// Reads the whole file when it holds at most `limit` bytes. The file is opened by its wide name,
// so names outside the system's narrow code page are found too.
FileRead ReadWholeFile(const std::filesystem::path& path, int64_t limit, std::vector<unsigned char>& bytes)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        return FileRead::NotOpened;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        return FileRead::NotOpened;
    FileRead result = FileRead::NotOpened;
    if (_fseeki64(file, 0, SEEK_END) == 0)
    {
        const int64_t size = _ftelli64(file);
        if (size > limit)
            result = FileRead::TooLarge;
        else if (size >= 0 && _fseeki64(file, 0, SEEK_SET) == 0)
        {
            bytes.resize(static_cast<size_t>(size));
            if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size())
                result = FileRead::Read;
        }
    }
    std::fclose(file);
    return result;
}

bool IsDepthFormat(TextureFormat format)
{
    return format == TextureFormat::D16 || format == TextureFormat::D24S8;
}

} // namespace

D3D11Texture::D3D11Texture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, TextureFormat format,
                           uint32_t width, uint32_t height)
    : texture_(texture), view_(view), format_(format), width_(width), height_(height)
{
}

bool D3D11Texture::IsColor() const
{
    return format_ == TextureFormat::RGBA8;
}

bool D3D11Texture::IsDepth() const
{
    return IsDepthFormat(format_);
}

bool D3D11Texture::Create(ID3D11Device* device, TextureFormat format, uint32_t width, uint32_t height)
{
    if (format != TextureFormat::RGBA8)
    {
        spdlog::error("D3D11Texture::Create(): Failed to create texture[{}]", static_cast<int32_t>(format));
        return false;
    }
    const D3D11_TEXTURE2D_DESC desc = ColourTextureDesc(width, height);
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture_)))
    {
        spdlog::error("D3D11Texture::Create(): Failed to create Texture2D.");
        return false;
    }
    if (FAILED(device->CreateShaderResourceView(texture_.Get(), nullptr, &view_)))
    {
        spdlog::error("D3D11Texture::Create(): Failed to create Shader Resource View.");
        return false;
    }
    format_ = TextureFormat::RGBA8;
    width_ = width;
    height_ = height;
    return true;
}

bool D3D11Texture::CreateFromFileTexture(ID3D11Device* device, ID3D11DeviceContext* context,
                                         const std::filesystem::path& path)
{
    // The narrow form is only for the log lines; characters outside the code page show there
    // as the conversion renders them.
    const std::string narrowPath = Platform::ToNarrow(path);

    // A file too large for the decoder is refused by its size alone, before it is read.
    std::vector<unsigned char> bytes;
    const FileRead read = ReadWholeFile(path, kMaxImageFileBytes, bytes);
    if (read == FileRead::NotOpened)
    {
        spdlog::error("D3D11Texture::CreateFromFileTexture(): Failed to open file.[{}]", narrowPath);
        return false;
    }

    // Rows stay in the file's top-down order, which is this API's texture order. The flip flag
    // is process-wide: it is put off here whatever another decoder left in it.
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = nullptr;
    stbi_set_flip_vertically_on_load(0);
    const int byteCount = static_cast<int>(bytes.size());
    if (read == FileRead::Read && !bytes.empty() &&
        stbi_info_from_memory(bytes.data(), byteCount, &width, &height, &channels) != 0)
        pixels = stbi_load_from_memory(bytes.data(), byteCount, &width, &height, &channels, 4);
    if (pixels == nullptr)
    {
        spdlog::error("D3D11Texture::CreateFromFileTexture(): Failed to load image.[{}]", narrowPath);
        return false;
    }

    D3D11_TEXTURE2D_DESC desc =
        ColourTextureDesc(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    const D3D11_SUBRESOURCE_DATA initial{pixels, static_cast<UINT>(width) * 4, 0};
    const HRESULT created = device->CreateTexture2D(&desc, &initial, &texture_);
    stbi_image_free(pixels);
    if (FAILED(created))
    {
        spdlog::error("D3D11Texture::CreateFromFileTexture(): Failed to create Texture2D.[{}]", narrowPath);
        return false;
    }
    if (FAILED(device->CreateShaderResourceView(texture_.Get(), nullptr, &view_)))
    {
        spdlog::error("D3D11Texture::CreateFromFileTexture(): Failed to create Shader Resource View.[{}]",
                      narrowPath);
        return false;
    }
    context->GenerateMips(view_.Get());

    format_ = TextureFormat::RGBA8;
    width_ = static_cast<uint32_t>(width);
    height_ = static_cast<uint32_t>(height);
    return true;
}

D3D11RenderTarget::D3D11RenderTarget(std::shared_ptr<Texture> texture, ID3D11RenderTargetView* view)
    : texture_(std::move(texture)), view_(view)
{
}

bool D3D11RenderTarget::Create(ID3D11Device* device, TextureFormat format, uint32_t width, uint32_t height)
{
    if (format != TextureFormat::RGBA8)
    {
        spdlog::error("D3D11RenderTarget::Create(): Failed to create texture[{}]",
                      static_cast<int32_t>(format));
        return false;
    }
    const D3D11_TEXTURE2D_DESC desc = ColourTextureDesc(width, height);
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture)))
    {
        spdlog::error("D3D11RenderTarget::Create(): Failed to create Texture2D.");
        return false;
    }
    ComPtr<ID3D11ShaderResourceView> shaderView;
    if (FAILED(device->CreateShaderResourceView(texture.Get(), nullptr, &shaderView)))
    {
        spdlog::error("D3D11RenderTarget::Create(): Failed to create Shader Resource View.");
        return false;
    }
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MipSlice = 0;
    if (FAILED(device->CreateRenderTargetView(texture.Get(), &viewDesc, &view_)))
    {
        spdlog::error("D3D11RenderTarget::Create(): Failed to create RenderTargetView.");
        return false;
    }
    texture_ =
        std::make_shared<D3D11Texture>(texture.Get(), shaderView.Get(), TextureFormat::RGBA8, width, height);
    return true;
}

TextureFormat D3D11RenderTarget::GetFormat() const
{
    return texture_ != nullptr ? texture_->GetFormat() : TextureFormat{};
}

uint32_t D3D11RenderTarget::GetWidth() const
{
    return texture_ != nullptr ? texture_->GetWidth() : 0;
}

uint32_t D3D11RenderTarget::GetHeight() const
{
    return texture_ != nullptr ? texture_->GetHeight() : 0;
}

D3D11DepthStencil::D3D11DepthStencil(std::shared_ptr<Texture> texture, ID3D11DepthStencilView* view)
    : texture_(std::move(texture)), view_(view)
{
}

bool D3D11DepthStencil::Create(ID3D11Device* device, TextureFormat format, uint32_t width, uint32_t height)
{
    DXGI_FORMAT nativeFormat = DXGI_FORMAT_UNKNOWN;
    switch (format)
    {
    case TextureFormat::D16:
        nativeFormat = DXGI_FORMAT_D16_UNORM;
        break;
    case TextureFormat::D24S8:
        nativeFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
        break;
    default:
        spdlog::error("D3D11DepthStencil::Create(): Failed to create texture[{}]",
                      static_cast<int32_t>(format));
        return false;
    }

    const D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, nativeFormat, D3D11_BIND_DEPTH_STENCIL);
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture)))
    {
        spdlog::error("D3D11DepthStencil::Create(): Failed to create Texture2D.");
        return false;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    viewDesc.Format = nativeFormat;
    viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    viewDesc.Flags = 0;
    viewDesc.Texture2D.MipSlice = 0;
    if (FAILED(device->CreateDepthStencilView(texture.Get(), &viewDesc, &view_)))
    {
        spdlog::error("D3D11DepthStencil::Create(): Failed to create DepthStencilView.");
        return false;
    }
    texture_ = std::make_shared<D3D11Texture>(texture.Get(), nullptr, format, width, height);
    return true;
}

TextureFormat D3D11DepthStencil::GetFormat() const
{
    return texture_ != nullptr ? texture_->GetFormat() : TextureFormat{};
}

uint32_t D3D11DepthStencil::GetWidth() const
{
    return texture_ != nullptr ? texture_->GetWidth() : 0;
}

uint32_t D3D11DepthStencil::GetHeight() const
{
    return texture_ != nullptr ? texture_->GetHeight() : 0;
}

bool D3D11VertexBuffer::Create(ID3D11Device* device, uint32_t stride, uint32_t count,
                               VertexBufferAccess access, const void* data)
{
    const bool readable =
        access == VertexBufferAccess::ComputeRead || access == VertexBufferAccess::ComputeReadWrite;
    const bool writable = access == VertexBufferAccess::ComputeReadWrite;
    UINT bindFlags = D3D11_BIND_VERTEX_BUFFER;
    if (readable)
        bindFlags |= D3D11_BIND_SHADER_RESOURCE;
    if (writable)
        bindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    const UINT miscFlags = readable ? D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS : 0;

    const uint64_t byteWidth = static_cast<uint64_t>(stride) * count;
    if (FAILED(CreateDefaultBuffer(device, byteWidth, bindFlags, miscFlags, data, &buffer_)))
    {
        spdlog::error("D3D11VertexBuffer::Create(): Failed to create Buffer");
        return false;
    }
    stride_ = stride;
    count_ = count;

    const UINT words = static_cast<UINT>(byteWidth / 4);
    if (readable)
    {
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
        viewDesc.Format = DXGI_FORMAT_R32_TYPELESS;
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
        viewDesc.BufferEx.FirstElement = 0;
        viewDesc.BufferEx.NumElements = words;
        viewDesc.BufferEx.Flags = D3D11_BUFFEREX_SRV_FLAG_RAW;
        if (FAILED(device->CreateShaderResourceView(buffer_.Get(), &viewDesc, &shaderResourceView_)))
        {
            spdlog::error("D3D11VertexBuffer::Create(): Failed to create ShaderResourceView");
            return false;
        }
    }
    if (writable)
    {
        D3D11_UNORDERED_ACCESS_VIEW_DESC viewDesc{};
        viewDesc.Format = DXGI_FORMAT_R32_TYPELESS;
        viewDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        viewDesc.Buffer.FirstElement = 0;
        viewDesc.Buffer.NumElements = words;
        viewDesc.Buffer.Flags = D3D11_BUFFER_UAV_FLAG_RAW;
        if (FAILED(device->CreateUnorderedAccessView(buffer_.Get(), &viewDesc, &unorderedAccessView_)))
        {
            spdlog::error("D3D11VertexBuffer::Create(): Failed to create UnorderedAccessView");
            return false;
        }
    }
    return true;
}

bool D3D11IndexBuffer::Create(ID3D11Device* device, IndexType type, uint32_t count, const void* data)
{
    const uint64_t byteWidth = static_cast<uint64_t>(count) * GetIndexSize(type);
    if (FAILED(CreateDefaultBuffer(device, byteWidth, D3D11_BIND_INDEX_BUFFER, 0, data, &buffer_)))
    {
        spdlog::error("Failed: D3D11IndexBuffer::Create() Failed to create Buffer.");
        return false;
    }
    type_ = type;
    count_ = count;
    return true;
}

bool D3D11ConstantBuffer::Create(ID3D11Device* device, uint32_t size, const void* data)
{
    if (FAILED(CreateDefaultBuffer(device, size, D3D11_BIND_CONSTANT_BUFFER, 0, data, &buffer_)))
    {
        spdlog::error("Failed: D3D11ConstantBuffer::Create() Failed to create Buffer.");
        return false;
    }
    size_ = size;
    return true;
}

bool D3D11BlendState::Create(ID3D11Device* device, const BlendDesc& desc)
{
    // The codes are numbered as the native values; anything outside their range becomes 0.
    auto factor = [](BlendFactor code)
    {
        const auto value = static_cast<uint8_t>(code);
        return value >= 1 && value <= 10 ? static_cast<D3D11_BLEND>(value) : static_cast<D3D11_BLEND>(0);
    };
    auto operation = [](BlendOp code)
    {
        const auto value = static_cast<uint8_t>(code);
        return value >= 1 && value <= 5 ? static_cast<D3D11_BLEND_OP>(value) : static_cast<D3D11_BLEND_OP>(0);
    };
    D3D11_BLEND_DESC native{};
    native.AlphaToCoverageEnable = FALSE;
    native.IndependentBlendEnable = FALSE;
    for (int i = 0; i < 8; ++i)
    {
        const RenderTargetBlendDesc& entry = desc.renderTarget[i];
        D3D11_RENDER_TARGET_BLEND_DESC& target = native.RenderTarget[i];
        target.BlendEnable = entry.enable != 0 ? TRUE : FALSE;
        target.SrcBlend = factor(entry.srcBlend);
        target.DestBlend = factor(entry.destBlend);
        target.BlendOp = operation(entry.blendOp);
        target.SrcBlendAlpha = factor(entry.srcBlendAlpha);
        target.DestBlendAlpha = factor(entry.destBlendAlpha);
        target.BlendOpAlpha = operation(entry.blendOpAlpha);
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    if (FAILED(device->CreateBlendState(&native, &state_)))
    {
        spdlog::error("D3D11BlendState::Create(): Failed to create BlendState.");
        return false;
    }
    return true;
}

bool D3D11RasterizerState::Create(ID3D11Device* device, const RasterizerDesc& desc)
{
    D3D11_RASTERIZER_DESC native{};
    switch (desc.fillMode)
    {
    case 0:
        native.FillMode = D3D11_FILL_WIREFRAME;
        break;
    case 1:
        native.FillMode = D3D11_FILL_SOLID;
        break;
    default:
        native.FillMode = static_cast<D3D11_FILL_MODE>(0);
        break;
    }
    switch (desc.cullMode)
    {
    case 0:
        native.CullMode = D3D11_CULL_NONE;
        break;
    case 1:
        native.CullMode = D3D11_CULL_FRONT;
        break;
    case 2:
        native.CullMode = D3D11_CULL_BACK;
        break;
    default:
        native.CullMode = static_cast<D3D11_CULL_MODE>(0);
        break;
    }
    native.FrontCounterClockwise = desc.frontCounterClockwise != 0 ? TRUE : FALSE;
    native.DepthBias = 0;
    native.DepthBiasClamp = 0.0f;
    native.SlopeScaledDepthBias = 0.0f;
    // No clipping at the near and far planes in any state made here.
    native.DepthClipEnable = FALSE;
    native.ScissorEnable = FALSE;
    native.MultisampleEnable = FALSE;
    native.AntialiasedLineEnable = FALSE;
    if (FAILED(device->CreateRasterizerState(&native, &state_)))
    {
        spdlog::error("D3D11RasterizerState::Create(): Failed to create RasterizerState.");
        return false;
    }
    return true;
}

bool D3D11DepthStencilState::Create(ID3D11Device* device, const DepthStencilDesc& desc)
{
    const auto comparison = static_cast<uint8_t>(desc.depthFunc);
    D3D11_DEPTH_STENCIL_DESC native{};
    native.DepthEnable = desc.depthEnable != 0 ? TRUE : FALSE;
    native.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    native.DepthFunc = comparison >= 1 && comparison <= 8 ? static_cast<D3D11_COMPARISON_FUNC>(comparison)
                                                          : static_cast<D3D11_COMPARISON_FUNC>(0);
    native.StencilEnable = FALSE;
    native.StencilReadMask = 0;
    native.StencilWriteMask = 0;
    if (FAILED(device->CreateDepthStencilState(&native, &state_)))
    {
        spdlog::error("D3D11DepthStencilState::Create(): Failed to create DepthStencilState.");
        return false;
    }
    return true;
}

bool D3D11SamplerState::Create(ID3D11Device* device, const SamplerDesc& desc)
{
    static constexpr D3D11_FILTER kFilters[8] = {
        D3D11_FILTER_MIN_MAG_MIP_POINT,
        D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR,
        D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
        D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR,
        D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT,
        D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
        D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
        D3D11_FILTER_MIN_MAG_MIP_LINEAR,
    };
    static constexpr D3D11_TEXTURE_ADDRESS_MODE kAddressModes[4] = {
        D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_MIRROR, D3D11_TEXTURE_ADDRESS_CLAMP,
        D3D11_TEXTURE_ADDRESS_BORDER};
    auto address = [](AddressMode mode)
    {
        const auto code = static_cast<int32_t>(mode);
        return code >= 0 && code < 4 ? kAddressModes[code] : static_cast<D3D11_TEXTURE_ADDRESS_MODE>(0);
    };
    const auto filter = static_cast<int32_t>(desc.filter);

    D3D11_SAMPLER_DESC native{};
    native.Filter = filter >= 0 && filter < 8 ? kFilters[filter] : D3D11_FILTER_MIN_MAG_MIP_POINT;
    native.AddressU = address(desc.addressU);
    native.AddressV = address(desc.addressV);
    native.AddressW = address(desc.addressW);
    native.MipLODBias = 0.0f;
    native.MaxAnisotropy = 0;
    native.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(0);
    // Both ends at the lowest finite value: sampling always reads the most detailed level.
    native.MinLOD = std::numeric_limits<float>::lowest();
    native.MaxLOD = std::numeric_limits<float>::lowest();
    if (FAILED(device->CreateSamplerState(&native, &state_)))
    {
        spdlog::error("D3D11SamplerState::Create(): Failed to create PS Diffuse Texture Sampler State.");
        return false;
    }
    return true;
}

} // namespace HalvoViewer::Engine::Render::D3D11
