#pragma once

// The binding to the display maker's runtime library, holo_runtime, which the viewer loads at run
// time from the runtime's install folder (found in the registry). All 24 exported entries must
// resolve into the process-wide function table, or the library is refused. The forwarders below are
// how the rest of the viewer calls the runtime: -1 while no table is loaded, -4 for a missing entry,
// otherwise the runtime's own result (0 success, negative error codes).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace HalvoViewer::Viewer
{

// The product key the viewer passes everywhere.
inline constexpr const char* kDisplayProductKey = "Orvel Display";

// The version of the runtime this binding is written for.
inline constexpr uint32_t kRuntimeWrapperVersion[4] = {0, 12, 0, 0};

using SessionHandle = uint64_t;

// The session state value that means running; the viewer tests for no other.
inline constexpr int32_t kSessionStateRunning = 8;

#pragma pack(push, 1)

struct DeviceRecord
{
    uint8_t reserved0[4];
    char text1[256];
    char text2[256];
    // Target monitor rectangle in desktop pixels.
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint8_t reserved1[16];
};

struct Pose
{
    // Orientation quaternion x, y, z, w.
    float orientation[4];
    // Position in metres.
    float position[3];
};

// Half-angles of an eye's frustum in radians from the view axis (left and down negative for a
// frustum around the axis).
struct FovAngles
{
    float left;
    float right;
    float up;
    float down;
};

// Pre-set with the values the viewer assumes when the runtime writes nothing.
struct DisplaySpec
{
    float panelWidth = 0.3442176f;  // metres
    float panelHeight = 0.1936224f; // metres
    int32_t pixelWidth = 3840;
    int32_t pixelHeight = 2160;
    int32_t pixelCount = 8294400;
    float tilt = 0.785398f; // radians between panel and desk
};

#pragma pack(pop)

static_assert(sizeof(DeviceRecord) == 548);
static_assert(sizeof(Pose) == 28);
static_assert(sizeof(FovAngles) == 16);
static_assert(sizeof(DisplaySpec) == 24);

// The runtime's entries. Those the viewer never calls are kept as untyped addresses.
struct RuntimeFunctionTable
{
    using Untyped = void (*)();

    Untyped GetDeviceNum = nullptr;
    int32_t (*EnumerateDevices)(const char* productKey, int32_t capacity, DeviceRecord* records) = nullptr;
    Untyped SetDebugLogCallback = nullptr;
    int32_t (*CreateSession)(const char* productKey, const DeviceRecord* device, bool flag, int32_t option,
                             SessionHandle* out) = nullptr;
    int32_t (*DestroySession)(SessionHandle* session) = nullptr;
    int32_t (*BeginSession)(SessionHandle session) = nullptr;
    int32_t (*EndSession)(SessionHandle session) = nullptr;
    int32_t (*GetSessionState)(SessionHandle session, int32_t* state) = nullptr;
    int32_t (*UpdateTrackingResultCache)(SessionHandle session) = nullptr;
    int32_t (*GetCachedPose)(SessionHandle session, int32_t index, Pose* out, uint8_t* flag) = nullptr;
    int32_t (*GetProjection)(SessionHandle session, int32_t index, FovAngles* out) = nullptr;
    int32_t (*SubmitD3d11)(SessionHandle session, void* device, void* frame, int32_t option,
                           void* backBuffer) = nullptr;
    Untyped SubmitD3d12 = nullptr;
    int32_t (*SubmitOpengl)(SessionHandle session, uint32_t frame, int32_t option,
                            uint32_t backBuffer) = nullptr;
    Untyped SubmitMultiPassD3d11 = nullptr;
    Untyped SubmitMultiPassD3d12 = nullptr;
    Untyped SubmitMultiPassOpengl = nullptr;
    int32_t (*EnableStereo)(SessionHandle session, bool enable) = nullptr;
    Untyped SetColorSpace = nullptr;
    Untyped GetTargetMonitorRectangle = nullptr;
    int32_t (*GetDisplaySpec)(SessionHandle session, DisplaySpec* inout) = nullptr;
    Untyped GetXrSystemError = nullptr;
    Untyped GetXrSystemErrorNum = nullptr;
    Untyped GetXrSystemErrorList = nullptr;
};

inline constexpr int kRuntimeEntryCount = 24;

// The exported names in table order ("corvane_tl" + entry name).
extern const char* const kRuntimeEntryNames[kRuntimeEntryCount];

// A failed registry read: its message and the system's error code.
class RegistryError : public std::runtime_error
{
public:
    RegistryError(const std::string& message, int32_t code) : std::runtime_error(message), code_(code) {}
    int32_t Code() const { return code_; }

private:
    int32_t code_;
};

struct RuntimeVersionCheck
{
    bool ok = false;
    std::string message; // empty when the installed version matches
};

// The runtime's install folder from the registry; empty when it cannot be read.
std::filesystem::path ReadInstallPath(const char* productKey);

// "a,b,c,d" in decimal.
std::string FormatVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Compares the installed library's file version with the one this binding is written for.
RuntimeVersionCheck CheckRuntimeVersion(const char* productKey);

// Prepares the environment, loads the library and resolves all entries. Null when the library does
// not load; throws RegistryError when the install folder is unknown and std::runtime_error
// ("Not found " + exported name) when an entry is missing.
std::unique_ptr<RuntimeFunctionTable> LoadRuntimeLibrary(const char* productKey);

// 0 when the process-wide table is loaded (also when it already was), -1 when it was not, -3 when
// the load failed with an exception that is not a run-time error.
int32_t LoadRuntime(const char* productKey);

// Replaces the process-wide table (null forgets it). For tests that drive the viewer with a runtime
// of their own; the library a previous load opened stays loaded.
void InstallRuntimeTable(std::unique_ptr<RuntimeFunctionTable> table);

// The forwarders.
int32_t EnumerateDevices(const char* productKey, int32_t capacity, DeviceRecord* records);
int32_t CreateSession(const char* productKey, const DeviceRecord* device, bool flag, int32_t option,
                      SessionHandle* out);
int32_t BeginSession(SessionHandle session);
int32_t GetSessionState(SessionHandle session, int32_t* state);
int32_t EnableStereo(SessionHandle session, bool enable);
int32_t UpdateTrackingResultCache(SessionHandle session);
int32_t GetCachedPose(SessionHandle session, int32_t index, Pose* out, uint8_t* flag);
int32_t GetProjection(SessionHandle session, int32_t index, FovAngles* out);
int32_t GetDisplaySpec(SessionHandle session, DisplaySpec* inout);
int32_t SubmitD3d11(SessionHandle session, void* device, void* frame, int32_t option, void* backBuffer);
int32_t SubmitOpengl(SessionHandle session, uint32_t frame, int32_t option, uint32_t backBuffer);
int32_t EndSession(SessionHandle session);
int32_t DestroySession(SessionHandle* session);

} // namespace HalvoViewer::Viewer
