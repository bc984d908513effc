#pragma once

// The tracked viewer in front of the tilted panel: head and eye poses and the eyes' off-axis
// frusta through the panel.
//
// Internally everything is placed in the panel frame: origin at the middle of the panel's bottom
// edge, X to the right, Y up, Z towards the viewer; the panel rises from its bottom edge at the
// tilt angle above the desk. The runtime's own frame, in which poses are reported, is the panel
// frame turned half round the vertical axis (X and Z negated).

#include "standins/holo_runtime/HoloRuntime.h"
#include "standins/holo_runtime/Settings.h"

#include <array>

namespace HoloRuntime
{

struct TrackedViewer
{
    std::array<Pose, 3> poses{};       // head, left eye, right eye, in the runtime's frame
    std::array<FovAngles, 3> frusta{}; // the same order
};

// The viewer after `updates` tracking updates (the scripted path advances one step per update).
// The eyes look square at the panel (their axes are the panel's), so each frustum is the
// generalised off-axis frustum that passes exactly through the panel's four corners.
TrackedViewer TrackViewer(const Settings& settings, int64_t updates);

} // namespace HoloRuntime
