#include "engine/core/Context.h"
#include "engine/render/d3d11/D3D11RenderContext.h"
#include "tests/engine/render/RecordingRenderSubsystem.h"
#include "tests/engine/render/d3d11/D3D11TestSupport.h"
#include "tests/support/LogCapture.h"

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Render::D3D11;
using HalvoViewer::Testing::LogCapture;
using HalvoViewer::Testing::RecordingRenderSubsystem;

// A native object handed back by a Get call, with the reference the call added let go. The
// object itself stays alive through the resource that owns it.
template <typename T> const void* Bound(T* object)
{
    if (object != nullptr)
        object->Release();
    return object;
}

class D3D11ContextTest : public HalvoViewer::Testing::D3D11Test
{
protected:
    void SetUp() override
    {
        D3D11Test::SetUp();
        ASSERT_NE(backend_, nullptr);
        ASSERT_TRUE(backend_->Initialize(&engineContext_));
        render_ = backend_->GetRenderContext();
        compute_ = backend_->GetComputeContext();
        ASSERT_NE(render_, nullptr);
        ASSERT_NE(compute_, nullptr);
    }

    Core::Context engineContext_;
    RecordingRenderSubsystem other_;
    RenderContext* render_ = nullptr;
    ComputeContext* compute_ = nullptr;
};

TEST(D3D11ContextLifeTest, InitializeNeedsAnEngineContextAndADevice)
{
    Core::Context engineContext;
    D3D11RenderSubsystem withoutDevice(nullptr, nullptr);
    EXPECT_FALSE(withoutDevice.Initialize(&engineContext));
    EXPECT_EQ(withoutDevice.GetRenderContext(), nullptr);
    EXPECT_EQ(withoutDevice.GetComputeContext(), nullptr);
}

TEST_F(D3D11ContextTest, InitializeMakesBothContextsAndFinalizeEndsThem)
{
    EXPECT_EQ(render_->GetType(), nullptr);
    EXPECT_EQ(compute_->GetType(), nullptr);
    // Both drive the one immediate context: a target bound through the render context is what
    // the device's own context reports, and the compute context's ClearState unbinds it.
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 4, 4);
    ASSERT_NE(target, nullptr);
    render_->SetRenderTarget(target.get(), nullptr);
    ID3D11RenderTargetView* view = nullptr;
    immediate_->OMGetRenderTargets(1, &view, nullptr);
    EXPECT_EQ(Bound(view), static_cast<D3D11RenderTarget*>(target.get())->GetView());
    compute_->ClearState();
    immediate_->OMGetRenderTargets(1, &view, nullptr);
    EXPECT_EQ(Bound(view), nullptr);

    backend_->Finalize();
    EXPECT_EQ(backend_->GetRenderContext(), nullptr);
    EXPECT_EQ(backend_->GetComputeContext(), nullptr);

    D3D11RenderSubsystem withoutEngineContext(device_.Get(), immediate_.Get());
    EXPECT_FALSE(withoutEngineContext.Initialize(nullptr));
    EXPECT_EQ(withoutEngineContext.GetRenderContext(), nullptr);
}

