/*
 * Makes textures, buffers and state objects through the render backend, then unwraps them to the
 * native Direct3D 11 objects and compares their descriptions with expected values. Most tests walk
 * a table of cases, naming the current one with SCOPED_TRACE so that a failure can be traced to
 * its row. Refused requests must give a null handle, and where the log is captured, its text is
 * compared as well. File textures are written to a temporary folder, loaded and read back byte by
 * byte, while the last tests count COM references and try a backend that has no device.
 */
#include "engine/render/d3d11/D3D11Resources.h"
#include "platform/Platform.h"
#include "tests/engine/render/d3d11/D3D11TestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PeakMemory.h"

#include <fstream>
#include <functional>
#include <limits>
#include <stb_image.h>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Render::D3D11;
using HalvoViewer::Testing::LogCapture;
using D3D11FactoryTest = HalvoViewer::Testing::D3D11Test;
namespace fs = std::filesystem;

// Expected log lines are built with this conversion, so a message passes only if it spells the
// path exactly as Platform::ToNarrow does, non-ASCII names included.
std::string Narrow(const fs::path& path)
{
    return HalvoViewer::Platform::ToNarrow(path);
}

TEST_F(D3D11FactoryTest, FactoryFailuresLogOneLineAndGiveEmptyHandles)
{
    const fs::path dir = TempDir();
    // Closing at once leaves a file that exists with zero bytes. It can be opened, so its case
    // must end in the image error and not in the open error; the garbage file does the same with
    // real content.
    std::ofstream(dir / "empty.png", std::ios::binary).close();
    std::ofstream(dir / "garbage.png", std::ios::binary) << "not an image at all";
    // Neither the folder nor the file is created, so both parts of this path are missing.
    const fs::path missingNonAscii = dir / u8"Пользователь" / u8"нет.png";

    // The call is wrapped in a function so that it runs inside the loop, once the log capture is
    // in place, and not while the table is being built. Returning the common base pointer lets one
    // table hold factories of different result types.
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<Core::Object>()> make;
        std::string line;
    };
    // The number in brackets goes with the format passed in: code 2 ends in [2], and D16, D24S8
    // and RGBA8 end in [3], [4] and [1]. In the large index buffer case, 0x40000001 indices of 4
    // bytes are 2^32 + 4 bytes, which a 32-bit product would turn into a valid request for 4. The
    // lambdas capture by reference, so the paths above must outlive the table.
    const Case cases[] = {
        {"texture of depth format", [&] { return backend_->CreateTexture(TextureFormat::D16, 4, 4); },
         "D3D11Texture::Create(): Failed to create texture[3]"},
        {"render target of depth format",
         [&] { return backend_->CreateRenderTarget(TextureFormat::D24S8, 4, 4); },
         "D3D11RenderTarget::Create(): Failed to create texture[4]"},
        {"render target of code 2",
         [&] { return backend_->CreateRenderTarget(static_cast<TextureFormat>(2), 4, 4); },
         "D3D11RenderTarget::Create(): Failed to create texture[2]"},
        {"depth stencil of colour format",
         [&] { return backend_->CreateDepthStencil(TextureFormat::RGBA8, 4, 4); },
         "D3D11DepthStencil::Create(): Failed to create texture[1]"},
        {"index type 7 (zero bytes)",
         [&] { return backend_->CreateIndexBuffer(static_cast<IndexType>(7), 6, nullptr); },
         "Failed: D3D11IndexBuffer::Create() Failed to create Buffer."},
        // 65536 x 65537 is 2^32 + 65536: a 32-bit product would wrap to a 64 KiB buffer.
        {"vertex buffer past 32 bits",
         [&] {
             return backend_->CreateVertexBuffer(65536, 65537, VertexBufferAccess::ComputeReadWrite, nullptr);
         },
         "D3D11VertexBuffer::Create(): Failed to create Buffer"},
        {"index buffer past 32 bits",
         [&] { return backend_->CreateIndexBuffer(IndexType::UInt32, 0x40000001u, nullptr); },
         "Failed: D3D11IndexBuffer::Create() Failed to create Buffer."},
        {"missing file", [&] { return backend_->CreateTextureFromFile(dir / "missing.png"); },
         "D3D11Texture::CreateFromFileTexture(): Failed to open file.[" + Narrow(dir / "missing.png") + "]"},
        {"missing file of a non-ASCII name", [&] { return backend_->CreateTextureFromFile(missingNonAscii); },
         "D3D11Texture::CreateFromFileTexture(): Failed to open file.[" + Narrow(missingNonAscii) + "]"},
        {"directory", [&] { return backend_->CreateTextureFromFile(dir); },
         "D3D11Texture::CreateFromFileTexture(): Failed to open file.[" + Narrow(dir) + "]"},
        {"zero bytes", [&] { return backend_->CreateTextureFromFile(dir / "empty.png"); },
         "D3D11Texture::CreateFromFileTexture(): Failed to load image.[" + Narrow(dir / "empty.png") + "]"},
        {"not an image", [&] { return backend_->CreateTextureFromFile(dir / "garbage.png"); },
         "D3D11Texture::CreateFromFileTexture(): Failed to load image.[" + Narrow(dir / "garbage.png") + "]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the lines of earlier cases out of the comparison.
        LogCapture log;
        EXPECT_EQ(c.make(), nullptr);
        // Comparing with a one-element vector fails on a missing line and on an extra one as well
        // as on different text.
        EXPECT_EQ(log.Texts(4), std::vector<std::string>{c.line});
    }
}

