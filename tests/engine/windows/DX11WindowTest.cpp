#include "engine/windows/DX11Window.h"

#include "tests/engine/render/d3d11/D3D11TestSupport.h"
#include "tests/support/LogCapture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Render::D3D11;
using HalvoViewer::Engine::Windows::DX11Window;
using HalvoViewer::Testing::LogCapture;

constexpr int kInfo = 2;
constexpr int kError = 4;

// Method numbers in the swap chain's method table.
constexpr size_t kGetBufferSlot = 9;
constexpr size_t kResizeBuffersSlot = 13;

// Puts a function of the test in place of one method of every swap chain of this process (they
// all share one method table) for as long as the object lives. This lets the test make DXGI
// answer as it does elsewhere than under Wine.
class SwapChainMethodPatch
{
public:
    SwapChainMethodPatch(IDXGISwapChain* anySwapChain, size_t slot, void* replacement)
        : entry_(*reinterpret_cast<void***>(anySwapChain) + slot)
    {
        original_ = *entry_;
        Write(replacement);
    }
    ~SwapChainMethodPatch() { Write(original_); }
    SwapChainMethodPatch(const SwapChainMethodPatch&) = delete;
    SwapChainMethodPatch& operator=(const SwapChainMethodPatch&) = delete;

    void* Original() const { return original_; }

private:
    void Write(void* value)
    {
        DWORD protection = 0;
        VirtualProtect(entry_, sizeof *entry_, PAGE_READWRITE, &protection);
        *entry_ = value;
        VirtualProtect(entry_, sizeof *entry_, protection, &protection);
    }

    void** entry_;
    void* original_ = nullptr;
};

using ResizeBuffersMethod = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain*, UINT, UINT, UINT, DXGI_FORMAT, UINT);
ResizeBuffersMethod g_resizeBuffers = nullptr;
ID3D11DeviceContext* g_windowContext = nullptr;

// Real Windows refuses to resize while a buffer is still bound as a render target.
HRESULT STDMETHODCALLTYPE ResizeBuffersRefusingBoundTargets(IDXGISwapChain* self, UINT count, UINT width,
                                                            UINT height, DXGI_FORMAT format, UINT flags)
{
    ID3D11RenderTargetView* bound = nullptr;
    g_windowContext->OMGetRenderTargets(1, &bound, nullptr);
    if (bound != nullptr)
    {
        bound->Release();
        return DXGI_ERROR_INVALID_CALL;
    }
    return g_resizeBuffers(self, count, width, height, format, flags);
}

HRESULT STDMETHODCALLTYPE ResizeBuffersOutOfMemory(IDXGISwapChain*, UINT, UINT, UINT, DXGI_FORMAT, UINT)
{
    return E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE GetBufferFailing(IDXGISwapChain*, UINT, REFIID, void** buffer)
{
    *buffer = nullptr;
    return DXGI_ERROR_INVALID_CALL;
}

LPARAM Size(UINT width, UINT height)
{
    return MAKELPARAM(width, height);
}

// Drops every message of this thread, a pending WM_QUIT included.
void DrainMessages()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0)
    {
    }
}