// Each kind of binding, made with this backend's object, then with the other backend's object of
// the same kind and with null: the native slot holds the object first and nothing after either.
TEST_F(D3D11ContextTest, BindingsLandInTheirSlotsAndNullOrForeignObjectsBindNothing)
{
    const uint32_t words[16] = {};
    auto vertices = backend_->CreateVertexBuffer(16, 4, VertexBufferAccess::VertexOnly, words);
    auto indices = backend_->CreateIndexBuffer(IndexType::UInt16, 6, words);
    auto constants = backend_->CreateConstantBuffer(64, words);
    auto texture = backend_->CreateTexture(TextureFormat::RGBA8, 4, 4);
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 4, 4);
    auto depth = backend_->CreateDepthStencil(TextureFormat::D24S8, 4, 4);
    BlendDesc blendDesc{};
    auto blend = backend_->CreateBlendState(&blendDesc);
    auto rasterizer = backend_->CreateRasterizerState({});
    auto depthState = backend_->CreateDepthStencilState({});
    auto sampler = backend_->CreateSamplerState({});
    for (const auto* made : std::initializer_list<const void*>{
             vertices.get(), indices.get(), constants.get(), texture.get(), target.get(), depth.get(),
             blend.get(), rasterizer.get(), depthState.get(), sampler.get()})
        ASSERT_NE(made, nullptr);

    auto otherVertices = other_.CreateVertexBuffer(16, 4, VertexBufferAccess::VertexOnly, words);
    auto otherIndices = other_.CreateIndexBuffer(IndexType::UInt16, 6, words);
    auto otherConstants = other_.CreateConstantBuffer(64, words);
    auto otherTexture = other_.CreateTexture(TextureFormat::RGBA8, 4, 4);
    auto otherTarget = other_.CreateRenderTarget(TextureFormat::RGBA8, 4, 4);
    auto otherDepth = other_.CreateDepthStencil(TextureFormat::D24S8, 4, 4);
    auto otherBlend = other_.CreateBlendState(&blendDesc);
    auto otherRasterizer = other_.CreateRasterizerState({});
    auto otherDepthState = other_.CreateDepthStencilState({});
    auto otherSampler = other_.CreateSamplerState({});

    ID3D11DeviceContext* native = immediate_.Get();
    struct Case
    {
        const char* name;
        // Binds this backend's object (true) or the other backend's (false); null is bound with
        // `bindNull`.
        std::function<void(bool own)> bind;
        std::function<void()> bindNull;
        std::function<const void*()> query;
        const void* expected;
    };
    auto* d3dVertices = static_cast<D3D11VertexBuffer*>(vertices.get());
    const Case cases[] = {
        {"vertex buffer at slot 3",
         [&](bool own) { render_->SetVertexBuffer(3, own ? vertices.get() : otherVertices.get(), 12, 4); },
         [&] { render_->SetVertexBuffer(3, nullptr, 12, 4); },
         [&]
         {
             ID3D11Buffer* buffer = nullptr;
             UINT stride = 0;
             UINT offset = 0;
             native->IAGetVertexBuffers(3, 1, &buffer, &stride, &offset);
             if (buffer != nullptr)
             {
                 EXPECT_EQ(stride, 12u);
                 EXPECT_EQ(offset, 4u);
             }
             return Bound(buffer);
         },
         d3dVertices->GetNativeBuffer()},
        {"index buffer",
         [&](bool own) { render_->SetIndexBuffer(own ? indices.get() : otherIndices.get(), 8); },
         [&] { render_->SetIndexBuffer(nullptr, 8); },
         [&]
         {
             ID3D11Buffer* buffer = nullptr;
             DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
             UINT offset = 0;
             native->IAGetIndexBuffer(&buffer, &format, &offset);
             if (buffer != nullptr)
             {
                 EXPECT_EQ(format, DXGI_FORMAT_R16_UINT);
                 EXPECT_EQ(offset, 8u);
             }
             return Bound(buffer);
         },
         static_cast<D3D11IndexBuffer*>(indices.get())->GetNativeBuffer()},
        {"vertex constant buffer at slot 2",
         [&](bool own) { render_->SetVertexConstantBuffer(2, own ? constants.get() : otherConstants.get()); },
         [&] { render_->SetVertexConstantBuffer(2, nullptr); },
         [&]
         {
             ID3D11Buffer* buffer = nullptr;
             native->VSGetConstantBuffers(2, 1, &buffer);
             return Bound(buffer);
         },
         static_cast<D3D11ConstantBuffer*>(constants.get())->GetNativeBuffer()},
        {"pixel constant buffer at slot 1",
         [&](bool own) { render_->SetPixelConstantBuffer(1, own ? constants.get() : otherConstants.get()); },
         [&] { render_->SetPixelConstantBuffer(1, nullptr); },
         [&]
         {
             ID3D11Buffer* buffer = nullptr;
             native->PSGetConstantBuffers(1, 1, &buffer);
             return Bound(buffer);
         },
         static_cast<D3D11ConstantBuffer*>(constants.get())->GetNativeBuffer()},
        {"pixel texture at slot 5",
         [&](bool own) { render_->SetPixelTexture(5, own ? texture.get() : otherTexture.get()); },
         [&] { render_->SetPixelTexture(5, nullptr); },
         [&]
         {
             ID3D11ShaderResourceView* view = nullptr;
             native->PSGetShaderResources(5, 1, &view);
             return Bound(view);
         },
         static_cast<D3D11Texture*>(texture.get())->GetShaderResourceView()},
        {"pixel sampler at slot 7",
         [&](bool own) { render_->SetPixelSampler(7, own ? sampler.get() : otherSampler.get()); },
         [&] { render_->SetPixelSampler(7, nullptr); },
         [&]
         {
             ID3D11SamplerState* state = nullptr;
             native->PSGetSamplers(7, 1, &state);
             return Bound(state);
         },
         static_cast<D3D11SamplerState*>(sampler.get())->GetNativeState()},
        {"blend state", [&](bool own) { render_->SetBlendState(own ? blend.get() : otherBlend.get()); },
         [&] { render_->SetBlendState(nullptr); },
         [&]
         {
             ID3D11BlendState* state = nullptr;
             float factor[4] = {};
             UINT mask = 0;
             native->OMGetBlendState(&state, factor, &mask);
             EXPECT_EQ(mask, 0xffffffffu);
             return Bound(state);
         },
         static_cast<D3D11BlendState*>(blend.get())->GetNativeState()},
        {"rasterizer state",
         [&](bool own) { render_->SetRasterizerState(own ? rasterizer.get() : otherRasterizer.get()); },
         [&] { render_->SetRasterizerState(nullptr); },
         [&]
         {
             ID3D11RasterizerState* state = nullptr;
             native->RSGetState(&state);
             return Bound(state);
         },
         static_cast<D3D11RasterizerState*>(rasterizer.get())->GetNativeState()},
        {"depth-stencil state",
         [&](bool own) { render_->SetDepthStencilState(own ? depthState.get() : otherDepthState.get()); },
         [&] { render_->SetDepthStencilState(nullptr); },
         [&]
         {
             ID3D11DepthStencilState* state = nullptr;
             UINT reference = 99;
             native->OMGetDepthStencilState(&state, &reference);
             EXPECT_EQ(reference, 0u);
             return Bound(state);
         },
         static_cast<D3D11DepthStencilState*>(depthState.get())->GetNativeState()},
        {"colour target",
         [&](bool own) { render_->SetRenderTarget(own ? target.get() : otherTarget.get(), depth.get()); },
         [&] { render_->SetRenderTarget(nullptr, depth.get()); },
         [&]
         {
             ID3D11RenderTargetView* view = nullptr;
             native->OMGetRenderTargets(1, &view, nullptr);
             return Bound(view);
         },
         static_cast<D3D11RenderTarget*>(target.get())->GetView()},
        {"depth target",
         [&](bool own) { render_->SetRenderTarget(target.get(), own ? depth.get() : otherDepth.get()); },
         [&] { render_->SetRenderTarget(target.get(), nullptr); },
         [&]
         {
             ID3D11DepthStencilView* view = nullptr;
             native->OMGetRenderTargets(0, nullptr, &view);
             return Bound(view);
         },
         static_cast<D3D11DepthStencil*>(depth.get())->GetView()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.expected, nullptr);
        LogCapture log;
        c.bind(true);
        EXPECT_EQ(c.query(), c.expected);
        c.bind(false);
        EXPECT_EQ(c.query(), nullptr) << "the other backend's object";
        c.bind(true);
        c.bindNull();
        EXPECT_EQ(c.query(), nullptr) << "null";
        EXPECT_TRUE(log.Lines().empty());
        render_->ClearState();
    }
}

