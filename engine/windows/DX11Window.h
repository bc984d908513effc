#pragma once

// A Win32 window that owns its own Direct3D 11 device, immediate context and flip-model swap
// chain. Its back buffer is the swap chain's first buffer with a depth texture beside it; both
// follow the window's client size through WM_SIZE. Windows build only.

#include "engine/render/d3d11/D3D11Resources.h"
#include "engine/windows/RenderWindow.h"

#include <cstdint>
#include <dxgi.h>
#include <functional>
#include <memory>
#include <windows.h>

namespace HalvoViewer::Engine::Windows
{

class DX11Window : public RenderWindow
{
public:
    // Called with every message before the window handles it; a non-zero result means the
    // message was handled and the window does nothing more with it.
    using MessageHook = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

    DX11Window() = default;
    ~DX11Window() override;
    DX11Window(const DX11Window&) = delete;
    DX11Window& operator=(const DX11Window&) = delete;

    // `width` and `height` are the outer size. The result is that of making the device, the swap
    // chain and the back buffer.
    bool Create(const wchar_t* title, int32_t width, int32_t height);
    void SetMessageHook(MessageHook hook);
    void SetSyncInterval(int32_t interval);

    HWND GetHwnd() const { return hwnd_; }
    // Borrowed; null before `Create` and after `Close`.
    ID3D11Device* GetDevice() const { return device_.Get(); }
    ID3D11DeviceContext* GetDeviceContext() const { return immediateContext_.Get(); }

    // Destroys the native window and lets the device and immediate context go.
    void Close() override;
    bool IsOpen() const override;
    void PollEvents() override;
    void Present() override;
    void UpdateBackBuffer() override;
    void Blit() override;
    // Borrowed; valid until the next resize.
    Render::RenderTarget* GetRenderTarget() const override;
    Render::DepthStencil* GetDepthStencil() const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;

private:
    bool InitializeDX11();
    void UninitializeDX11();
    bool CreateRenderTarget();
    bool ResizeSwapChain(uint32_t width, uint32_t height);
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    uint32_t style_ = WS_OVERLAPPEDWINDOW;
    HWND hwnd_ = nullptr;
    MessageHook messageHook_;
    Render::D3D11::ComPtr<ID3D11Device> device_;
    Render::D3D11::ComPtr<ID3D11DeviceContext> immediateContext_;
    Render::D3D11::ComPtr<IDXGISwapChain> m_swapChain;
    Render::D3D11::ComPtr<ID3D11Texture2D> backBuffer_;
    Render::D3D11::ComPtr<ID3D11RenderTargetView> renderTargetView_;
    Render::D3D11::ComPtr<ID3D11DepthStencilView> depthStencilView_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t syncInterval_ = 1;
    std::shared_ptr<Render::D3D11::D3D11RenderTarget> renderTarget_;
    std::shared_ptr<Render::D3D11::D3D11DepthStencil> depthStencil_;
    // Set while the window handles its own WM_DESTROY: closing then must not destroy the native
    // window a second time.
    bool destroying_ = false;
};

} // namespace HalvoViewer::Engine::Windows
