#include "engine/windows/DX11Window.h"

#include <spdlog/spdlog.h>
#include <vector>

namespace HalvoViewer::Engine::Windows
{

using Render::D3D11::ComPtr;
using Render::D3D11::D3D11DepthStencil;
using Render::D3D11::D3D11RenderTarget;
using Render::D3D11::D3D11Texture;

DX11Window::~DX11Window()
{
    Close();
}

bool DX11Window::Create(const wchar_t* title, int32_t width, int32_t height)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = &DX11Window::WndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "GLFW_ICON");
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = L"DX11WndClass";
    // Registering again (a second window of the program) fails harmlessly.
    RegisterClassExW(&windowClass);

    hwnd_ = CreateWindowExW(0, L"DX11WndClass", title, style_, CW_USEDEFAULT, CW_USEDEFAULT, width, height,
                            nullptr, nullptr, instance, this);
    ShowWindow(hwnd_, SW_SHOWDEFAULT);
    UpdateWindow(hwnd_);
    return InitializeDX11();
}

void DX11Window::SetMessageHook(MessageHook hook)
{
    messageHook_ = std::move(hook);
}

void DX11Window::SetSyncInterval(int32_t interval)
{
    syncInterval_ = interval;
}

void DX11Window::Close()
{
    if (hwnd_ == nullptr)
        return;
    UninitializeDX11();
    // From here on the window procedure no longer reaches this object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    if (!destroying_)
        DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

bool DX11Window::IsOpen() const
{
    return hwnd_ != nullptr;
}

void DX11Window::PollEvents()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0)
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (message.message == WM_QUIT)
            break;
    }
}

void DX11Window::Present()
{
    if (m_swapChain != nullptr)
        m_swapChain->Present(static_cast<UINT>(syncInterval_), 0);
}

void DX11Window::UpdateBackBuffer()
{
    // The back buffer follows the window through WM_SIZE.
}

void DX11Window::Blit()
{
    // The swap chain's buffer is drawn into directly.
}

Render::RenderTarget* DX11Window::GetRenderTarget() const
{
    return renderTarget_.get();
}

Render::DepthStencil* DX11Window::GetDepthStencil() const
{
    return depthStencil_.get();
}

int32_t DX11Window::GetWidth() const
{
    return width_;
}

int32_t DX11Window::GetHeight() const
{
    return height_;
}

bool DX11Window::InitializeDX11()
{
    UninitializeDX11();
    spdlog::info("InitializeDX11()");
    spdlog::info("D3D11CreateDevice()");

    immediateContext_.Reset();
    device_.Reset();
    const D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                 &featureLevel, 1, D3D11_SDK_VERSION, &device_, nullptr, &immediateContext_)))
    {
        spdlog::error("Failed: D3D11CreateDevice()");
        return false;
    }

    ComPtr<IDXGIDevice1> dxgiDevice;
    if (FAILED(device_.As(&dxgiDevice)))
    {
        spdlog::error("Failed: QueryInterface<IDXGIDevice1>");
        return false;
    }
    ComPtr<IDXGIAdapter> adapter;
    if (FAILED(dxgiDevice->GetAdapter(&adapter)))
    {
        spdlog::error("Failed: IDXGIDevice1::GetAdapter()");
        return false;
    }
    ComPtr<IDXGIFactory> factory;
    if (FAILED(adapter->GetParent(IID_PPV_ARGS(&factory))))
    {
        spdlog::error("Failed: IDXGIAdapter::GetParent()");
        return false;
    }

    m_swapChain.Reset();
    DXGI_SWAP_CHAIN_DESC desc{};
    // Width and height 0: the swap chain takes the window's client size.
    desc.BufferDesc.RefreshRate.Numerator = 1;
    desc.BufferDesc.RefreshRate.Denominator = 0;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = hwnd_;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    if (FAILED(factory->CreateSwapChain(device_.Get(), &desc, &m_swapChain)))
    {
        spdlog::error("Failed: IDXGIFactory::CreateSwapChain()");
        return false;
    }

    if (!CreateRenderTarget())
    {
        spdlog::error("Failed: CreateRenderTarget()");
        return false;
    }
    return true;
}

void DX11Window::UninitializeDX11()
{
    spdlog::info("UninitializeDX11()");
    immediateContext_.Reset();
    device_.Reset();
}