TEST_F(D3D11ContextTest, IndexWidthsMapToTheirFormats)
{
    const uint32_t words[8] = {};
    const std::pair<IndexType, DXGI_FORMAT> cases[] = {
        {IndexType::UInt16, DXGI_FORMAT_R16_UINT},
        {IndexType::UInt32, DXGI_FORMAT_R32_UINT},
    };
    for (const auto& [type, expected] : cases)
    {
        auto indices = backend_->CreateIndexBuffer(type, 6, words);
        ASSERT_NE(indices, nullptr);
        render_->SetIndexBuffer(indices.get(), 0);
        ID3D11Buffer* buffer = nullptr;
        DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
        UINT offset = 1;
        immediate_->IAGetIndexBuffer(&buffer, &format, &offset);
        EXPECT_EQ(Bound(buffer), static_cast<D3D11IndexBuffer*>(indices.get())->GetNativeBuffer());
        EXPECT_EQ(format, expected) << "index type " << static_cast<int32_t>(type);
    }
}

// The window's back buffer is wrapped without a shader-resource view: shaders cannot read it, so
// binding it as a texture empties the slot.
TEST_F(D3D11ContextTest, ATextureWithoutAShaderViewEmptiesTheTextureSlot)
{
    auto readable = backend_->CreateTexture(TextureFormat::RGBA8, 4, 4);
    ASSERT_NE(readable, nullptr);
    auto* native = static_cast<D3D11Texture*>(readable.get())->GetNativeTexture();
    D3D11Texture backBuffer(native, nullptr, TextureFormat::RGBA8, 4, 4);

    render_->SetPixelTexture(0, readable.get());
    ID3D11ShaderResourceView* view = nullptr;
    immediate_->PSGetShaderResources(0, 1, &view);
    ASSERT_NE(Bound(view), nullptr);
    render_->SetPixelTexture(0, &backBuffer);
    immediate_->PSGetShaderResources(0, 1, &view);
    EXPECT_EQ(Bound(view), nullptr);
}

