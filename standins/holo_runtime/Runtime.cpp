// The entry points: one simulated display, one session at a time, the tracked viewer and frame
// submission, with the call log and the faults the settings ask for. Every entry takes the one lock
// of the runtime's state.
#include "standins/holo_runtime/HoloRuntime.h"
#include "standins/holo_runtime/Settings.h"
#include "standins/holo_runtime/Submit.h"
#include "standins/holo_runtime/Tracking.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace HoloRuntime
{

namespace
{

constexpr const char* kProductKey = "Orvel Display";
constexpr SessionHandle kHandleBase = 0x484f4c4f00000000ull;

class Runtime
{
public:
    ~Runtime()
    {
        std::lock_guard lock(mutex_);
        if (!counters_.empty())
        {
            std::string line = "counters";
            for (const auto& [name, count] : counters_)
                line += " " + name + "=" + std::to_string(count);
            Log(line);
        }
        FlushRepeats();
    }

    std::mutex mutex_;

    // Reads the settings the first time, and again when asked.
    void EnsureSettings(bool reload)
    {
        if (loaded_ && !reload)
            return;
        loaded_ = true;
        LoadedSettings fresh = LoadSettingsFromEnvironment();
        settings_ = fresh.settings;
        OpenLog();
        errors_ = fresh.errors;
        for (const std::string& error : fresh.errors)
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            Log(error);
        }
        std::fflush(stderr);
        if (!fresh.source.empty())
            Log("settings \"" + fresh.source + "\"" + (fresh.errors.empty() ? "" : " (with errors)"));
    }

    const Settings& settings() const { return settings_; }
    const std::vector<std::string>& errors() const { return errors_; }

    // The result the settings force on the entry, if any.
    std::optional<int32_t> ForcedFailure(const char* entry) const
    {
        auto found = settings_.failingEntries.find(entry);
        if (found == settings_.failingEntries.end())
            return std::nullopt;
        return found->second;
    }

    // One call-log line per call: "corvane_tl<entry> <result>" and details. A line equal to the one
    // before is counted instead of written, and the count follows when another line comes.
    int32_t Done(const char* entry, int32_t result, const std::string& detail = {})
    {
        ++counters_[entry];
        std::string line = std::string("corvane_tl") + entry + " " + std::to_string(result);
        if (!detail.empty())
            line += " " + detail;
        Log(line);
        return result;
    }

    void Log(const std::string& line)
    {
        if (callback_ != nullptr)
            callback_(line.c_str());
        if (!log_.is_open())
            return;
        if (line == lastLine_)
        {
            ++repeats_;
            return;
        }
        FlushRepeats();
        log_ << line << '\n';
        log_.flush();
        lastLine_ = line;
    }

    void SetCallback(DebugLogCallback callback) { callback_ = callback; }

    // Session.
    SessionHandle session_ = 0;
    int32_t state_ = StateNone;
    int32_t polls_ = 0;
    int64_t runningPolls_ = 0; // state polls answered since the session began running
    int64_t frames_ = 0;
    int64_t updates_ = 0;
    bool stereo_ = false;
    std::optional<TrackedViewer> cache_;
    uint32_t nextSession_ = 1;

    bool Valid(SessionHandle handle) const { return handle != 0 && handle == session_; }

    const TrackedViewer& Viewer()
    {
        if (!cache_)
            cache_ = TrackViewer(settings_, updates_);
        return *cache_;
    }

private:
    void OpenLog()
    {
        FlushRepeats();
        if (log_.is_open())
            log_.close();
        lastLine_.clear();
        if (settings_.callLog.empty())
            return;
        log_.open(std::filesystem::path(std::u8string(settings_.callLog.begin(), settings_.callLog.end())),
                  std::ios::app | std::ios::binary);
        if (!log_)
            std::fprintf(stderr, "holo_runtime: cannot open the call log \"%s\"\n",
                         settings_.callLog.c_str());
    }

    void FlushRepeats()
    {
        if (repeats_ > 0 && log_.is_open())
        {
            log_ << "repeated " << repeats_ << " more times\n";
            log_.flush();
        }
        repeats_ = 0;
    }

    bool loaded_ = false;
    Settings settings_;
    std::vector<std::string> errors_;
    std::ofstream log_;
    std::string lastLine_;
    int64_t repeats_ = 0;
    std::map<std::string, int64_t> counters_;
    DebugLogCallback callback_ = nullptr;
};

Runtime& TheRuntime()
{
    static Runtime runtime;
    return runtime;
}

// Takes the lock, reads the settings when needed and answers a forced failure; the body runs
// otherwise. `reload` re-reads the settings first.
template <typename Body> int32_t Enter(const char* entry, Body&& body, bool reload = false)
{
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex_);
    rt.EnsureSettings(reload);
    if (std::optional<int32_t> forced = rt.ForcedFailure(entry))
        return rt.Done(entry, *forced, "(fault from the settings)");
    return body(rt);
}