bool QuitPosted()
{
    MSG message{};
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

// A window made as the viewer makes it. The fixture's device and read-back are those of the
// window, so that its targets can be cleared and read back.
class DX11WindowTest : public HalvoViewer::Testing::D3D11Test
{
protected:
    void SetUp() override
    {
        D3D11Test::SetUp();
        window_ = std::make_unique<DX11Window>();
        window_->SetMessageHook(
            [this](HWND, UINT message, WPARAM, LPARAM) -> LRESULT
            {
                sizeMessages_ += message == WM_SIZE ? 1 : 0;
                return 0;
            });
        ASSERT_TRUE(window_->Create(L"DX11WindowTest", 320, 240));
        ASSERT_TRUE(window_->IsOpen());
        device_ = window_->GetDevice();
        immediate_ = window_->GetDeviceContext();
        g_windowContext = immediate_.Get();
    }

    void TearDown() override
    {
        device_.Reset();
        immediate_.Reset();
        window_.reset();
        g_windowContext = nullptr;
        DrainMessages();
    }

    ID3D11Texture2D* BackBuffer() const
    {
        const auto* target = Core::Cast<D3D11RenderTarget>(window_->GetRenderTarget());
        const auto* texture = target != nullptr ? Core::Cast<D3D11Texture>(target->GetTexture()) : nullptr;
        return texture != nullptr ? texture->GetNativeTexture() : nullptr;
    }

    ID3D11Texture2D* DepthTexture() const
    {
        const auto* depth = Core::Cast<D3D11DepthStencil>(window_->GetDepthStencil());
        const auto* texture = depth != nullptr ? Core::Cast<D3D11Texture>(depth->GetTexture()) : nullptr;
        return texture != nullptr ? texture->GetNativeTexture() : nullptr;
    }

    // A swap chain of the same kind as the window's, over a plain window of its own: it gives
    // the method table that all swap chains share.
    IDXGISwapChain* OtherSwapChain()
    {
        otherWindow_ = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
        ComPtr<IDXGIFactory1> factory;
        EXPECT_TRUE(SUCCEEDED(CreateDXGIFactory1(IID_PPV_ARGS(&factory))));
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.OutputWindow = otherWindow_;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        if (factory != nullptr)
        {
            EXPECT_TRUE(SUCCEEDED(factory->CreateSwapChain(device_.Get(), &desc, &otherSwapChain_)));
        }
        return otherSwapChain_.Get();
    }

    ~DX11WindowTest() override
    {
        otherSwapChain_.Reset();
        if (otherWindow_ != nullptr)
            DestroyWindow(otherWindow_);
    }

    LogCapture log_;
    std::unique_ptr<DX11Window> window_;
    int sizeMessages_ = 0;
    HWND otherWindow_ = nullptr;
    ComPtr<IDXGISwapChain> otherSwapChain_;
};

TEST_F(DX11WindowTest, CreateMakesDeviceAndBackBufferOfTheClientSize)
{
    // The sizes sent while the window was made came before the swap chain and logged nothing.
    EXPECT_GT(sizeMessages_, 0);
    EXPECT_EQ(log_.Texts(kInfo),
              (std::vector<std::string>{"UninitializeDX11()", "InitializeDX11()", "D3D11CreateDevice()"}));
    EXPECT_TRUE(log_.Texts(kError).empty());
    EXPECT_EQ(device_->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);

    RECT client{};
    ASSERT_TRUE(GetClientRect(window_->GetHwnd(), &client));
    EXPECT_EQ(window_->GetWidth(), client.right);
    EXPECT_EQ(window_->GetHeight(), client.bottom);
    ASSERT_NE(window_->GetRenderTarget(), nullptr);
    ASSERT_NE(window_->GetDepthStencil(), nullptr);
    EXPECT_EQ(window_->GetRenderTarget()->GetFormat(), TextureFormat::RGBA8);
    EXPECT_EQ(window_->GetDepthStencil()->GetFormat(), TextureFormat::D24S8);
    EXPECT_EQ(window_->GetRenderTarget()->GetWidth(), static_cast<uint32_t>(client.right));

    ASSERT_NE(BackBuffer(), nullptr);
    ASSERT_NE(DepthTexture(), nullptr);
    D3D11_TEXTURE2D_DESC colour{};
    BackBuffer()->GetDesc(&colour);
    EXPECT_EQ(colour.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(colour.Width, static_cast<UINT>(client.right));
    D3D11_TEXTURE2D_DESC depth{};
    DepthTexture()->GetDesc(&depth);
    EXPECT_EQ(depth.Format, DXGI_FORMAT_R24G8_TYPELESS);
    EXPECT_EQ(depth.BindFlags, static_cast<UINT>(D3D11_BIND_DEPTH_STENCIL));
    EXPECT_EQ(depth.Width, static_cast<UINT>(client.right));
    EXPECT_EQ(depth.Height, static_cast<UINT>(client.bottom));
}

TEST_F(DX11WindowTest, ZeroOrUnchangedSizeKeepsTheBackBuffer)
{
    const UINT width = static_cast<UINT>(window_->GetWidth());
    const UINT height = static_cast<UINT>(window_->GetHeight());
    RenderTarget* target = window_->GetRenderTarget();
    DepthStencil* depth = window_->GetDepthStencil();
    struct Case
    {
        UINT width;
        UINT height;
    };
    for (const Case& size : {Case{0, 0}, Case{0, 100}, Case{100, 0}, Case{width, height}})
    {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        log_.Clear();
        EXPECT_EQ(SendMessageW(window_->GetHwnd(), WM_SIZE, SIZE_RESTORED, Size(size.width, size.height)), 1);
        EXPECT_EQ(log_.Lines(), (std::vector<HalvoViewer::Testing::LogLine>{
                                    {kInfo, "ResizeSwapChain: w = " + std::to_string(size.width) +
                                                ", h = " + std::to_string(size.height)}}));
        EXPECT_EQ(window_->GetRenderTarget(), target);
        EXPECT_EQ(window_->GetDepthStencil(), depth);
        EXPECT_EQ(window_->GetWidth(), static_cast<int32_t>(width));
        EXPECT_EQ(window_->GetHeight(), static_cast<int32_t>(height));
    }
}

TEST_F(DX11WindowTest, NewSizeMakesNewTargetsThatDrawAndReadBack)
{
    log_.Clear();
    EXPECT_EQ(SendMessageW(window_->GetHwnd(), WM_SIZE, SIZE_RESTORED, Size(200, 150)), 1);
    EXPECT_EQ(log_.Lines(),
              (std::vector<HalvoViewer::Testing::LogLine>{{kInfo, "ResizeSwapChain: w = 200, h = 150"}}));
    EXPECT_TRUE(window_->IsOpen());
    EXPECT_EQ(window_->GetWidth(), 200);
    EXPECT_EQ(window_->GetHeight(), 150);
    auto* target = Core::Cast<D3D11RenderTarget>(window_->GetRenderTarget());
    auto* depth = Core::Cast<D3D11DepthStencil>(window_->GetDepthStencil());
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(target->GetWidth(), 200u);
    EXPECT_EQ(depth->GetHeight(), 150u);
    D3D11_TEXTURE2D_DESC desc{};
    BackBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 200u);
    EXPECT_EQ(desc.Height, 150u);
    DepthTexture()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 200u);
    EXPECT_EQ(desc.Height, 150u);

    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    immediate_->ClearRenderTargetView(target->GetView(), colour);
    immediate_->ClearDepthStencilView(depth->GetView(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 7);
    const std::vector<uint8_t> pixels = ReadTexture(BackBuffer());
    ASSERT_EQ(pixels.size(), size_t{200} * 150 * 4);
    for (size_t at : {size_t{0}, pixels.size() - 4})
    {
        EXPECT_NEAR(pixels[at + 0], 51, 1);
        EXPECT_NEAR(pixels[at + 1], 102, 1);
        EXPECT_NEAR(pixels[at + 2], 153, 1);
        EXPECT_EQ(pixels[at + 3], 255);
    }
    const std::vector<uint8_t> depthBytes = ReadTexture(DepthTexture());
    ASSERT_EQ(depthBytes.size(), size_t{200} * 150 * 4);
    uint32_t last = 0;
    std::memcpy(&last, depthBytes.data() + depthBytes.size() - 4, 4);
    // Direct3D keeps the stencil in the high byte; Wine's copy keeps the packing of its OpenGL
    // texture, the stencil in the low byte.
    const bool stencilHigh = (last >> 24) == 7u;
    const uint32_t depthBits = stencilHigh ? last & 0xFFFFFFu : last >> 8;
    EXPECT_EQ(stencilHigh ? last >> 24 : last & 0xFFu, 7u);
    EXPECT_NEAR(static_cast<double>(depthBits) / 0xFFFFFF, 0.25, 1e-4);

    window_->SetSyncInterval(0);
    window_->Present();
    window_->PollEvents();
    EXPECT_TRUE(window_->IsOpen());
}

TEST_F(DX11WindowTest, ResizeUnbindsTheBackBufferFirst)
{
    // As on Windows, the buffers cannot be resized while the old back buffer is still bound.
    SwapChainMethodPatch patch(OtherSwapChain(), kResizeBuffersSlot,
                               reinterpret_cast<void*>(&ResizeBuffersRefusingBoundTargets));
    g_resizeBuffers = reinterpret_cast<ResizeBuffersMethod>(patch.Original());
    auto* target = Core::Cast<D3D11RenderTarget>(window_->GetRenderTarget());
    auto* depth = Core::Cast<D3D11DepthStencil>(window_->GetDepthStencil());
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    ID3D11RenderTargetView* views[] = {target->GetView()};
    immediate_->OMSetRenderTargets(1, views, depth->GetView());

    log_.Clear();
    EXPECT_EQ(SendMessageW(window_->GetHwnd(), WM_SIZE, SIZE_RESTORED, Size(180, 120)), 1);
    EXPECT_TRUE(log_.Texts(kError).empty());
    EXPECT_TRUE(window_->IsOpen());
    EXPECT_EQ(window_->GetWidth(), 180);
    EXPECT_NE(window_->GetRenderTarget(), nullptr);
}

TEST_F(DX11WindowTest, FailedResizeClosesTheWindow)
{
    struct Case
    {
        const char* name;
        size_t slot;
        void* replacement;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"buffers not resized",
         kResizeBuffersSlot,
         reinterpret_cast<void*>(&ResizeBuffersOutOfMemory),
         {"Failed: IDXGISwapChain::ResizeBuffers()", "HRESULT(-2147024882):\n"}},
        {"no buffer after the resize",
         kGetBufferSlot,
         reinterpret_cast<void*>(&GetBufferFailing),
         {"Failed; IDXGISwapChain::GetBuffer()", "Failed: ResizeSwapChain()"}},
    };
    IDXGISwapChain* other = OtherSwapChain();
    ASSERT_NE(other, nullptr);
    for (const Case& failure : cases)
    {
        SCOPED_TRACE(failure.name);
        if (!window_->IsOpen())
        {
            window_ = std::make_unique<DX11Window>();
            ASSERT_TRUE(window_->Create(L"DX11WindowTest", 320, 240));
        }
        DrainMessages();
        const HWND hwnd = window_->GetHwnd();
        log_.Clear();
        {
            SwapChainMethodPatch patch(other, failure.slot, failure.replacement);
            EXPECT_EQ(SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, Size(160, 100)), 1);
        }
        std::vector<std::string> errors = log_.Texts(kError);
        // The second line of a failed resize carries the system's text for the code after the
        // line break.
        if (errors.size() == 2 && failure.slot == kResizeBuffersSlot)
            errors[1] = errors[1].substr(0, failure.errors[1].size());
        EXPECT_EQ(errors, failure.errors);
        EXPECT_FALSE(window_->IsOpen());
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(window_->GetRenderTarget(), nullptr);
        EXPECT_EQ(window_->GetDevice(), nullptr);
        EXPECT_TRUE(QuitPosted());
    }
}