// A file larger than the image decoder takes is refused by its size alone, before it is read: the
// process's peak memory stays where it was, which reading the file's two gigabytes would raise.
TEST_F(D3D11FactoryTest, AFileTooLargeToDecodeIsRefusedUnread)
{
    const fs::path file = TempDir() / "huge.png";
    // The size is 2147483648 bytes, one more than an int can hold, and stb_image takes its length
    // as an int. Widening to 64 bits before adding 1 avoids signed overflow.
    ASSERT_TRUE(HalvoViewer::Testing::MakeHollowFile(file, uint64_t(std::numeric_limits<int>::max()) + 1));
    // Taken after the file has been made, so that memory used in making it is not counted against
    // the load.
    const size_t before = HalvoViewer::Testing::PeakMemoryBytes();
    LogCapture log;
    EXPECT_EQ(backend_->CreateTextureFromFile(file), nullptr);
    EXPECT_EQ(log.Texts(4), std::vector<std::string>{"D3D11Texture::CreateFromFileTexture(): Failed to load image.[" +
                                                     Narrow(file) + "]"});
    // The limit is 256 MiB: wide enough for incidental allocations, yet an eighth of what holding
    // the whole file would add.
    EXPECT_LT(HalvoViewer::Testing::PeakMemoryBytes() - before, size_t(256) << 20);
}

TEST_F(D3D11FactoryTest, TexturesAndTargetsHaveTheNativeFormatsAndViews)
{
    // This capture spans the whole test, so the check at the end covers the colour and the depth
    // objects together.
    LogCapture log;
    auto texture = backend_->CreateTexture(TextureFormat::RGBA8, 64, 32);
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 1920, 1080);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetFormat(), TextureFormat::RGBA8);
    EXPECT_EQ(target->GetWidth(), 1920u);
    EXPECT_EQ(target->GetHeight(), 1080u);
    EXPECT_TRUE(target->GetTexture()->IsColor());
    EXPECT_FALSE(target->GetTexture()->IsDepth());

    // The pointers are borrowed. The shared handles above own the textures and stay alive until
    // the test ends.
    struct ColourCase
    {
        Texture* texture;
        UINT width, height;
    };
    for (const ColourCase& c :
         {ColourCase{texture.get(), 64, 32}, ColourCase{target->GetTexture(), 1920, 1080}})
    {
        SCOPED_TRACE(c.width);
        auto* native = Core::Cast<D3D11Texture>(c.texture);
        ASSERT_NE(native, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        native->GetNativeTexture()->GetDesc(&desc);
        EXPECT_EQ(desc.Width, c.width);
        EXPECT_EQ(desc.Height, c.height);
        EXPECT_EQ(desc.MipLevels, 1u);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        // A plain colour texture carries the render target flag too, just like the texture inside
        // a render target. The comparison is for equality, so an added flag fails as surely as a
        // lost one.
        EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET));
        EXPECT_EQ(desc.MiscFlags, 0u);
        ASSERT_NE(native->GetShaderResourceView(), nullptr);
    }
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    // The view's format must be spelled out as the texture's own, with no sRGB variant that would
    // convert colours on write.
    Core::Cast<D3D11RenderTarget>(target.get())->GetView()->GetDesc(&viewDesc);
    EXPECT_EQ(viewDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(viewDesc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2D);

    struct DepthCase
    {
        TextureFormat format;
        DXGI_FORMAT native;
    };
    for (const DepthCase& c : {DepthCase{TextureFormat::D16, DXGI_FORMAT_D16_UNORM},
                               DepthCase{TextureFormat::D24S8, DXGI_FORMAT_D24_UNORM_S8_UINT}})
    {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto depth = backend_->CreateDepthStencil(c.format, 32, 16);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->GetFormat(), c.format);
        EXPECT_EQ(depth->GetWidth(), 32u);
        EXPECT_EQ(depth->GetHeight(), 16u);
        EXPECT_TRUE(depth->GetTexture()->IsDepth());
        auto* native = Core::Cast<D3D11Texture>(depth->GetTexture());
        ASSERT_NE(native, nullptr);
        // The texture is bound for depth only, and Direct3D allows a shader resource view only on
        // a resource created with the shader resource flag. Code that samples textures has to
        // expect null here.
        EXPECT_EQ(native->GetShaderResourceView(), nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        native->GetNativeTexture()->GetDesc(&desc);
        // The native format is the typed depth format itself, not a typeless one, so texture and
        // view agree.
        EXPECT_EQ(desc.Format, c.native);
        EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_DEPTH_STENCIL));
        D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
        Core::Cast<D3D11DepthStencil>(depth.get())->GetView()->GetDesc(&dsv);
        EXPECT_EQ(dsv.Format, c.native);
        EXPECT_EQ(dsv.ViewDimension, D3D11_DSV_DIMENSION_TEXTURE2D);
    }
    EXPECT_TRUE(log.Texts(4).empty());
}

