#pragma once

// A GLFW window with an OpenGL context. Its back buffer is a colour texture and a depth
// renderbuffer of the OpenGL backend, copied into the window's own framebuffer by Blit.

#include "engine/windows/RenderWindow.h"

#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace HalvoViewer::Engine::Render::OGL
{
class OGLRenderTarget;
class OGLDepthStencil;
} // namespace HalvoViewer::Engine::Render::OGL

namespace HalvoViewer::Engine::Windows
{

class OGLWindow : public RenderWindow
{
public:
    OGLWindow() = default;
    ~OGLWindow() override;
    OGLWindow(const OGLWindow&) = delete;
    OGLWindow& operator=(const OGLWindow&) = delete;

    // Title in UTF-8. Makes the window and its context current on the calling thread.
    bool Create(const char* title, int32_t width, int32_t height);
    void SetSwapInterval(int32_t interval);
    GLFWwindow* GetGLFWWindow() const { return window_; }

    void Close() override;
    bool IsOpen() const override;
    void PollEvents() override;
    void Present() override;
    void UpdateBackBuffer() override;
    void Blit() override;
    Render::RenderTarget* GetRenderTarget() const override;
    Render::DepthStencil* GetDepthStencil() const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;

private:
    GLFWwindow* window_ = nullptr;
    std::shared_ptr<Render::OGL::OGLRenderTarget> renderTarget_;
    std::shared_ptr<Render::OGL::OGLDepthStencil> depthStencil_;
    uint32_t blitFramebuffer_ = 0;
    // The life of this window's context, and the window whose context was current before it.
    uint64_t life_ = 0;
    GLFWwindow* previous_ = nullptr;
};

} // namespace HalvoViewer::Engine::Windows