TEST_F(DX11WindowTest, CreateFailsCleanlyWithoutASwapChainBuffer)
{
    SwapChainMethodPatch patch(OtherSwapChain(), kGetBufferSlot, reinterpret_cast<void*>(&GetBufferFailing));
    DX11Window second;
    log_.Clear();
    EXPECT_FALSE(second.Create(L"second", 200, 100));
    EXPECT_EQ(log_.Texts(kError), (std::vector<std::string>{"Failed; IDXGISwapChain::GetBuffer()",
                                                            "Failed: CreateRenderTarget()"}));
    EXPECT_EQ(second.GetRenderTarget(), nullptr);
    EXPECT_EQ(second.GetDepthStencil(), nullptr);
    EXPECT_EQ(second.GetWidth(), 0);
}

TEST_F(DX11WindowTest, SizeBeforeTheSwapChainIsAnsweredAndLogsNothing)
{
    // A window of the class whose object has made no swap chain yet.
    DX11Window bare;
    const HWND hwnd = CreateWindowExW(0, L"DX11WndClass", L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), &bare);
    ASSERT_NE(hwnd, nullptr);
    log_.Clear();
    EXPECT_EQ(SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, Size(640, 480)), 1);
    EXPECT_TRUE(log_.Lines().empty());
    EXPECT_EQ(bare.GetWidth(), 0);
    EXPECT_EQ(bare.GetRenderTarget(), nullptr);
    DestroyWindow(hwnd);
}