bool DX11Window::CreateRenderTarget()
{
    if (m_swapChain == nullptr || device_ == nullptr)
        return false;

    DXGI_SWAP_CHAIN_DESC desc{};
    m_swapChain->GetDesc(&desc);
    ComPtr<ID3D11Texture2D> buffer;
    if (FAILED(m_swapChain->GetBuffer(0, IID_PPV_ARGS(&buffer))) || buffer == nullptr)
    {
        spdlog::error("Failed; IDXGISwapChain::GetBuffer()");
        return false;
    }

    renderTargetView_.Reset();
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    viewDesc.Format = desc.BufferDesc.Format;
    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    if (FAILED(device_->CreateRenderTargetView(buffer.Get(), &viewDesc, &renderTargetView_)))
    {
        spdlog::error("Failed; ID3D11Device::CreateRenderTargetView()");
        return false;
    }
    backBuffer_ = buffer;
    width_ = static_cast<int32_t>(desc.BufferDesc.Width);
    height_ = static_cast<int32_t>(desc.BufferDesc.Height);

    D3D11_TEXTURE2D_DESC depthDesc{};
    depthDesc.Width = desc.BufferDesc.Width;
    depthDesc.Height = desc.BufferDesc.Height;
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 1;
    depthDesc.Format = DXGI_FORMAT_R24G8_TYPELESS;
    depthDesc.SampleDesc.Count = 1;
    depthDesc.SampleDesc.Quality = 0;
    depthDesc.Usage = D3D11_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ComPtr<ID3D11Texture2D> depthTexture;
    if (FAILED(device_->CreateTexture2D(&depthDesc, nullptr, &depthTexture)))
    {
        spdlog::error("Failed; ID3D11Device::CreateTexture2D()");
        return false;
    }

    depthStencilView_.Reset();
    D3D11_DEPTH_STENCIL_VIEW_DESC depthViewDesc{};
    depthViewDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthViewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    depthViewDesc.Flags = 0;
    depthViewDesc.Texture2D.MipSlice = 0;
    if (FAILED(device_->CreateDepthStencilView(depthTexture.Get(), &depthViewDesc, &depthStencilView_)))
    {
        spdlog::error("Failed; ID3D11Device::CreateDepthStencilView()");
        return false;
    }

    const auto width = static_cast<uint32_t>(width_);
    const auto height = static_cast<uint32_t>(height_);
    renderTarget_ = std::make_shared<D3D11RenderTarget>(
        std::make_shared<D3D11Texture>(backBuffer_.Get(), nullptr, Render::TextureFormat::RGBA8, width,
                                       height),
        renderTargetView_.Get());
    depthStencil_ = std::make_shared<D3D11DepthStencil>(
        std::make_shared<D3D11Texture>(depthTexture.Get(), nullptr, Render::TextureFormat::D24S8, width,
                                       height),
        depthStencilView_.Get());
    return true;
}

bool DX11Window::ResizeSwapChain(uint32_t width, uint32_t height)
{
    if (m_swapChain == nullptr)
    {
        spdlog::error("ResizeSwapChain: m_swapChain == nullptr");
        return false;
    }
    spdlog::info("ResizeSwapChain: w = {}, h = {}", width, height);
    if (width == 0 || height == 0 ||
        (width == static_cast<uint32_t>(width_) && height == static_cast<uint32_t>(height_)))
        return true;

    // The swap chain's buffers can be resized only when nothing refers to them any more, and a
    // binding of the immediate context counts: unbind everything, and let the context drop
    // what it would otherwise destroy later.
    if (immediateContext_ != nullptr)
    {
        immediateContext_->ClearState();
        immediateContext_->Flush();
    }
    renderTargetView_.Reset();
    backBuffer_.Reset();
    depthStencilView_.Reset();
    renderTarget_.reset();
    depthStencil_.reset();

    const HRESULT result = m_swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    if (FAILED(result))
    {
        spdlog::error("Failed: IDXGISwapChain::ResizeBuffers()");
        std::vector<char> text(131072, '\0');
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(result), 0, text.data(),
                       static_cast<DWORD>(text.size()), nullptr);
        spdlog::error("HRESULT({}):\n{}", static_cast<int32_t>(result), text.data());
        return false;
    }

    if (!CreateRenderTarget())
    {
        spdlog::error("Failed: ResizeSwapChain()");
        return false;
    }
    return true;
}

LRESULT CALLBACK DX11Window::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DX11Window* window = nullptr;
    if (message == WM_NCCREATE)
    {
        window = static_cast<DX11Window*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    else
    {
        window = reinterpret_cast<DX11Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (window == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);

    if (window->messageHook_)
    {
        // A copy: the hook may replace itself while it runs.
        const MessageHook hook = window->messageHook_;
        if (hook(hwnd, message, wParam, lParam) != 0)
            return 1;
    }

    switch (message)
    {
    case WM_DESTROY:
        window->destroying_ = true;
        window->Close();
        window->destroying_ = false;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (window->m_swapChain != nullptr && !window->ResizeSwapChain(LOWORD(lParam), HIWORD(lParam)))
        {
            window->Close();
            PostQuitMessage(0);
        }
        return 1;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace HalvoViewer::Engine::Windows