std::string FovText(const FovAngles& f)
{
    char text[128];
    std::snprintf(text, sizeof(text), "fov=%.5f,%.5f,%.5f,%.5f", double(f.left), double(f.right),
                  double(f.up), double(f.down));
    return text;
}

std::string PoseText(const Pose& p)
{
    char text[160];
    std::snprintf(text, sizeof(text), "q=%.5f,%.5f,%.5f,%.5f p=%.5f,%.5f,%.5f", double(p.orientation[0]),
                  double(p.orientation[1]), double(p.orientation[2]), double(p.orientation[3]),
                  double(p.position[0]), double(p.position[1]), double(p.position[2]));
    return text;
}

// The part common to both submit calls: checks, frame count, capture and leaving the running state.
template <typename Draw> int32_t Submit(Runtime& rt, const char* entry, SessionHandle session, Draw&& draw)
{
    if (!rt.Valid(session))
        return rt.Done(entry, ErrorInvalidHandle);
    if (rt.state_ != StateRunning)
        return rt.Done(entry, ErrorNotRunning);
    const Settings& s = rt.settings();
    const int64_t frame = rt.frames_ + 1;
    const bool capture = !s.capturePng.empty() && (s.captureFrame == 0 || s.captureFrame == frame);
    FrameImage image;
    std::string detail;
    int32_t result = draw(capture ? &image : nullptr, detail);
    if (result != 0)
        return rt.Done(entry, result, detail);
    rt.frames_ = frame;
    detail = "frame=" + std::to_string(frame) + " " + detail;
    if (capture)
    {
        if (WritePng(s.capturePng, image))
            detail += " captured \"" + s.capturePng + "\"";
        else
        {
            detail += " cannot write \"" + s.capturePng + "\"";
            result = ErrorFile;
        }
    }
    if (s.leaveRunningAfterFrames > 0 && frame >= s.leaveRunningAfterFrames)
    {
        rt.state_ = StateStopping;
        detail += " (leaves the running state)";
    }
    return rt.Done(entry, result, detail);
}

bool IsProduct(const char* productKey)
{
    return productKey != nullptr && std::strcmp(productKey, kProductKey) == 0;
}

} // namespace

} // namespace HoloRuntime

using namespace HoloRuntime;

HOLO_RUNTIME_API int32_t corvane_tlGetDeviceNum(const char* productKey, int32_t* count)
{
    return Enter(
        "GetDeviceNum",
        [&](Runtime& rt)
        {
            if (productKey == nullptr || count == nullptr)
                return rt.Done("GetDeviceNum", ErrorInvalidArgument);
            *count = IsProduct(productKey) ? rt.settings().deviceCount : 0;
            return rt.Done("GetDeviceNum", Success, "count=" + std::to_string(*count));
        },
        true);
}

