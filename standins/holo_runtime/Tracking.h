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
    // The gaze direction of the settings left a panel corner behind an eye: the eyes look at the
    // panel's centre instead.
    bool gazeRefused = false;
};

// The viewer after `updates` tracking updates (the scripted path advances one step per update).
// The head sits `eye_distance_m` in front of the panel's centre, moved by the head offset and the
// scripted path; the eyes sit beside it along the panel's right axis. They look square at the panel
// (their axes are the panel's), at the panel's centre, or along a given direction. Each frustum is
// the smallest off-axis frustum that encloses the panel's four corners: for eyes square to the
// panel it passes exactly through them, for turned eyes the panel's image is a general
// quadrilateral inside it.
TrackedViewer TrackViewer(const Settings& settings, int64_t updates);

} // namespace HoloRuntime
