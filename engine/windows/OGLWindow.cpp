#include "engine/windows/OGLWindow.h"

#include "engine/render/ogl/OGLContextLife.h"
#include "engine/render/ogl/OGLResources.h"

// glad's header comes first so that GLFW does not pull in the system's GL header.
#include <glad/gl.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <algorithm>
#include <vector>

namespace HalvoViewer::Engine::Windows
{

using Render::OGL::OGLContextLife;

namespace
{

// The windows that have a GLFW window, in the order they were made (main thread only). A
// closing window hands the current context back only to a window that is still here.
std::vector<const OGLWindow*> g_openWindows;

const OGLWindow* FindOpen(GLFWwindow* window)
{
    if (window == nullptr)
        return nullptr;
    const auto found = std::find_if(g_openWindows.begin(), g_openWindows.end(),
                                    [&](const OGLWindow* open) { return open->GetGLFWWindow() == window; });
    return found != g_openWindows.end() ? *found : nullptr;
}

} // namespace

OGLWindow::~OGLWindow()
{
    Close();
}

bool OGLWindow::Create(const char* title, int32_t width, int32_t height)
{
    Close();
    if (glfwInit() != GLFW_TRUE)
        return false;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_FALSE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);

    GLFWwindow* previous = glfwGetCurrentContext();
    window_ = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (window_ == nullptr)
    {
        glfwTerminate();
        return false;
    }
    previous_ = previous;
    g_openWindows.push_back(this);
    glfwMakeContextCurrent(window_);
    OGLContextLife::Begin();
    life_ = OGLContextLife::Current();

    if (gladLoadGL(reinterpret_cast<GLADloadfunc>(glfwGetProcAddress)) == 0)
        return false;

    glGenFramebuffers(1, &blitFramebuffer_);
    return true;
}

void OGLWindow::SetSwapInterval(int32_t interval)
{
    if (window_ != nullptr)
        glfwSwapInterval(interval);
}

void OGLWindow::Close()
{
    if (window_ == nullptr)
        return;

    // This window's objects are deleted on its own context and in its own life, whichever
    // window's context is current now; that one is current again afterwards.
    GLFWwindow* current = glfwGetCurrentContext();
    glfwMakeContextCurrent(window_);
    OGLContextLife::Resume(life_);
    // Names are zeroed once deleted, so a second Close deletes nothing.
    if (blitFramebuffer_ != 0)
        glDeleteFramebuffers(1, &blitFramebuffer_);
    blitFramebuffer_ = 0;
    renderTarget_.reset();
    depthStencil_.reset();
    // Whatever else still holds GL objects of this context must not delete them from now on.
    OGLContextLife::End();
    g_openWindows.erase(std::remove(g_openWindows.begin(), g_openWindows.end(), this), g_openWindows.end());
    glfwDestroyWindow(window_);

    // When this window's context was the current one, the context that was current before this
    // window was made takes its place again, if its window is still open.
    const OGLWindow* next = FindOpen(current == window_ ? previous_ : current);
    GLFWwindow* nextWindow = current == window_ ? (next != nullptr ? next->window_ : nullptr) : current;
    window_ = nullptr;
    previous_ = nullptr;
    life_ = 0;
    if (nextWindow != nullptr)
    {
        glfwMakeContextCurrent(nextWindow);
        OGLContextLife::Resume(next != nullptr ? next->life_ : 0);
    }
}

bool OGLWindow::IsOpen() const
{
    return window_ != nullptr && glfwWindowShouldClose(window_) == GLFW_FALSE;
}

void OGLWindow::PollEvents()
{
    if (window_ != nullptr)
        glfwPollEvents();
}

void OGLWindow::Present()
{
    if (window_ != nullptr)
        glfwSwapBuffers(window_);
}

void OGLWindow::UpdateBackBuffer()
{
    if (window_ == nullptr)
        return;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    if (renderTarget_ != nullptr && renderTarget_->GetWidth() == static_cast<uint32_t>(width) &&
        renderTarget_->GetHeight() == static_cast<uint32_t>(height))
        return;

    renderTarget_.reset();
    depthStencil_.reset();
    auto target = std::make_shared<Render::OGL::OGLRenderTarget>();
    auto depth = std::make_shared<Render::OGL::OGLDepthStencil>();
    if (target->Create(Render::TextureFormat::RGBA8, static_cast<uint32_t>(width),
                       static_cast<uint32_t>(height)) &&
        depth->Create(Render::TextureFormat::D24S8, static_cast<uint32_t>(width),
                      static_cast<uint32_t>(height)))
    {
        renderTarget_ = std::move(target);
        depthStencil_ = std::move(depth);
    }
}

void OGLWindow::Blit()
{
    const auto* target = Core::Cast<Render::OGL::OGLRenderTarget>(renderTarget_.get());
    const auto* texture =
        target != nullptr ? Core::Cast<Render::OGL::OGLTexture>(target->GetTexture()) : nullptr;
    if (texture == nullptr || texture->GetTextureName() == 0)
        return;

    glBindFramebuffer(GL_FRAMEBUFFER, blitFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetTextureName(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, blitFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const auto width = static_cast<GLint>(target->GetWidth());
    const auto height = static_cast<GLint>(target->GetHeight());
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);

    glBindFramebuffer(GL_FRAMEBUFFER, blitFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Render::RenderTarget* OGLWindow::GetRenderTarget() const
{
    return renderTarget_.get();
}

Render::DepthStencil* OGLWindow::GetDepthStencil() const
{
    return depthStencil_.get();
}

int32_t OGLWindow::GetWidth() const
{
    return renderTarget_ != nullptr ? static_cast<int32_t>(renderTarget_->GetWidth()) : 0;
}

int32_t OGLWindow::GetHeight() const
{
    return renderTarget_ != nullptr ? static_cast<int32_t>(renderTarget_->GetHeight()) : 0;
}

} // namespace HalvoViewer::Engine::Windows
