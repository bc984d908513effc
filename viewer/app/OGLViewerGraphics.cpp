#include "engine/core/Context.h"
#include "engine/render/ogl/OGLRenderSubsystem.h"
#include "engine/render/ogl/OGLResources.h"
#include "engine/windows/OGLWindow.h"
#include "viewer/app/Keyboard.h"
#include "viewer/app/ViewerGraphics.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <windows.h>
#endif

namespace HalvoViewer::Viewer
{

namespace
{

using Engine::Render::OGL::OGLRenderTarget;

class OGLViewerGraphics final : public ViewerGraphics
{
public:
    ~OGLViewerGraphics() override { DestroyWindow(); }

    bool Create(Engine::Core::Context& context, const char* title, int32_t width, int32_t height) override
    {
        window_ = std::make_unique<Engine::Windows::OGLWindow>();
        if (!window_->Create(title, width, height))
            return false;
        window_->SetSwapInterval(0);
        context.AddSubsystem(std::make_shared<Engine::Render::OGL::OGLRenderSubsystem>());
        ImGui_ImplGlfw_InitForOpenGL(window_->GetGLFWWindow(), true);
        ImGui_ImplOpenGL3_Init("#version 150");
        ConnectKeyboard(window_->GetGLFWWindow());
        uiStarted_ = true;
        context.SetGraphicsAPI(1);
        return true;
    }

    Engine::Windows::RenderWindow* GetWindow() const override { return window_.get(); }

    void* GetNativeWindow() const override
    {
#ifdef _WIN32
        return glfwGetWin32Window(window_->GetGLFWWindow());
#else
        return nullptr;
#endif
    }

    void PlaceWindow(int32_t left, int32_t top, int32_t width, int32_t height) override
    {
        GLFWwindow* window = window_->GetGLFWWindow();
#ifdef _WIN32
        HWND handle = glfwGetWin32Window(window);
        SetWindowLongA(handle, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        MoveWindow(handle, left, top, width, height, TRUE);
#else
        glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
        glfwSetWindowPos(window, left, top);
        // GLFW stops the program on a negative size and X refuses an empty one; such a display has
        // no render targets either, which start-up reports.
        if (width > 0 && height > 0)
            glfwSetWindowSize(window, width, height);
        glfwShowWindow(window);
#endif
    }

    void NewUIFrame() override
    {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }

    void RenderUIDrawData() override
    {
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    void ShutdownUI() override
    {
        if (!uiStarted_)
            return;
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        uiStarted_ = false;
    }

    int32_t Submit(SessionHandle session, Engine::Render::RenderTarget* frame,
                   Engine::Render::RenderTarget* backBuffer) override
    {
        auto* frameTarget = static_cast<OGLRenderTarget*>(frame);
        auto* backTarget = static_cast<OGLRenderTarget*>(backBuffer);
        return SubmitOpengl(session, frameTarget->GetTextureName(), 0, backTarget->GetTextureName());
    }

    void DestroyWindow() override
    {
        ShutdownUI();
        window_.reset();
    }

private:
    std::unique_ptr<Engine::Windows::OGLWindow> window_;
    bool uiStarted_ = false;
};

} // namespace

std::unique_ptr<ViewerGraphics> CreateOpenGLGraphics()
{
    return std::make_unique<OGLViewerGraphics>();
}

} // namespace HalvoViewer::Viewer