TEST_F(D3D11FactoryTest, VertexBuffersHaveRawViewsOnlyForTheAccessThatAsksForThem)
{
    // The two booleans say which views must exist: readable stands for the shader resource view,
    // writable for the unordered access view.
    struct Case
    {
        VertexBufferAccess access;
        UINT bindFlags;
        UINT miscFlags;
        bool readable, writable;
    };
    const UINT raw = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    // Each step of access adds a bind flag, and the raw view flag comes with the first one that
    // shaders can read. The last row passes an unknown access code, which must act like VertexOnly
    // instead of failing.
    const Case cases[] = {
        {VertexBufferAccess::VertexOnly, D3D11_BIND_VERTEX_BUFFER, 0, false, false},
        {VertexBufferAccess::ComputeRead, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, raw, true,
         false},
        {VertexBufferAccess::ComputeReadWrite,
         D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, raw, true,
         true},
        {static_cast<VertexBufferAccess>(5), D3D11_BIND_VERTEX_BUFFER, 0, false, false},
    };
    // Sixteen floats are 64 bytes, exactly the 4 vertices of 16 bytes requested below, so creation
    // reads the whole array and nothing past it.
    const float data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.access));
        auto buffer = backend_->CreateVertexBuffer(16, 4, c.access, data);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetStride(), 16u);
        EXPECT_EQ(buffer->GetCount(), 4u);
        EXPECT_EQ(buffer->GetSize(), 64u);
        auto* native = Core::Cast<D3D11VertexBuffer>(buffer.get());
        D3D11_BUFFER_DESC desc{};
        native->GetNativeBuffer()->GetDesc(&desc);
        EXPECT_EQ(desc.ByteWidth, 64u);
        EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
        EXPECT_EQ(desc.BindFlags, c.bindFlags);
        EXPECT_EQ(desc.MiscFlags, c.miscFlags);

        // Fatal on purpose: the blocks below dereference these views whenever the case says they
        // exist.
        ASSERT_EQ(native->GetShaderResourceView() != nullptr, c.readable);
        ASSERT_EQ(native->GetUnorderedAccessView() != nullptr, c.writable);
        if (c.readable)
        {
            D3D11_SHADER_RESOURCE_VIEW_DESC view{};
            native->GetShaderResourceView()->GetDesc(&view);
            EXPECT_EQ(view.Format, DXGI_FORMAT_R32_TYPELESS);
            EXPECT_EQ(view.ViewDimension, D3D11_SRV_DIMENSION_BUFFEREX);
            // A raw view counts 32-bit words, not vertices: 64 bytes / 4 = 16 elements. Raw access
            // also needs the R32_TYPELESS format, and its flag exists only in the BUFFEREX form of
            // a shader resource view.
            EXPECT_EQ(view.BufferEx.NumElements, 16u);
            EXPECT_EQ(view.BufferEx.Flags, UINT(D3D11_BUFFEREX_SRV_FLAG_RAW));
        }
        if (c.writable)
        {
            D3D11_UNORDERED_ACCESS_VIEW_DESC view{};
            native->GetUnorderedAccessView()->GetDesc(&view);
            EXPECT_EQ(view.Format, DXGI_FORMAT_R32_TYPELESS);
            EXPECT_EQ(view.ViewDimension, D3D11_UAV_DIMENSION_BUFFER);
            // The same 16 words as in the read view, so a compute shader can write every byte that
            // it can read.
            EXPECT_EQ(view.Buffer.NumElements, 16u);
            EXPECT_EQ(view.Buffer.Flags, UINT(D3D11_BUFFER_UAV_FLAG_RAW));
        }
    }
}

