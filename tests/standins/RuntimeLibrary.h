#pragma once

// The simulated display runtime loaded the way the viewer loads it: the real library from the
// install folder the build lays out, its entry points resolved by name. The records are plain byte
// buffers laid out here, independently of the runtime's own header.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace HalvoViewer::Testing
{

// Operating-system parts (posix/ and win32/).
void* OpenSharedLibrary(const std::filesystem::path& path, std::string& error);
void* FindLibrarySymbol(void* library, const char* name);
void SetTestEnvironment(const char* name, const std::string& value); // empty value: removed
// The runtime library's full path: from the registry (stand-in) on POSIX, beside the build's
// install folder on Windows.
std::filesystem::path RuntimeLibraryPath();
// The version the installed library reports, as "a,b,c,d": its VERSIONINFO resource on Windows,
// the version file beside it elsewhere; empty when there is none.
std::string RuntimeLibraryVersion();

inline constexpr const char* kProductKey = "Orvel Display";
inline constexpr const char* kSettingsVariable = "HALVO_RUNTIME_SETTINGS";

// The 24 entry names in the order of the viewer's function table.
const std::array<const char*, 24>& EntryNames();

// Record layouts, by offset.
inline constexpr size_t kDeviceRecordSize = 548;
inline constexpr size_t kPoseSize = 28;
inline constexpr size_t kFovSize = 16;
inline constexpr size_t kDisplaySpecSize = 24;

template <typename T> T ReadAt(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}
template <typename T> void WriteAt(uint8_t* bytes, size_t offset, T value)
{
    std::memcpy(bytes + offset, &value, sizeof(T));
}

struct RuntimeEntries
{
    using Handle = uint64_t;
    int32_t (*GetDeviceNum)(const char*, int32_t*);
    int32_t (*EnumerateDevices)(const char*, int32_t, void*);
    int32_t (*CreateSession)(const char*, const void*, bool, int32_t, Handle*);
    int32_t (*DestroySession)(Handle*);
    int32_t (*BeginSession)(Handle);
    int32_t (*EndSession)(Handle);
    int32_t (*GetSessionState)(Handle, int32_t*);
    int32_t (*UpdateTrackingResultCache)(Handle);
    int32_t (*GetCachedPose)(Handle, int32_t, void*, uint8_t*);
    int32_t (*GetProjection)(Handle, int32_t, void*);
    int32_t (*SubmitD3d11)(Handle, void*, void*, int32_t, void*);
    int32_t (*SubmitOpengl)(Handle, uint32_t, int32_t, uint32_t);
    int32_t (*EnableStereo)(Handle, bool);
    int32_t (*GetDisplaySpec)(Handle, void*);
    int32_t (*GetXrSystemErrorNum)(int32_t*);
    int32_t (*GetXrSystemError)(int32_t, char*, int32_t);
};

// Loads the library once per process (it is never unloaded, as in the viewer) and resolves the
// entries the tests call. Fails the current test when the library cannot be loaded.
void* RuntimeLibrary();
const RuntimeEntries& Entries();

// Writes a settings file per test and opens sessions through the runtime; whatever session a test
// leaves open is ended and destroyed afterwards. Fixtures call StartRuntime and StopRuntime.
class RuntimeHarness
{
public:
    void StartRuntime();
    void StopRuntime();

    std::filesystem::path RuntimeDir();
    // Writes the settings file (each test starts with none) and makes the runtime read it.
    void UseSettings(const std::string& text);
    std::string ReadCallLog();
    std::filesystem::path CallLogPath() { return RuntimeDir() / "calls.log"; }

    // EnumerateDevices + CreateSession + BeginSession + polls until running (at most `polls`).
    // Returns the state reached.
    int32_t StartSession(int polls = 20);

    const RuntimeEntries& rt() { return Entries(); }
    std::vector<uint8_t> devices_ = std::vector<uint8_t>(3 * kDeviceRecordSize);
    uint64_t session_ = 0;

private:
    std::filesystem::path runtimeDir_;
};

class RuntimeTest : public ::testing::Test, public RuntimeHarness
{
protected:
    void SetUp() override { StartRuntime(); }
    void TearDown() override { StopRuntime(); }
};

} // namespace HalvoViewer::Testing