HOLO_RUNTIME_API int32_t corvane_tlEnumerateDevices(const char* productKey, int32_t capacity,
                                                    DeviceRecord* records)
{
    return Enter(
        "EnumerateDevices",
        [&](Runtime& rt)
        {
            if (productKey == nullptr || records == nullptr || capacity < 1)
                return rt.Done("EnumerateDevices", ErrorInvalidArgument);
            const Settings& s = rt.settings();
            if (!IsProduct(productKey) || s.deviceCount == 0)
                return rt.Done("EnumerateDevices", ErrorNoDevice);
            const int32_t count = std::min(capacity, s.deviceCount);
            for (int32_t i = 0; i < count; ++i)
            {
                DeviceRecord& record = records[i];
                std::memset(&record, 0, sizeof(record));
                record.id = i;
                std::snprintf(record.productName, sizeof(record.productName), "%s (simulated)", kProductKey);
                std::snprintf(record.serialNumber, sizeof(record.serialNumber), "SIM-%04d", int(i + 1));
                // Further displays stand to the right of the first one, as far as the record's
                // 32-bit coordinates reach (a test may set a rectangle spanning all of them).
                const int64_t shift = int64_t{i} * (int64_t{s.monitor[2]} - s.monitor[0]);
                const auto place = [](int64_t value)
                { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
                record.left = place(s.monitor[0] + shift);
                record.top = s.monitor[1];
                record.right = place(s.monitor[2] + shift);
                record.bottom = s.monitor[3];
            }
            return rt.Done("EnumerateDevices", Success,
                           "count=" + std::to_string(count) + " rect=" + std::to_string(s.monitor[0]) + "," +
                               std::to_string(s.monitor[1]) + "," + std::to_string(s.monitor[2]) + "," +
                               std::to_string(s.monitor[3]));
        },
        true);
}

HOLO_RUNTIME_API int32_t corvane_tlSetDebugLogCallback(DebugLogCallback callback)
{
    return Enter("SetDebugLogCallback",
                 [&](Runtime& rt)
                 {
                     rt.SetCallback(callback);
                     return rt.Done("SetDebugLogCallback", Success);
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlCreateSession(const char* productKey, const DeviceRecord* device,
                                                 bool exclusive, int32_t flags, SessionHandle* session)
{
    return Enter("CreateSession",
                 [&](Runtime& rt)
                 {
                     if (productKey == nullptr || device == nullptr || session == nullptr)
                         return rt.Done("CreateSession", ErrorInvalidArgument);
                     if (!IsProduct(productKey) || rt.settings().deviceCount == 0 || device->id < 0 ||
                         device->id >= rt.settings().deviceCount)
                         return rt.Done("CreateSession", ErrorNoDevice);
                     if (rt.session_ != 0)
                         return rt.Done("CreateSession", ErrorAlreadyCreated);
                     rt.session_ = kHandleBase | rt.nextSession_++;
                     rt.state_ = StateCreated;
                     rt.polls_ = 0;
                     rt.frames_ = 0;
                     rt.updates_ = 0;
                     rt.stereo_ = false;
                     rt.cache_.reset();
                     *session = rt.session_;
                     char text[96];
                     std::snprintf(text, sizeof(text), "handle=0x%016llx exclusive=%d flags=%d",
                                   static_cast<unsigned long long>(rt.session_), exclusive ? 1 : 0,
                                   int(flags));
                     return rt.Done("CreateSession", Success, text);
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlDestroySession(SessionHandle* session)
{
    return Enter("DestroySession",
                 [&](Runtime& rt)
                 {
                     if (session == nullptr)
                         return rt.Done("DestroySession", ErrorInvalidArgument);
                     if (!rt.Valid(*session))
                         return rt.Done("DestroySession", ErrorInvalidHandle);
                     if (rt.state_ == StateStarting || rt.state_ == StateRunning)
                         return rt.Done("DestroySession", ErrorStillUsed);
                     rt.session_ = 0;
                     rt.state_ = StateNone;
                     *session = 0;
                     return rt.Done("DestroySession", Success);
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlBeginSession(SessionHandle session)
{
    return Enter("BeginSession",
                 [&](Runtime& rt)
                 {
                     if (!rt.Valid(session))
                         return rt.Done("BeginSession", ErrorInvalidHandle);
                     switch (rt.state_)
                     {
                     case StateStarting:
                         return rt.Done("BeginSession", -8);
                     case StateRunning:
                         return rt.Done("BeginSession", ErrorAlreadyRunning);
                     case StateStopping:
                         return rt.Done("BeginSession", -10);
                     default:
                         break;
                     }
                     rt.state_ = StateStarting;
                     rt.polls_ = 0;
                     rt.frames_ = 0;
                     return rt.Done("BeginSession", Success);
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlEndSession(SessionHandle session)
{
    return Enter("EndSession",
                 [&](Runtime& rt)
                 {
                     if (!rt.Valid(session))
                         return rt.Done("EndSession", ErrorInvalidHandle);
                     rt.state_ = StateCreated;
                     rt.stereo_ = false;
                     return rt.Done("EndSession", Success);
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlGetSessionState(SessionHandle session, int32_t* state)
{
    return Enter("GetSessionState",
                 [&](Runtime& rt)
                 {
                     if (state == nullptr)
                         return rt.Done("GetSessionState", ErrorInvalidArgument);
                     if (!rt.Valid(session))
                         return rt.Done("GetSessionState", ErrorInvalidHandle);
                     if (rt.state_ == StateStarting && !rt.settings().neverRunning &&
                         ++rt.polls_ >= rt.settings().pollsUntilRunning)
                     {
                         rt.state_ = StateRunning;
                         rt.runningPolls_ = 0;
                     }
                     if (rt.state_ == StateRunning && ++rt.runningPolls_ == rt.settings().leaveRunningAtPoll)
                         rt.state_ = StateStopping;
                     *state = rt.state_;
                     return rt.Done("GetSessionState", Success, "state=" + std::to_string(rt.state_));
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlUpdateTrackingResultCache(SessionHandle session)
{
    return Enter("UpdateTrackingResultCache",
                 [&](Runtime& rt)
                 {
                     if (!rt.Valid(session))
                         return rt.Done("UpdateTrackingResultCache", ErrorInvalidHandle);
                     if (rt.state_ != StateRunning)
                         return rt.Done("UpdateTrackingResultCache", ErrorNotRunning);
                     rt.cache_ = TrackViewer(rt.settings(), rt.updates_++);
                     return rt.Done("UpdateTrackingResultCache", Success,
                                    rt.cache_->gazeRefused ? "(eye_gaze leaves a panel corner behind an "
                                                             "eye: the eyes look at the panel's centre)"
                                                           : "");
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlGetCachedPose(SessionHandle session, int32_t index, Pose* pose,
                                                 uint8_t* flag)
{
    return Enter("GetCachedPose",
                 [&](Runtime& rt)
                 {
                     const std::string which = "index=" + std::to_string(index);
                     if (pose == nullptr || index < 0 || index > 2)
                         return rt.Done("GetCachedPose", ErrorInvalidArgument, which);
                     if (!rt.Valid(session))
                         return rt.Done("GetCachedPose", ErrorInvalidHandle, which);
                     if (rt.state_ != StateRunning)
                         return rt.Done("GetCachedPose", ErrorNotRunning, which);
                     if (index == rt.settings().failPoseIndex)
                         return rt.Done("GetCachedPose", rt.settings().failPoseCode,
                                        which + " (fault from the settings)");
                     *pose = rt.Viewer().poses[size_t(index)];
                     if (flag != nullptr)
                         *flag = 1; // tracked
                     return rt.Done("GetCachedPose", Success, which + " " + PoseText(*pose));
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlGetProjection(SessionHandle session, int32_t index, FovAngles* fov)
{
    return Enter("GetProjection",
                 [&](Runtime& rt)
                 {
                     const std::string which = "index=" + std::to_string(index);
                     if (fov == nullptr || index < 0 || index > 2)
                         return rt.Done("GetProjection", ErrorInvalidArgument, which);
                     if (!rt.Valid(session))
                         return rt.Done("GetProjection", ErrorInvalidHandle, which);
                     if (rt.state_ != StateRunning)
                         return rt.Done("GetProjection", ErrorNotRunning, which);
                     if (index == rt.settings().failProjectionIndex)
                         return rt.Done("GetProjection", rt.settings().failProjectionCode,
                                        which + " (fault from the settings)");
                     *fov = rt.Viewer().frusta[size_t(index)];
                     return rt.Done("GetProjection", Success, which + " " + FovText(*fov));
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlSubmitD3d11(SessionHandle session, void* device, void* frame, int32_t,
                                               void* backBuffer)
{
    return Enter("SubmitD3d11",
                 [&](Runtime& rt)
                 {
                     if (device == nullptr || frame == nullptr || backBuffer == nullptr)
                         return rt.Done("SubmitD3d11", ErrorInvalidArgument);
                     return Submit(rt, "SubmitD3d11", session,
                                   [&](FrameImage* capture, std::string& detail)
                                   { return SubmitD3d11Frame(device, frame, backBuffer, capture, detail); });
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlSubmitD3d12(SessionHandle, void*, void*, int32_t, void*)
{
    return Enter("SubmitD3d12", [&](Runtime& rt) { return rt.Done("SubmitD3d12", ErrorUnsupported); });
}

HOLO_RUNTIME_API int32_t corvane_tlSubmitOpengl(SessionHandle session, uint32_t frame, int32_t,
                                                uint32_t backBuffer)
{
    return Enter("SubmitOpengl",
                 [&](Runtime& rt)
                 {
                     return Submit(rt, "SubmitOpengl", session,
                                   [&](FrameImage* capture, std::string& detail)
                                   { return SubmitOpenglFrame(frame, backBuffer, capture, detail); });
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlSubmitMultiPassD3d11(SessionHandle, void*, void* const*, int32_t, void*)
{
    return Enter("SubmitMultiPassD3d11",
                 [&](Runtime& rt) { return rt.Done("SubmitMultiPassD3d11", ErrorUnsupported); });
}

HOLO_RUNTIME_API int32_t corvane_tlSubmitMultiPassD3d12(SessionHandle, void*, void* const*, int32_t, void*)
{
    return Enter("SubmitMultiPassD3d12",
                 [&](Runtime& rt) { return rt.Done("SubmitMultiPassD3d12", ErrorUnsupported); });
}

HOLO_RUNTIME_API int32_t corvane_tlSubmitMultiPassOpengl(SessionHandle, const uint32_t*, int32_t, uint32_t)
{
    return Enter("SubmitMultiPassOpengl",
                 [&](Runtime& rt) { return rt.Done("SubmitMultiPassOpengl", ErrorUnsupported); });
}

HOLO_RUNTIME_API int32_t corvane_tlEnableStereo(SessionHandle session, bool enable)
{
    return Enter("EnableStereo",
                 [&](Runtime& rt)
                 {
                     if (!rt.Valid(session))
                         return rt.Done("EnableStereo", ErrorInvalidHandle);
                     rt.stereo_ = enable;
                     return rt.Done("EnableStereo", Success, enable ? "on" : "off");
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlSetColorSpace(SessionHandle session, int32_t colorSpace)
{
    return Enter("SetColorSpace",
                 [&](Runtime& rt)
                 {
                     if (!rt.Valid(session))
                         return rt.Done("SetColorSpace", ErrorInvalidHandle);
                     return rt.Done("SetColorSpace", Success, std::to_string(colorSpace));
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlGetTargetMonitorRectangle(SessionHandle session, int32_t* rectangle)
{
    return Enter("GetTargetMonitorRectangle",
                 [&](Runtime& rt)
                 {
                     if (rectangle == nullptr)
                         return rt.Done("GetTargetMonitorRectangle", ErrorInvalidArgument);
                     if (!rt.Valid(session))
                         return rt.Done("GetTargetMonitorRectangle", ErrorInvalidHandle);
                     std::copy(rt.settings().monitor.begin(), rt.settings().monitor.end(), rectangle);
                     return rt.Done("GetTargetMonitorRectangle", Success);
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlGetDisplaySpec(SessionHandle session, DisplaySpec* spec)
{
    return Enter("GetDisplaySpec",
                 [&](Runtime& rt)
                 {
                     if (spec == nullptr)
                         return rt.Done("GetDisplaySpec", ErrorInvalidArgument);
                     if (!rt.Valid(session))
                         return rt.Done("GetDisplaySpec", ErrorInvalidHandle);
                     const Settings& s = rt.settings();
                     if (s.displaySpecUnwritten)
                         return rt.Done("GetDisplaySpec", Success, "(record left unwritten)");
                     spec->widthMetres = s.panelWidthMetres;
                     spec->heightMetres = s.panelHeightMetres;
                     spec->widthPixels = s.panelWidthPixels;
                     spec->heightPixels = s.panelHeightPixels;
                     spec->pixelCount = s.panelWidthPixels * s.panelHeightPixels;
                     spec->tiltRadians = s.tiltRadians;
                     return rt.Done("GetDisplaySpec", Success);
                 });
}

// The runtime's system errors are the problems found in its settings file.
HOLO_RUNTIME_API int32_t corvane_tlGetXrSystemError(int32_t index, char* text, int32_t capacity)
{
    return Enter("GetXrSystemError",
                 [&](Runtime& rt)
                 {
                     if (text == nullptr || capacity < 1 || index < 0 || size_t(index) >= rt.errors().size())
                         return rt.Done("GetXrSystemError", ErrorInvalidArgument);
                     std::snprintf(text, size_t(capacity), "%s", rt.errors()[size_t(index)].c_str());
                     return rt.Done("GetXrSystemError", Success);
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlGetXrSystemErrorNum(int32_t* count)
{
    return Enter("GetXrSystemErrorNum",
                 [&](Runtime& rt)
                 {
                     if (count == nullptr)
                         return rt.Done("GetXrSystemErrorNum", ErrorInvalidArgument);
                     *count = static_cast<int32_t>(rt.errors().size());
                     return rt.Done("GetXrSystemErrorNum", Success, "count=" + std::to_string(*count));
                 });
}

HOLO_RUNTIME_API int32_t corvane_tlGetXrSystemErrorList(int32_t* codes, int32_t capacity)
{
    return Enter("GetXrSystemErrorList",
                 [&](Runtime& rt)
                 {
                     if (codes == nullptr || capacity < 0)
                         return rt.Done("GetXrSystemErrorList", ErrorInvalidArgument);
                     const size_t count = std::min(size_t(capacity), rt.errors().size());
                     for (size_t i = 0; i < count; ++i)
                         codes[i] = ErrorFile;
                     return rt.Done("GetXrSystemErrorList", Success);
                 });
}