TEST_F(D3D11ContextTest, TopologyCodesMapToTheNativeOnes)
{
    const std::pair<int32_t, D3D11_PRIMITIVE_TOPOLOGY> cases[] = {
        {0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
        {1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP},
        {2, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED},
    };
    for (const auto& [code, expected] : cases)
    {
        immediate_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        render_->SetPrimitiveTopology(static_cast<PrimitiveTopology>(code));
        D3D11_PRIMITIVE_TOPOLOGY bound = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
        immediate_->IAGetPrimitiveTopology(&bound);
        EXPECT_EQ(bound, expected) << "code " << code;
    }
}

TEST_F(D3D11ContextTest, UpToFifteenViewportsAreSetAndMoreAreRefusedWhole)
{
    std::array<Viewport, 16> viewports{};
    for (size_t i = 0; i < viewports.size(); ++i)
        viewports[i] = Viewport{float(i), float(2 * i), float(10 + i), float(20 + i), 0.25f, 0.75f};

    LogCapture log;
    render_->SetViewports(15, viewports.data());
    EXPECT_TRUE(log.Lines().empty());
    render_->SetViewports(16, viewports.data());
    EXPECT_EQ(log.Texts(4),
              std::vector<std::string>{"D3D11RenderContext::SetViewports(): Too many viewports."});

    UINT count = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
    D3D11_VIEWPORT bound[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE]{};
    immediate_->RSGetViewports(&count, bound);
    ASSERT_EQ(count, 15u) << "the refused call leaves the fifteen bound";
    for (UINT i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(bound[i].TopLeftX, viewports[i].topLeftX);
        EXPECT_EQ(bound[i].TopLeftY, viewports[i].topLeftY);
        EXPECT_EQ(bound[i].Width, viewports[i].width);
        EXPECT_EQ(bound[i].Height, viewports[i].height);
        EXPECT_EQ(bound[i].MinDepth, 0.25f);
        EXPECT_EQ(bound[i].MaxDepth, 0.75f);
    }
}

TEST_F(D3D11ContextTest, ClearsFillTheWholeTargetAndIgnoreOthers)
{
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 8, 4);
    auto otherTarget = other_.CreateRenderTarget(TextureFormat::RGBA8, 8, 4);
    ASSERT_NE(target, nullptr);
    auto* texture = static_cast<D3D11Texture*>(target->GetTexture());

    // A viewport over one pixel does not narrow the clear.
    const Viewport small{0, 0, 1, 1, 0, 1};
    render_->SetViewports(1, &small);
    render_->ClearRenderTarget(target.get(), 1.0f, 0.0f, 1.0f, 1.0f);
    render_->ClearRenderTarget(otherTarget.get(), 0.0f, 1.0f, 0.0f, 1.0f);
    render_->ClearRenderTarget(nullptr, 0.0f, 1.0f, 0.0f, 1.0f);
    const std::vector<uint8_t> pixels = ReadTexture(texture->GetNativeTexture());
    ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ((std::array<uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}),
                  (std::array<uint8_t, 4>{255, 0, 255, 255}))
            << "pixel " << i / 4;
}

TEST_F(D3D11ContextTest, ClearDepthStencilLeavesDepthOneAndStencilZero)
{
    auto depth = backend_->CreateDepthStencil(TextureFormat::D24S8, 4, 4);
    ASSERT_NE(depth, nullptr);
    auto* d3dDepth = static_cast<D3D11DepthStencil*>(depth.get());
    immediate_->ClearDepthStencilView(d3dDepth->GetView(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 7);
    render_->ClearDepthStencil(other_.CreateDepthStencil(TextureFormat::D24S8, 4, 4).get());
    render_->ClearDepthStencil(nullptr);

    auto* texture = static_cast<D3D11Texture*>(depth->GetTexture());
    std::vector<uint8_t> bytes = ReadTexture(texture->GetNativeTexture());
    if (bytes.size() != 4u * 4u * 4u)
        GTEST_SKIP() << "this system's Direct3D 11 cannot copy a depth texture to a staging copy";
    // Direct3D 11 keeps depth in the low 24 bits and stencil in the high byte; Wine's staging copy
    // gives the other packing (stencil in the low byte). Depth 1.0 with stencil 0 is all depth bits
    // set and no stencil bit in either.
    auto clearedToOneAndZero = [](uint32_t word) { return word == 0x00ffffffu || word == 0xffffff00u; };
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), 4);
    EXPECT_FALSE(clearedToOneAndZero(word)) << "the other backend's and null targets are not cleared";

    render_->ClearDepthStencil(depth.get());
    bytes = ReadTexture(texture->GetNativeTexture());
    ASSERT_EQ(bytes.size(), 4u * 4u * 4u);
    for (size_t i = 0; i < bytes.size(); i += 4)
    {
        std::memcpy(&word, bytes.data() + i, 4);
        ASSERT_TRUE(clearedToOneAndZero(word)) << "texel " << i / 4 << ": " << std::hex << word;
    }
}

