#pragma once

// The viewer program: start-up, the frame loop and the ordered shutdown.

#include "viewer/app/ViewerCommandLine.h"

namespace HalvoViewer::Engine::Render
{
class Renderer;
}

namespace HalvoViewer::Viewer
{

class Viewer;
struct UserAdjustment;

// The clip values and real-scale flags of the next frame: when the user may switch the clip mode,
// their choice overrides what the commands set (clipping on, mode 2 for user mode 1, else mode 1);
// real scale exists only for the ZBrush host and is switched off for every other host.
void ApplyUserClipAndScale(const UserAdjustment& adjustment, Engine::Render::Renderer& renderer, Viewer& viewer);

// The exit code: 0 after a normal shutdown (also when the loop ended on a runtime failure), -1 when
// another instance runs or the display session cannot start, 1 when the window or the renderer
// cannot be made.
int RunViewer(const ViewerOptions& options);

} // namespace HalvoViewer::Viewer
