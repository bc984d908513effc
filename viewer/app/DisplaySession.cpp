#include "viewer/app/DisplaySession.h"

#include "engine/core/Context.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace HalvoViewer::Viewer
{

namespace
{

constexpr int64_t kRunningWaitNanoseconds = 4'999'999'999;

void WriteLine(const char* message)
{
    if (message != nullptr)
        std::fputs(message, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// end - start without overflow for whatever rectangle the runtime reports; the caller refuses
// sizes it cannot use.
int32_t Extent(int32_t start, int32_t end)
{
    const int64_t extent = static_cast<int64_t>(end) - start;
    return static_cast<int32_t>(std::clamp<int64_t>(extent, INT32_MIN, INT32_MAX));
}

bool Fail(int32_t code, const char* message)
{
    ReportRuntimeError(code, message);
    return false;
}

// A session that was created but never reached the running state is closed again, so that the
// runtime does not keep it and refuse the next start. Both results are of no use here: ending a
// session that never began may fail, and destroying is tried regardless.
void DiscardSession(DisplaySessionState& state)
{
    EndSession(state.session);
    DestroySession(&state.session);
    state.session = 0;
}

} // namespace

DisplaySessionState& CurrentDisplaySession()
{
    static DisplaySessionState state;
    return state;
}

int64_t PerformanceCounterNanoseconds()
{
    const Platform::PerformanceCounterReading reading = Platform::ReadPerformanceCounter();
    return Engine::Core::Context::CounterToNanoseconds(reading.count, reading.frequency);
}

bool StartDisplaySession(const char* productKey)
{
    DisplaySessionState& state = CurrentDisplaySession();
    int32_t code = LoadRuntime(productKey);
    if (code != 0)
        return Fail(code, "Runtime is not found.");

    DeviceRecord devices[3] = {};
    code = EnumerateDevices(productKey, 3, devices);
    if (code != 0)
        return Fail(code, "There are no Orvel Displays.");

    const DeviceRecord& device = devices[0];
    state.displayRect = {device.left, device.top, device.right, device.bottom};
    state.displayWidth = Extent(device.left, device.right);
    state.displayHeight = Extent(device.top, device.bottom);

    code = CreateSession(productKey, &device, true, 0, &state.session);
    if (code != 0)
        return Fail(code, "CreateSession Error.");

    code = BeginSession(state.session);
    if (code != 0)
    {
        Fail(code, "BeginSession Error.");
        DiscardSession(state);
        return false;
    }
    if (!WaitUntilRunningState(state.session))
    {
        Fail(0, "WaitUntilRunningState Error.");
        DiscardSession(state);
        return false;
    }
    EnableStereo(state.session, true);
    return true;
}

bool WaitUntilRunningState(SessionHandle session, NanosecondClock now)
{
    const int64_t start = now();
    for (;;)
    {
        int32_t state = 0;
        if (GetSessionState(session, &state) != 0)
            return false;
        if (state == kSessionStateRunning)
            return true;
        if (now() - start > kRunningWaitNanoseconds)
            return false;
    }
}

void EndDisplaySession()
{
    DisplaySessionState& state = CurrentDisplaySession();
    EnableStereo(state.session, false);
    WriteLine("Session disconnected.");
    int32_t code = EndSession(state.session);
    if (code != 0)
    {
        ReportRuntimeError(code, "EndSession Error.");
        return;
    }
    code = DestroySession(&state.session);
    if (code != 0)
        ReportRuntimeError(code, "DestroySession Error.");
}

int32_t QueryEyeTracking(SessionHandle session, EyeTracking& out, const char** failedStep)
{
    static const char* const poseSteps[3] = {"GetCachedPose(HEAD) Error.", "GetCachedPose(LET_EYE) Error.",
                                             "GetCachedPose(RIGHT_EYE) Error."};
    static const char* const projectionSteps[3] = {
        "GetProjection(HEAD) Error.", "GetProjection(LEFT_EYE) Error.", "GetProjection(RIGHT_EYE) Error."};
    *failedStep = nullptr;
    for (Pose& pose : out.poses)
        pose = Pose{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    UpdateTrackingResultCache(session);
    for (int32_t i = 0; i < 3; ++i)
    {
        uint8_t flag = 0;
        const int32_t code = GetCachedPose(session, i, &out.poses[i], &flag);
        if (code != 0)
        {
            *failedStep = poseSteps[i];
            return code;
        }
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        const int32_t code = GetProjection(session, i, &out.projections[i]);
        if (code != 0)
        {
            *failedStep = projectionSteps[i];
            return code;
        }
    }
    return 0;
}

std::string RuntimeResultText(int32_t code)
{
    static const char* const texts[] = {
        "XR Runtime is not installed",
        "Invalid argument",
        "Problems with XR Runtime",
        "Unsupported function called",
        "Invalid handle",
        "A session is already created",
        "A session is already ready",
        "A session is already starting",
        "A session is already running",
        "A session is already stopping",
        "A session is not created ",
        "A session is not ready",
        "A session is not running",
        "A session is still used ",
        "Failed to obtain correct pose",
        "Failed to set data",
        "Failed to access the file",
        "Failed to find the device",
    };
    constexpr int32_t count = static_cast<int32_t>(sizeof(texts) / sizeof(texts[0]));
    if (code < 0 && code >= -count)
        return texts[-code - 1];
    return "Unknown error(" + std::to_string(code) + ")";
}

std::string RuntimeErrorText(int32_t code, const char* message)
{
    std::string text = "Halvo runtime error occurred.\n";
    if (message != nullptr)
    {
        text += message;
        text += "\n";
    }
    if (code != 0)
        text += "[" + RuntimeResultText(code) + "]\n";
    return text;
}

void ShowRuntimeError(int32_t code, const char* message)
{
    Platform::ShowMessageBox("Halvo runtime error", RuntimeErrorText(code, message),
                             Platform::MessageBoxKind::Ok, Platform::MessageBoxText::Ansi);
}

void ReportRuntimeError(int32_t code, const char* message)
{
    ShowRuntimeError(code, message);
    WriteLine(message);
}

} // namespace HalvoViewer::Viewer
