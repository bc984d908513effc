#pragma once

// The simulated display runtime: the 24 plain C entry points of the maker's runtime library, with
// the records they take. All records are little-endian and packed as laid out here.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(HOLO_RUNTIME_BUILDING)
#define HOLO_RUNTIME_API extern "C" __declspec(dllexport)
#else
#define HOLO_RUNTIME_API extern "C" __declspec(dllimport)
#endif
#else
#define HOLO_RUNTIME_API extern "C" __attribute__((visibility("default")))
#endif

namespace HoloRuntime
{

#pragma pack(push, 1)

// One display. The runtime writes its product name and serial number into the two text fields and
// the desktop rectangle of the display's monitor into left/top/right/bottom.
struct DeviceRecord
{
    int32_t id;
    char productName[256];
    char serialNumber[256];
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t reserved[4];
};

// Orientation quaternion (x, y, z, w) and position in metres, in the runtime's frame.
struct Pose
{
    float orientation[4];
    float position[3];
};

// Half-angles of an eye's frustum in radians from its view axis; left and down negative.
struct FovAngles
{
    float left;
    float right;
    float up;
    float down;
};

struct DisplaySpec
{
    float widthMetres;
    float heightMetres;
    int32_t widthPixels;
    int32_t heightPixels;
    int32_t pixelCount;
    float tiltRadians;
};

#pragma pack(pop)

static_assert(sizeof(DeviceRecord) == 548);
static_assert(offsetof(DeviceRecord, left) == 516);
static_assert(sizeof(Pose) == 28);
static_assert(sizeof(FovAngles) == 16);
static_assert(sizeof(DisplaySpec) == 24);

using SessionHandle = uint64_t;

// Session states reported by GetSessionState.
enum SessionState : int32_t
{
    StateNone = 0,     // no session
    StateCreated = 1,  // created, not begun
    StateStarting = 4, // begun, not yet running
    StateRunning = 8,
    StateStopping = 10, // left the running state, or ended
};

// Result codes.
enum Result : int32_t
{
    Success = 0,
    ErrorNotInstalled = -1,
    ErrorInvalidArgument = -2,
    ErrorRuntimeProblem = -3,
    ErrorUnsupported = -4,
    ErrorInvalidHandle = -5,
    ErrorAlreadyCreated = -6,
    ErrorAlreadyRunning = -9,
    ErrorNotCreated = -11,
    ErrorNotRunning = -13,
    ErrorStillUsed = -14,
    ErrorPose = -15,
    ErrorSetData = -16,
    ErrorFile = -17,
    ErrorNoDevice = -18,
};

using DebugLogCallback = void (*)(const char* line);

} // namespace HoloRuntime

// clang-format off
HOLO_RUNTIME_API int32_t corvane_tlGetDeviceNum(const char* productKey, int32_t* count);
HOLO_RUNTIME_API int32_t corvane_tlEnumerateDevices(const char* productKey, int32_t capacity, HoloRuntime::DeviceRecord* records);
HOLO_RUNTIME_API int32_t corvane_tlSetDebugLogCallback(HoloRuntime::DebugLogCallback callback);
HOLO_RUNTIME_API int32_t corvane_tlCreateSession(const char* productKey, const HoloRuntime::DeviceRecord* device, bool exclusive, int32_t flags, HoloRuntime::SessionHandle* session);
HOLO_RUNTIME_API int32_t corvane_tlDestroySession(HoloRuntime::SessionHandle* session);
HOLO_RUNTIME_API int32_t corvane_tlBeginSession(HoloRuntime::SessionHandle session);
HOLO_RUNTIME_API int32_t corvane_tlEndSession(HoloRuntime::SessionHandle session);
HOLO_RUNTIME_API int32_t corvane_tlGetSessionState(HoloRuntime::SessionHandle session, int32_t* state);
HOLO_RUNTIME_API int32_t corvane_tlUpdateTrackingResultCache(HoloRuntime::SessionHandle session);
HOLO_RUNTIME_API int32_t corvane_tlGetCachedPose(HoloRuntime::SessionHandle session, int32_t index, HoloRuntime::Pose* pose, uint8_t* flag);
HOLO_RUNTIME_API int32_t corvane_tlGetProjection(HoloRuntime::SessionHandle session, int32_t index, HoloRuntime::FovAngles* fov);
HOLO_RUNTIME_API int32_t corvane_tlSubmitD3d11(HoloRuntime::SessionHandle session, void* device, void* frame, int32_t flags, void* backBuffer);
HOLO_RUNTIME_API int32_t corvane_tlSubmitD3d12(HoloRuntime::SessionHandle session, void* queue, void* frame, int32_t flags, void* backBuffer);
HOLO_RUNTIME_API int32_t corvane_tlSubmitOpengl(HoloRuntime::SessionHandle session, uint32_t frame, int32_t flags, uint32_t backBuffer);
HOLO_RUNTIME_API int32_t corvane_tlSubmitMultiPassD3d11(HoloRuntime::SessionHandle session, void* device, void* const* views, int32_t count, void* backBuffer);
HOLO_RUNTIME_API int32_t corvane_tlSubmitMultiPassD3d12(HoloRuntime::SessionHandle session, void* queue, void* const* views, int32_t count, void* backBuffer);
HOLO_RUNTIME_API int32_t corvane_tlSubmitMultiPassOpengl(HoloRuntime::SessionHandle session, const uint32_t* views, int32_t count, uint32_t backBuffer);
HOLO_RUNTIME_API int32_t corvane_tlEnableStereo(HoloRuntime::SessionHandle session, bool enable);
HOLO_RUNTIME_API int32_t corvane_tlSetColorSpace(HoloRuntime::SessionHandle session, int32_t colorSpace);
HOLO_RUNTIME_API int32_t corvane_tlGetTargetMonitorRectangle(HoloRuntime::SessionHandle session, int32_t* rectangle);
HOLO_RUNTIME_API int32_t corvane_tlGetDisplaySpec(HoloRuntime::SessionHandle session, HoloRuntime::DisplaySpec* spec);
HOLO_RUNTIME_API int32_t corvane_tlGetXrSystemError(int32_t index, char* text, int32_t capacity);
HOLO_RUNTIME_API int32_t corvane_tlGetXrSystemErrorNum(int32_t* count);
HOLO_RUNTIME_API int32_t corvane_tlGetXrSystemErrorList(int32_t* codes, int32_t capacity);
// clang-format on