TEST_F(D3D11FactoryTest, IndexAndConstantBuffersHaveTheirSizesAndBindings)
{
    // The native pointer is borrowed from the wrapper; holding the shared handle beside it keeps
    // the buffer alive as long as the case.
    struct Case
    {
        std::shared_ptr<Core::Object> object;
        ID3D11Buffer* buffer;
        UINT byteWidth;
        UINT bindFlags;
    };
    // Six indices take 6, 12 and 24 bytes at 1, 2 and 4 bytes each. Null data is accepted and
    // creates a buffer without initial contents.
    auto bytes8 = backend_->CreateIndexBuffer(IndexType::UInt8, 6, nullptr);
    auto bytes16 = backend_->CreateIndexBuffer(IndexType::UInt16, 6, nullptr);
    auto bytes32 = backend_->CreateIndexBuffer(IndexType::UInt32, 6, nullptr);
    auto constants = backend_->CreateConstantBuffer(48, nullptr);
    // Must come before the table, whose initializers call through all four handles.
    ASSERT_TRUE(bytes8 && bytes16 && bytes32 && constants);
    EXPECT_EQ(bytes16->GetSize(), 12u);
    EXPECT_EQ(bytes32->GetSize(), 24u);
    EXPECT_EQ(bytes32->GetCount(), 6u);
    EXPECT_EQ(bytes32->GetIndexType(), IndexType::UInt32);
    EXPECT_EQ(constants->GetSize(), 48u);
    const Case cases[] = {
        {bytes8, Core::Cast<D3D11IndexBuffer>(bytes8.get())->GetNativeBuffer(), 6, D3D11_BIND_INDEX_BUFFER},
        {bytes16, Core::Cast<D3D11IndexBuffer>(bytes16.get())->GetNativeBuffer(), 12,
         D3D11_BIND_INDEX_BUFFER},
        {bytes32, Core::Cast<D3D11IndexBuffer>(bytes32.get())->GetNativeBuffer(), 24,
         D3D11_BIND_INDEX_BUFFER},
        {constants, Core::Cast<D3D11ConstantBuffer>(constants.get())->GetNativeBuffer(), 48,
         D3D11_BIND_CONSTANT_BUFFER},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.byteWidth);
        D3D11_BUFFER_DESC desc{};
        c.buffer->GetDesc(&desc);
        EXPECT_EQ(desc.ByteWidth, c.byteWidth);
        EXPECT_EQ(desc.BindFlags, c.bindFlags);
        // Default usage without CPU access means that such a buffer can't be mapped; its contents
        // have to change through UpdateSubresource or a GPU copy.
        EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
        EXPECT_EQ(desc.CPUAccessFlags, 0u);
    }
}

