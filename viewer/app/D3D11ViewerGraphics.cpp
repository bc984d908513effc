#include "engine/core/Context.h"
#include "engine/render/d3d11/D3D11RenderSubsystem.h"
#include "engine/render/d3d11/D3D11Resources.h"
#include "engine/windows/DX11Window.h"
#include "viewer/app/ViewerGraphics.h"

#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

// The UI layer's Win32 message handler; its header declares it only for code that opts in.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT message, WPARAM wParam,
                                                             LPARAM lParam);

namespace HalvoViewer::Viewer
{

namespace
{

using Engine::Render::D3D11::D3D11RenderTarget;
using Engine::Render::D3D11::D3D11Texture;

ID3D11Texture2D* NativeTexture(Engine::Render::RenderTarget* target)
{
    auto* texture = static_cast<D3D11Texture*>(static_cast<D3D11RenderTarget*>(target)->GetTexture());
    return texture ? texture->GetNativeTexture() : nullptr;
}

class D3D11ViewerGraphics final : public ViewerGraphics
{
public:
    ~D3D11ViewerGraphics() override { DestroyWindow(); }

    bool Create(Engine::Core::Context& context, const char*, int32_t width, int32_t height) override
    {
        window_ = std::make_unique<Engine::Windows::DX11Window>();
        if (!window_->Create(L"HalvoViewer", width, height))
            return false;
        window_->SetSyncInterval(0);
        window_->SetMessageHook(ImGui_ImplWin32_WndProcHandler);
        context.AddSubsystem(std::make_shared<Engine::Render::D3D11::D3D11RenderSubsystem>(
            window_->GetDevice(), window_->GetDeviceContext()));
        ImGui_ImplWin32_Init(window_->GetHwnd());
        ImGui_ImplDX11_Init(window_->GetDevice(), window_->GetDeviceContext());
        uiStarted_ = true;
        context.SetGraphicsAPI(0);
        return true;
    }

    Engine::Windows::RenderWindow* GetWindow() const override { return window_.get(); }
    void* GetNativeWindow() const override { return window_->GetHwnd(); }

    void PlaceWindow(int32_t left, int32_t top, int32_t width, int32_t height) override
    {
        SetWindowLongA(window_->GetHwnd(), GWL_STYLE, WS_POPUP | WS_VISIBLE);
        MoveWindow(window_->GetHwnd(), left, top, width, height, TRUE);
    }

    void NewUIFrame() override
    {
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
    }

    void RenderUIDrawData() override { ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData()); }

    void ShutdownUI() override
    {
        if (!uiStarted_)
            return;
        ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        uiStarted_ = false;
    }

    int32_t Submit(SessionHandle session, Engine::Render::RenderTarget* frame,
                   Engine::Render::RenderTarget* backBuffer) override
    {
        return SubmitD3d11(session, window_->GetDevice(), NativeTexture(frame), 0, NativeTexture(backBuffer));
    }

    void DestroyWindow() override
    {
        ShutdownUI();
        window_.reset();
    }

private:
    std::unique_ptr<Engine::Windows::DX11Window> window_;
    bool uiStarted_ = false;
};

} // namespace

std::unique_ptr<ViewerGraphics> CreateD3D11Graphics()
{
    return std::make_unique<D3D11ViewerGraphics>();
}

} // namespace HalvoViewer::Viewer
