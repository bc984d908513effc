#pragma once

// What differs between the viewer's two graphics paths: the window and its render subsystem, the
// UI layer's backends, and how a finished side-by-side frame is handed to the display runtime.

#include "viewer/app/RuntimeBinding.h"

#include <cstdint>
#include <memory>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Render
{
class RenderTarget;
}

namespace HalvoViewer::Engine::Windows
{
class RenderWindow;
}

namespace HalvoViewer::Viewer
{

class ViewerGraphics
{
public:
    virtual ~ViewerGraphics() = default;

    // Opens the window with the given title and size, adds the render subsystem made on it to the
    // context and starts the UI layer's backends. False when the window did not open.
    virtual bool Create(Engine::Core::Context& context, const char* title, int32_t width, int32_t height) = 0;
    virtual Engine::Windows::RenderWindow* GetWindow() const = 0;
    // The window handle the game pad reads for (Windows); null elsewhere.
    virtual void* GetNativeWindow() const = 0;
    // Makes the window a borderless popup of the given size at the given desktop position.
    virtual void PlaceWindow(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    virtual void NewUIFrame() = 0;
    // Draws the UI layer's current draw data into whatever target is bound.
    virtual void RenderUIDrawData() = 0;
    virtual void ShutdownUI() = 0;
    // Hands the side-by-side frame to the runtime, which draws it into the window's back buffer.
    virtual int32_t Submit(SessionHandle session, Engine::Render::RenderTarget* frame,
                           Engine::Render::RenderTarget* backBuffer) = 0;
    virtual void DestroyWindow() = 0;
};

std::unique_ptr<ViewerGraphics> CreateOpenGLGraphics();
#ifdef _WIN32
std::unique_ptr<ViewerGraphics> CreateD3D11Graphics();
#endif

} // namespace HalvoViewer::Viewer
