#pragma once

// The program's one output window with its back buffer: the colour target and depth stencil a
// frame draws into and the window then shows.

#include <cstdint>

namespace HalvoViewer::Engine::Render
{
class RenderTarget;
class DepthStencil;
} // namespace HalvoViewer::Engine::Render

namespace HalvoViewer::Engine::Windows
{

class RenderWindow
{
public:
    virtual ~RenderWindow() = default;

    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void PollEvents() = 0;
    virtual void Present() = 0;
    virtual void UpdateBackBuffer() = 0;
    virtual void Blit() = 0;
    // Borrowed; valid until the next UpdateBackBuffer.
    virtual Render::RenderTarget* GetRenderTarget() const = 0;
    virtual Render::DepthStencil* GetDepthStencil() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
};

} // namespace HalvoViewer::Engine::Windows
