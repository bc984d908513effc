// A display runtime library of the smallest kind: it exports the runtime's entries (all of them, or
// all but the last when built with HALVO_TEST_RUNTIME_WITHOUT_LAST_ENTRY) so that the binding can
// be tested against a library it loads itself. The few entries the tests call answer with fixed
// values.

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#define RUNTIME_EXPORT extern "C" __declspec(dllexport)
#else
#define RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace
{
int32_t stereoCalls = 0;
}

RUNTIME_EXPORT int32_t corvane_tlGetDeviceNum()
{
    return 1;
}

// Device 0's monitor rectangle at offset 516 of its 548-byte record.
RUNTIME_EXPORT int32_t corvane_tlEnumerateDevices(const char* productKey, int32_t capacity,
                                                  unsigned char* records)
{
    if (productKey == nullptr || capacity < 1 || records == nullptr)
        return -2;
    const int32_t rect[4] = {100, 200, 740, 560};
    std::memcpy(records + 516, rect, sizeof(rect));
    return 0;
}

RUNTIME_EXPORT int32_t corvane_tlEnableStereo(uint64_t session, bool enable)
{
    ++stereoCalls;
    return session == 42 && enable ? stereoCalls : -5;
}

#define PLAIN_ENTRY(name)                                                                                    \
    RUNTIME_EXPORT int32_t corvane_tl##name()                                                                \
    {                                                                                                        \
        return 0;                                                                                            \
    }

PLAIN_ENTRY(SetDebugLogCallback)
PLAIN_ENTRY(CreateSession)
PLAIN_ENTRY(DestroySession)
PLAIN_ENTRY(BeginSession)
PLAIN_ENTRY(EndSession)
PLAIN_ENTRY(GetSessionState)
PLAIN_ENTRY(UpdateTrackingResultCache)
PLAIN_ENTRY(GetCachedPose)
PLAIN_ENTRY(GetProjection)
PLAIN_ENTRY(SubmitD3d11)
PLAIN_ENTRY(SubmitD3d12)
PLAIN_ENTRY(SubmitOpengl)
PLAIN_ENTRY(SubmitMultiPassD3d11)
PLAIN_ENTRY(SubmitMultiPassD3d12)
PLAIN_ENTRY(SubmitMultiPassOpengl)
PLAIN_ENTRY(SetColorSpace)
PLAIN_ENTRY(GetTargetMonitorRectangle)
PLAIN_ENTRY(GetDisplaySpec)
PLAIN_ENTRY(GetXrSystemError)
PLAIN_ENTRY(GetXrSystemErrorNum)
#ifndef HALVO_TEST_RUNTIME_WITHOUT_LAST_ENTRY
PLAIN_ENTRY(GetXrSystemErrorList)
#endif
