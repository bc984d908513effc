#pragma once

// The stereo path of one frame: eye poses and projections from the display runtime, two eye
// renders of the Viewer, and the warp of each eye image onto the tilted panel.

#include "engine/render/RenderSettings.h"
#include "viewer/app/Stereo.h"

#include <cstdint>
#include <memory>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Render
{
class DepthStencil;
class RenderContext;
class RenderSubsystem;
class RenderTarget;
class Renderer;
} // namespace HalvoViewer::Engine::Render

namespace HalvoViewer::Viewer
{

class Viewer;

// The five targets of the stereo frame, all RGBA 8-bit: each eye and each warped eye at the
// display's size, and the side-by-side frame twice as wide.
struct StereoTargets
{
    std::shared_ptr<Engine::Render::RenderTarget> leftEye;
    std::shared_ptr<Engine::Render::RenderTarget> rightEye;
    std::shared_ptr<Engine::Render::RenderTarget> leftWarped;
    std::shared_ptr<Engine::Render::RenderTarget> rightWarped;
    std::shared_ptr<Engine::Render::RenderTarget> sideBySide;

    // The largest side of a texture that both graphics APIs hold (the Direct3D 11 limit, and what
    // OpenGL 4.3 guarantees). Drivers asked for far more may crash instead of refusing, so larger
    // targets are never asked for: the side-by-side frame is twice the display's width.
    static constexpr int32_t kLargestTargetSide = 16384;

    // False (and no target kept) when the size is not positive, the side-by-side frame would be
    // wider than the largest side, or any target cannot be made.
    bool Create(Engine::Render::RenderSubsystem& subsystem, int32_t width, int32_t height);
    // Releases them in the reverse order of their creation.
    void Release();
};

class StereoPass
{
public:
    enum class Result
    {
        Rendered, // both warped targets hold this frame's eye images
        Skip,     // the session does not run at the moment: nothing more this iteration
        Leave,    // a runtime query failed: the frame loop ends
    };

    StereoPass(Engine::Core::Context* context, Engine::Render::Renderer* renderer,
               Engine::Render::RenderContext* renderContext, StereoTargets* targets);

    // Queries the runtime, renders both eyes into their targets and warps them. The Viewer's camera
    // record in use holds the eye matrices afterwards until RestoreCamera.
    Result Render(Viewer& viewer, Engine::Render::RenderTarget* backBuffer,
                  Engine::Render::DepthStencil* depthStencil);
    // Draws the two warped eye images side by side into the side-by-side target (the UI layer's
    // drawing into the warped targets comes before).
    void Compose();
    // Writes the camera record's own view and projection back.
    void RestoreCamera(Viewer& viewer);

private:
    void Warp(Engine::Render::RenderTarget* eye, Engine::Render::RenderTarget* warped, const PanelWarp& warp);

    Engine::Core::Context* context_;
    Engine::Render::Renderer* renderer_;
    Engine::Render::RenderContext* renderContext_;
    StereoTargets* targets_;
    Engine::Render::RenderCameraSettings saved_;
    bool savedValid_ = false;
    WarpFaultLog warpFaults_;
};

} // namespace HalvoViewer::Viewer