// Updates replace the whole buffer; a caller whose data is shorter than the buffer is refused with
// a warning, so the native copy never reads past its end.
TEST_F(D3D11ContextTest, UpdatesReplaceTheWholeBufferAndRefuseShortData)
{
    std::array<uint8_t, 64> initial{};
    initial.fill(0x11);
    std::array<uint8_t, 64> replacement{};
    for (size_t i = 0; i < replacement.size(); ++i)
        replacement[i] = static_cast<uint8_t>(i + 1);
    auto constants = backend_->CreateConstantBuffer(64, initial.data());
    auto vertices = backend_->CreateVertexBuffer(16, 4, VertexBufferAccess::VertexOnly, initial.data());
    ASSERT_NE(constants, nullptr);
    ASSERT_NE(vertices, nullptr);
    ID3D11Buffer* nativeConstants = static_cast<D3D11ConstantBuffer*>(constants.get())->GetNativeBuffer();
    ID3D11Buffer* nativeVertices = static_cast<D3D11VertexBuffer*>(vertices.get())->GetNativeBuffer();

    struct Case
    {
        const char* operation;
        std::function<void(uint32_t size, const void* data)> update;
        ID3D11Buffer* buffer;
    };
    const Case cases[] = {
        {"D3D11RenderContext::UpdateConstantBuffer",
         [&](uint32_t size, const void* data) { render_->UpdateConstantBuffer(constants.get(), size, data); },
         nativeConstants},
        {"D3D11ComputeContext::UpdateConstantBuffer",
         [&](uint32_t size, const void* data)
         { compute_->UpdateConstantBuffer(constants.get(), size, data); },
         nativeConstants},
        {"D3D11RenderContext::UpdateVertexBuffer",
         [&](uint32_t size, const void* data) { render_->UpdateVertexBuffer(vertices.get(), size, data); },
         nativeVertices},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        immediate_->UpdateSubresource(c.buffer, 0, nullptr, initial.data(), 0, 0);
        {
            LogCapture log;
            // Only 16 bytes exist behind this pointer.
            const std::vector<uint8_t> shortData(16, 0xee);
            c.update(16, shortData.data());
            EXPECT_EQ(log.Texts(3),
                      std::vector<std::string>{std::string(c.operation) +
                                               "(): Data of 16 bytes is smaller than the buffer of "
                                               "64 bytes."});
            EXPECT_EQ(ReadBuffer(c.buffer), std::vector<uint8_t>(initial.begin(), initial.end()));
        }
        LogCapture log;
        c.update(64, replacement.data());
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(ReadBuffer(c.buffer), std::vector<uint8_t>(replacement.begin(), replacement.end()));
    }

    // Buffers of the other backend and null are left alone without a message.
    LogCapture log;
    auto otherConstants = other_.CreateConstantBuffer(64, initial.data());
    auto otherVertices = other_.CreateVertexBuffer(16, 4, VertexBufferAccess::VertexOnly, initial.data());
    render_->UpdateConstantBuffer(otherConstants.get(), 64, replacement.data());
    compute_->UpdateConstantBuffer(nullptr, 64, replacement.data());
    render_->UpdateVertexBuffer(otherVertices.get(), 64, replacement.data());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(D3D11ContextTest, ComputeBindingsNeedTheirViewsAndOtherwiseEmptyTheSlot)
{
    const uint32_t words[16] = {};
    auto vertexOnly = backend_->CreateVertexBuffer(16, 4, VertexBufferAccess::VertexOnly, words);
    auto readable = backend_->CreateVertexBuffer(16, 4, VertexBufferAccess::ComputeRead, words);
    auto writable = backend_->CreateVertexBuffer(16, 4, VertexBufferAccess::ComputeReadWrite, words);
    auto constants = backend_->CreateConstantBuffer(16, words);
    auto foreign = other_.CreateVertexBuffer(16, 4, VertexBufferAccess::ComputeReadWrite, words);
    ASSERT_NE(vertexOnly, nullptr);
    ASSERT_NE(readable, nullptr);
    ASSERT_NE(writable, nullptr);
    ASSERT_NE(constants, nullptr);
    auto* d3dReadable = static_cast<D3D11VertexBuffer*>(readable.get());
    auto* d3dWritable = static_cast<D3D11VertexBuffer*>(writable.get());

    auto readView = [&](uint32_t slot)
    {
        ID3D11ShaderResourceView* view = nullptr;
        immediate_->CSGetShaderResources(slot, 1, &view);
        return Bound(view);
    };
    auto writeView = [&](uint32_t slot)
    {
        ID3D11UnorderedAccessView* view = nullptr;
        immediate_->CSGetUnorderedAccessViews(slot, 1, &view);
        return Bound(view);
    };
    const std::string noReadView =
        "D3D11ComputeContext::SetShaderResouce(): Does not have ShaderResourceView.";
    const std::string noWriteView =
        "D3D11ComputeContext::SetUnorderedAccessBuffer(): Does not have UnorderdAccessView.";

    struct Case
    {
        const char* name;
        std::function<void()> bindFirst;  // a view of its own into the slot
        std::function<void()> bindSecond; // what replaces it
        std::function<const void*()> query;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"read slot, buffer made for vertices only",
         [&] { compute_->SetShaderResouce(1, readable.get()); },
         [&] { compute_->SetShaderResouce(1, vertexOnly.get()); },
         [&] { return readView(1); },
         {noReadView}},
        {"read slot, other backend's buffer",
         [&] { compute_->SetShaderResouce(1, readable.get()); },
         [&] { compute_->SetShaderResouce(1, foreign.get()); },
         [&] { return readView(1); },
         {}},
        {"read slot, null",
         [&] { compute_->SetShaderResouce(1, readable.get()); },
         [&] { compute_->SetShaderResouce(1, nullptr); },
         [&] { return readView(1); },
         {}},
        // The slot's earlier view must not survive: the next dispatch would write through it into
        // a buffer its caller never named.
        {"write slot, buffer made for reading only",
         [&] { compute_->SetUnorderedAccessBuffer(2, writable.get()); },
         [&] { compute_->SetUnorderedAccessBuffer(2, readable.get()); },
         [&] { return writeView(2); },
         {noWriteView}},
        {"write slot, other backend's buffer",
         [&] { compute_->SetUnorderedAccessBuffer(2, writable.get()); },
         [&] { compute_->SetUnorderedAccessBuffer(2, foreign.get()); },
         [&] { return writeView(2); },
         {}},
        {"write slot, null",
         [&] { compute_->SetUnorderedAccessBuffer(2, writable.get()); },
         [&] { compute_->SetUnorderedAccessBuffer(2, nullptr); },
         [&] { return writeView(2); },
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        c.bindFirst();
        ASSERT_NE(c.query(), nullptr);
        c.bindSecond();
        EXPECT_EQ(c.query(), nullptr);
        EXPECT_EQ(log.Texts(3), c.warnings);
        compute_->ClearState();
    }

    // The views that exist land in their slots.
    compute_->SetShaderResouce(0, readable.get());
    compute_->SetShaderResouce(1, writable.get());
    compute_->SetUnorderedAccessBuffer(2, writable.get());
    compute_->SetConstantBuffer(3, constants.get());
    EXPECT_EQ(readView(0), d3dReadable->GetShaderResourceView());
    EXPECT_EQ(readView(1), d3dWritable->GetShaderResourceView());
    EXPECT_EQ(writeView(2), d3dWritable->GetUnorderedAccessView());
    ID3D11Buffer* buffer = nullptr;
    immediate_->CSGetConstantBuffers(3, 1, &buffer);
    EXPECT_EQ(Bound(buffer), static_cast<D3D11ConstantBuffer*>(constants.get())->GetNativeBuffer());
    compute_->SetConstantBuffer(3, other_.CreateConstantBuffer(16, words).get());
    immediate_->CSGetConstantBuffers(3, 1, &buffer);
    EXPECT_EQ(Bound(buffer), nullptr);
}

} // namespace
