#pragma once

// The session with the display runtime: opened before the viewer's window exists (its monitor
// rectangle is where the window goes), closed at shutdown; and the one message box that shows
// every failed runtime step.

#include "viewer/app/RuntimeBinding.h"

#include <cstdint>
#include <string>

namespace HalvoViewer::Viewer
{

struct DisplayRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The process-wide session state, written by StartDisplaySession.
struct DisplaySessionState
{
    SessionHandle session = 0;
    DisplayRect displayRect;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
};

DisplaySessionState& CurrentDisplaySession();

// Loads the runtime, finds the display, creates and begins a session, waits until it runs and
// switches stereo on. A failure shows the runtime error box, writes its message to standard output
// and returns false; a session created on the way is ended and destroyed again. The product key is
// "Orvel Display" but for tests.
bool StartDisplaySession(const char* productKey = kDisplayProductKey);

// Nanoseconds of a monotonic clock.
using NanosecondClock = int64_t (*)();
int64_t PerformanceCounterNanoseconds();

// True once the session reports the running state within 5 seconds of `now`; false as soon as the
// state query fails.
bool WaitUntilRunningState(SessionHandle session, NanosecondClock now = PerformanceCounterNanoseconds);

// Closes the session at shutdown: stereo off, "Session disconnected.", EndSession and, only when
// that succeeded, DestroySession. Failures are shown in the runtime error box.
void EndDisplaySession();

// What the runtime reports for one frame: poses and frustum angles of head, left eye and right eye
// (indices 0, 1, 2).
struct EyeTracking
{
    Pose poses[3];
    FovAngles projections[3];
};

// Refreshes the runtime's tracking cache and reads the three poses, then the three projections.
// The first failing query ends the reading: its result is returned and `failedStep` names it (the
// message of the frame loop's error box); 0 and null when all succeeded.
int32_t QueryEyeTracking(SessionHandle session, EyeTracking& out, const char** failedStep);

// The bracketed translation of a runtime result code ("Unknown error(<code>)" for codes without
// one).
std::string RuntimeResultText(int32_t code);

// The text of the runtime error box.
std::string RuntimeErrorText(int32_t code, const char* message);

// Shows the runtime error box (modal, OK). Callers write the message to standard output afterwards.
void ShowRuntimeError(int32_t code, const char* message);

// ShowRuntimeError, then the message and a line end to standard output.
void ReportRuntimeError(int32_t code, const char* message);

} // namespace HalvoViewer::Viewer