TEST_F(D3D11FactoryTest, StateCodesMapToTheNativeValues)
{
    // Holds the backend's description beside the native filter and the three address modes it must
    // turn into.
    struct SamplerCase
    {
        SamplerDesc desc;
        D3D11_FILTER filter;
        D3D11_TEXTURE_ADDRESS_MODE u, v, w;
    };
    // In the numbered rows, 1 makes the mip filter linear, 2 the magnifying filter and 4 the
    // minifying one, so 5 = 4 + 1 gives linear minification and mips with point magnification.
    // Direct3D numbers its filters differently, so a code can't simply be cast. The first rows use
    // different modes for U, V and W, which exposes swapped axes.
    const SamplerCase samplers[] = {
        {{SamplerFilter::Point, AddressMode::Wrap, AddressMode::Mirror, AddressMode::Clamp},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_MIRROR,
         D3D11_TEXTURE_ADDRESS_CLAMP},
        {{static_cast<SamplerFilter>(1), AddressMode::Border, AddressMode::Clamp, AddressMode::Wrap},
         D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR,
         D3D11_TEXTURE_ADDRESS_BORDER,
         D3D11_TEXTURE_ADDRESS_CLAMP,
         D3D11_TEXTURE_ADDRESS_WRAP},
        {{static_cast<SamplerFilter>(2), AddressMode::Clamp, AddressMode::Clamp, AddressMode::Clamp},
         D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
         D3D11_TEXTURE_ADDRESS_CLAMP,
         D3D11_TEXTURE_ADDRESS_CLAMP,
         D3D11_TEXTURE_ADDRESS_CLAMP},
        {{static_cast<SamplerFilter>(3), AddressMode::Wrap, AddressMode::Wrap, AddressMode::Wrap},
         D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP},
        {{static_cast<SamplerFilter>(5), AddressMode::Wrap, AddressMode::Wrap, AddressMode::Wrap},
         D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP},
        {{static_cast<SamplerFilter>(6), AddressMode::Wrap, AddressMode::Wrap, AddressMode::Wrap},
         D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP},
        {{static_cast<SamplerFilter>(4), AddressMode::Mirror, AddressMode::Wrap, AddressMode::Border},
         D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT,
         D3D11_TEXTURE_ADDRESS_MIRROR,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_BORDER},
        {{SamplerFilter::Linear, AddressMode::Wrap, AddressMode::Wrap, AddressMode::Wrap},
         D3D11_FILTER_MIN_MAG_MIP_LINEAR,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_WRAP},
        // An unknown filter code samples by point.
        {{static_cast<SamplerFilter>(9), AddressMode::Clamp, AddressMode::Clamp, AddressMode::Clamp},
         D3D11_FILTER_MIN_MAG_MIP_POINT,
         D3D11_TEXTURE_ADDRESS_CLAMP,
         D3D11_TEXTURE_ADDRESS_CLAMP,
         D3D11_TEXTURE_ADDRESS_CLAMP},
    };
    for (const SamplerCase& c : samplers)
    {
        SCOPED_TRACE(static_cast<int>(c.desc.filter));
        auto sampler = backend_->CreateSamplerState(c.desc);
        ASSERT_NE(sampler, nullptr);
        D3D11_SAMPLER_DESC native{};
        Core::Cast<D3D11SamplerState>(sampler.get())->GetNativeState()->GetDesc(&native);
        EXPECT_EQ(native.Filter, c.filter);
        EXPECT_EQ(native.AddressU, c.u);
        EXPECT_EQ(native.AddressV, c.v);
        EXPECT_EQ(native.AddressW, c.w);
        // Sampling always reads the most detailed level.
        EXPECT_EQ(native.MinLOD, std::numeric_limits<float>::lowest());
        // With both limits at the lowest float, any computed level is clamped below zero and then
        // lands on level 0, even if the texture has more levels.
        EXPECT_EQ(native.MaxLOD, std::numeric_limits<float>::lowest());
    }

    // The three numbers in each description are fill, cull and winding. Fill 0 is wireframe and 1
    // solid; cull 0, 1 and 2 are none, front and back; a winding of 1 makes counter-clockwise
    // triangles face front. None of the fill and cull codes equals its native value.
    struct RasterizerCase
    {
        RasterizerDesc desc;
        D3D11_FILL_MODE fill;
        D3D11_CULL_MODE cull;
        BOOL counterClockwise;
    };
    for (const RasterizerCase& c : {RasterizerCase{{0, 0, 1}, D3D11_FILL_WIREFRAME, D3D11_CULL_NONE, TRUE},
                                    RasterizerCase{{1, 1, 0}, D3D11_FILL_SOLID, D3D11_CULL_FRONT, FALSE},
                                    RasterizerCase{{1, 2, 1}, D3D11_FILL_SOLID, D3D11_CULL_BACK, TRUE}})
    {
        SCOPED_TRACE(int(c.desc.cullMode));
        auto state = backend_->CreateRasterizerState(c.desc);
        ASSERT_NE(state, nullptr);
        D3D11_RASTERIZER_DESC native{};
        Core::Cast<D3D11RasterizerState>(state.get())->GetNativeState()->GetDesc(&native);
        EXPECT_EQ(native.FillMode, c.fill);
        EXPECT_EQ(native.CullMode, c.cull);
        EXPECT_EQ(native.FrontCounterClockwise, c.counterClockwise);
        // This differs from Direct3D's default of TRUE: geometry beyond the near or far plane is
        // not clipped there, and its depth is clamped to the viewport's range.
        EXPECT_EQ(native.DepthClipEnable, FALSE);
    }

    // Pairs a description, given as enable flag and comparison, with the native comparison
    // expected from it.
    struct DepthCase
    {
        DepthStencilDesc desc;
        D3D11_COMPARISON_FUNC func;
    };
    // With the test off the device keeps its own default comparison, so the off case uses that one.
    for (const DepthCase& c : {DepthCase{{1, ComparisonFunc::Never}, D3D11_COMPARISON_NEVER},
                               DepthCase{{0, ComparisonFunc::Less}, D3D11_COMPARISON_LESS},
                               DepthCase{{1, ComparisonFunc::Always}, D3D11_COMPARISON_ALWAYS},
                               DepthCase{{1, ComparisonFunc::GreaterEqual}, D3D11_COMPARISON_GREATER_EQUAL}})
    {
        SCOPED_TRACE(int(c.desc.depthFunc));
        auto state = backend_->CreateDepthStencilState(c.desc);
        ASSERT_NE(state, nullptr);
        D3D11_DEPTH_STENCIL_DESC native{};
        Core::Cast<D3D11DepthStencilState>(state.get())->GetNativeState()->GetDesc(&native);
        EXPECT_EQ(native.DepthEnable, c.desc.depthEnable != 0 ? TRUE : FALSE);
        EXPECT_EQ(native.DepthFunc, c.func);
        // The write mask is full in the disabled case too, and the stencil test stays off in each
        // case, though D24S8 targets have stencil bits.
        EXPECT_EQ(native.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
        EXPECT_EQ(native.StencilEnable, FALSE);
    }

    // The program's alpha blend: source alpha, inverse source alpha, add.
    BlendDesc blend{};
    blend.renderTarget[0] = {1,
                             BlendFactor::SrcAlpha,
                             BlendFactor::InvSrcAlpha,
                             BlendOp::Add,
                             BlendFactor::One,
                             BlendFactor::InvDestColor,
                             BlendOp::Max};
    auto state = backend_->CreateBlendState(&blend);
    ASSERT_NE(state, nullptr);
    D3D11_BLEND_DESC native{};
    Core::Cast<D3D11BlendState>(state.get())->GetNativeState()->GetDesc(&native);
    // With independent blending off, Direct3D applies entry 0 to all render targets, so this is
    // the only entry that needs checking.
    const D3D11_RENDER_TARGET_BLEND_DESC& entry = native.RenderTarget[0];
    EXPECT_EQ(native.IndependentBlendEnable, FALSE);
    EXPECT_EQ(entry.BlendEnable, TRUE);
    EXPECT_EQ(entry.SrcBlend, D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(entry.DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(entry.BlendOp, D3D11_BLEND_OP_ADD);
    EXPECT_EQ(entry.SrcBlendAlpha, D3D11_BLEND_ONE);
    EXPECT_EQ(entry.DestBlendAlpha, D3D11_BLEND_INV_DEST_COLOR);
    EXPECT_EQ(entry.BlendOpAlpha, D3D11_BLEND_OP_MAX);
    // The backend's entry above lists seven values and none of them is a write mask; the native
    // state must still write all four channels.
    EXPECT_EQ(entry.RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);
}

// Makes one object of each class and checks the record it reports: the concrete class name, with
// the abstract interface as its parent. Code that casts through these records depends on that
// link.
TEST_F(D3D11FactoryTest, TypeRecordsNameTheClassesUnderTheirInterfaces)
{
    const float data[4] = {};
    struct Case
    {
        std::shared_ptr<Core::Object> object;
        const char* name;
        const Core::TypeRecord* parent;
    };
    // Null and empty descriptions are valid input for the state objects here, since the loop
    // requires a real object from each. The four floats are 16 bytes, enough for the largest
    // buffer in the table.
    const Case cases[] = {
        {backend_, "D3D11RenderSubsystem", RenderSubsystem::StaticType()},
        {backend_->CreateTexture(TextureFormat::RGBA8, 1, 1), "D3D11Texture", Texture::StaticType()},
        {backend_->CreateRenderTarget(TextureFormat::RGBA8, 1, 1), "D3D11RenderTarget",
         RenderTarget::StaticType()},
        {backend_->CreateDepthStencil(TextureFormat::D24S8, 1, 1), "D3D11DepthStencil",
         DepthStencil::StaticType()},
        {backend_->CreateVertexBuffer(4, 1, data), "D3D11VertexBuffer", VertexBuffer::StaticType()},
        {backend_->CreateIndexBuffer(IndexType::UInt32, 1, data), "D3D11IndexBuffer",
         IndexBuffer::StaticType()},
        {backend_->CreateConstantBuffer(16, data), "D3D11ConstantBuffer", ConstantBuffer::StaticType()},
        {backend_->CreateBlendState(nullptr), "D3D11BlendState", BlendState::StaticType()},
        {backend_->CreateRasterizerState({}), "D3D11RasterizerState", RasterizerState::StaticType()},
        {backend_->CreateDepthStencilState({}), "D3D11DepthStencilState", DepthStencilState::StaticType()},
        {backend_->CreateSamplerState({}), "D3D11SamplerState", SamplerState::StaticType()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.object, nullptr);
        EXPECT_STREQ(c.object->GetType()->GetName(), c.name);
        // Records are compared by address, so each interface must have a single record that
        // StaticType and GetParent both return.
        EXPECT_EQ(c.object->GetType()->GetParent(), c.parent);
        // The object's own name is separate from its type's name and starts out empty.
        EXPECT_EQ(c.object->GetName(), "");
    }
}

TEST_F(D3D11FactoryTest, FileTexturesKeepTheFilesRowOrder)
{
    // 2 x 3, three channels, top row first: red, green; blue, white; grey, black.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0};
    const fs::path file = TempDir() / "image.png";
    // Width 2, height 3 and 3 channels make the 18 bytes above. The loaded texture has four
    // channels, so 24 bytes are expected, with an alpha of 255 added to each pixel.
    HalvoViewer::Testing::WritePng(file, 2, 3, 3, rgb);
    const std::vector<uint8_t> expected = {255, 0,   0,   255, 0,   255, 0,   255, 0, 0, 255, 255,
                                           255, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0,   255};

    // Whatever another decoder left in stb_image's process-wide flip flag, rows stay top-down.
    for (int flag : {0, 1})
    {
        SCOPED_TRACE(flag);
        // With the flag at 1, a plain stb_image load would put the grey and black row first. Such
        // a flip fails the byte comparison, because no two rows are alike.
        stbi_set_flip_vertically_on_load(flag);
        auto texture = backend_->CreateTextureFromFile(file);
        // Reset before the first assertion, so that a failing one can't leave the process-wide
        // flag set for later tests.
        stbi_set_flip_vertically_on_load(0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetFormat(), TextureFormat::RGBA8);
        EXPECT_EQ(texture->GetWidth(), 2u);
        EXPECT_EQ(texture->GetHeight(), 3u);
        auto* native = Core::Cast<D3D11Texture>(texture.get());
        ASSERT_NE(native->GetShaderResourceView(), nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        native->GetNativeTexture()->GetDesc(&desc);
        EXPECT_EQ(desc.MipLevels, 1u);
        // The flag is present although there is only one level. Direct3D accepts it only on
        // textures bound both as shader resource and as render target, so those bind flags can't
        // be dropped on their own.
        EXPECT_EQ(desc.MiscFlags, UINT(D3D11_RESOURCE_MISC_GENERATE_MIPS));
        EXPECT_EQ(ReadTexture(native->GetNativeTexture()), expected);
    }
}

// The counterpart to the missing non-ASCII path in the failure test: here the files exist, so the
// load must succeed and log nothing.
TEST_F(D3D11FactoryTest, FileTexturesAreFoundByNamesInAnyScript)
{
    // 2 x 1: red, then blue.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 0, 255};
    // Accented Latin, Cyrillic, Japanese and Chinese don't share one legacy code page, so a loader
    // that narrows paths through such a page would miss at least one of these files. Folder and
    // file name are both non-ASCII.
    const fs::path files[] = {
        TempDir() / u8"Müller" / u8"ünïcode.png",
        TempDir() / u8"Пользователь" / u8"текстура.png",
        TempDir() / u8"モデル" / u8"纹理.png",
    };
    for (const fs::path& file : files)
    {
        SCOPED_TRACE(Narrow(file));
        // Opening a file for writing creates no folders, so they have to exist before the image is
        // written.
        fs::create_directories(file.parent_path());
        HalvoViewer::Testing::WritePng(file, 2, 1, 3, rgb);
        LogCapture log;
        auto texture = backend_->CreateTextureFromFile(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(log.Texts(4).empty());
        EXPECT_EQ(texture->GetWidth(), 2u);
        EXPECT_EQ(texture->GetHeight(), 1u);
        // Red then blue, each with alpha 255. Checking the pixels proves that this file was
        // decoded, not merely that some texture came back.
        EXPECT_EQ(ReadTexture(Core::Cast<D3D11Texture>(texture.get())->GetNativeTexture()),
                  (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    }
}

// The number of references `object` has now.
ULONG References(IUnknown* object)
{
    // COM has no call that reads the count, but Release returns what is left, so the pair reports
    // it and leaves it unchanged.
    object->AddRef();
    return object->Release();
}

TEST_F(D3D11FactoryTest, TheBackendAndWrappedTexturesHoldTheirOwnReferences)
{
    // The fixture already holds references, so only changes from these starting counts mean
    // anything.
    const ULONG deviceBefore = References(device_.Get());
    const ULONG contextBefore = References(immediate_.Get());
    {
        D3D11RenderSubsystem subsystem(device_.Get(), immediate_.Get());
        EXPECT_EQ(subsystem.GetDevice(), device_.Get());
        // One more reference each for device and context: the backend owns its share and does not
        // rely on the caller to keep them alive.
        EXPECT_EQ(References(device_.Get()), deviceBefore + 1);
        EXPECT_EQ(References(immediate_.Get()), contextBefore + 1);

        // After Finalize the backend has let go of both and makes nothing more.
        subsystem.Finalize();
        EXPECT_EQ(subsystem.GetDevice(), nullptr);
        // Finalize itself must give the references back; the object is still in scope here, so its
        // destructor can't be what released them.
        EXPECT_EQ(References(device_.Get()), deviceBefore);
        EXPECT_EQ(References(immediate_.Get()), contextBefore);
        // Creation after Finalize gives null instead of calling through a released device. The
        // file case names a file that was never written, and null is expected either way.
        EXPECT_EQ(subsystem.CreateTexture(TextureFormat::RGBA8, 4, 4), nullptr);
        EXPECT_EQ(subsystem.CreateTextureFromFile(TempDir() / "any.png"), nullptr);
        EXPECT_EQ(subsystem.CreateVertexBuffer(16, 4, nullptr), nullptr);
    }

    // The window wraps its back buffer this way: the texture keeps the native texture alive.
    const D3D11_TEXTURE2D_DESC desc = HalvoViewer::Testing::ColourTextureDesc(4, 4, D3D11_BIND_RENDER_TARGET);
    ComPtr<ID3D11Texture2D> native;
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, &native)));
    const ULONG textureBefore = References(native.Get());
    {
        auto texture = std::make_shared<D3D11Texture>(native.Get(), nullptr, TextureFormat::RGBA8, 4, 4);
        // Counted before the view below exists, so the extra reference can only be the wrapper's.
        EXPECT_EQ(References(native.Get()), textureBefore + 1);
        EXPECT_EQ(texture->GetNativeTexture(), native.Get());
        ComPtr<ID3D11RenderTargetView> view;
        ASSERT_TRUE(SUCCEEDED(device_->CreateRenderTargetView(native.Get(), nullptr, &view)));
        // The target is given no size or format of its own; the values checked next come from the
        // wrapped texture.
        D3D11RenderTarget target(texture, view.Get());
        EXPECT_EQ(target.GetWidth(), 4u);
        EXPECT_EQ(target.GetFormat(), TextureFormat::RGBA8);
        EXPECT_EQ(target.GetView(), view.Get());
    }
    // Wrapper, view and target are gone by now, so the count must be back at its start; a higher
    // one would mean a leaked reference.
    EXPECT_EQ(References(native.Get()), textureBefore);
}

// A null device is a valid constructor argument: the backend is built, and each creation call
// tried here returns null. Callers therefore have to check the handles they get, not the
// construction.
TEST_F(D3D11FactoryTest, WithoutADeviceNothingIsMade)
{
    D3D11RenderSubsystem subsystem(nullptr, nullptr);
    EXPECT_EQ(subsystem.GetDevice(), nullptr);
    EXPECT_EQ(subsystem.CreateTexture(TextureFormat::RGBA8, 4, 4), nullptr);
    EXPECT_EQ(subsystem.CreateDepthStencil(TextureFormat::D16, 4, 4), nullptr);
    EXPECT_EQ(subsystem.CreateConstantBuffer(16, nullptr), nullptr);
    EXPECT_EQ(subsystem.CreateSamplerState({}), nullptr);
}

} // namespace