TEST_F(DX11WindowTest, HookAnsweringAMessageSkipsTheWindowsOwnHandling)
{
    RenderTarget* target = window_->GetRenderTarget();
    std::vector<UINT> seen;
    window_->SetMessageHook(
        [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT
        {
            seen.push_back(message);
            return message == WM_SIZE || message == WM_DESTROY ? 1 : 0;
        });
    log_.Clear();
    EXPECT_EQ(SendMessageW(window_->GetHwnd(), WM_SIZE, SIZE_RESTORED, Size(200, 150)), 1);
    EXPECT_EQ(SendMessageW(window_->GetHwnd(), WM_DESTROY, 0, 0), 1);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_SIZE, WM_DESTROY}));
    EXPECT_TRUE(log_.Lines().empty());
    EXPECT_EQ(window_->GetRenderTarget(), target);
    EXPECT_TRUE(window_->IsOpen());
    EXPECT_FALSE(QuitPosted());
    window_->SetMessageHook(nullptr);
}

TEST_F(DX11WindowTest, DestroyingTheWindowEndsItsLoop)
{
    DrainMessages();
    const HWND hwnd = window_->GetHwnd();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(window_->IsOpen());
    EXPECT_EQ(window_->GetDevice(), nullptr);
    EXPECT_EQ(window_->GetDeviceContext(), nullptr);
    EXPECT_TRUE(QuitPosted());
    window_->PollEvents();
    EXPECT_FALSE(QuitPosted());
}

TEST_F(DX11WindowTest, CloseDestroysTheNativeWindow)
{
    const HWND hwnd = window_->GetHwnd();
    log_.Clear();
    window_->Close();
    EXPECT_FALSE(window_->IsOpen());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(log_.Texts(kInfo), std::vector<std::string>{"UninitializeDX11()"});
    // Closing again, or closing a window never made, does nothing.
    window_->Close();
    DX11Window never;
    never.Close();
    EXPECT_FALSE(never.IsOpen());
    EXPECT_EQ(log_.Texts(kInfo), std::vector<std::string>{"UninitializeDX11()"});
}

} // namespace
