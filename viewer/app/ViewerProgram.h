#pragma once

// The viewer program: start-up, the frame loop and the ordered shutdown.

#include "viewer/app/ViewerCommandLine.h"

namespace HalvoViewer::Viewer
{

// The exit code: 0 after a normal shutdown (also when the loop ended on a runtime failure), -1 when
// another instance runs or the display session cannot start, 1 when the window or the renderer
// cannot be made.
int RunViewer(const ViewerOptions& options);

} // namespace HalvoViewer::Viewer
