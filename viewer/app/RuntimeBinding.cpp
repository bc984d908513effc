#include "viewer/app/RuntimeBinding.h"

#include "platform/FileVersion.h"
#include "platform/ProcessEnvironment.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"

#include <filesystem>
#include <tuple>
#include <utility>

namespace HalvoViewer::Viewer
{

namespace fs = std::filesystem;

const char* const kRuntimeEntryNames[kRuntimeEntryCount] = {
    "corvane_tlGetDeviceNum",
    "corvane_tlEnumerateDevices",
    "corvane_tlSetDebugLogCallback",
    "corvane_tlCreateSession",
    "corvane_tlDestroySession",
    "corvane_tlBeginSession",
    "corvane_tlEndSession",
    "corvane_tlGetSessionState",
    "corvane_tlUpdateTrackingResultCache",
    "corvane_tlGetCachedPose",
    "corvane_tlGetProjection",
    "corvane_tlSubmitD3d11",
    "corvane_tlSubmitD3d12",
    "corvane_tlSubmitOpengl",
    "corvane_tlSubmitMultiPassD3d11",
    "corvane_tlSubmitMultiPassD3d12",
    "corvane_tlSubmitMultiPassOpengl",
    "corvane_tlEnableStereo",
    "corvane_tlSetColorSpace",
    "corvane_tlGetTargetMonitorRectangle",
    "corvane_tlGetDisplaySpec",
    "corvane_tlGetXrSystemError",
    "corvane_tlGetXrSystemErrorNum",
    "corvane_tlGetXrSystemErrorList",
};

namespace
{

using Table = RuntimeFunctionTable;

// The table's slots in the order of the exported names.
constexpr auto kEntrySlots = std::make_tuple(
    &Table::GetDeviceNum, &Table::EnumerateDevices, &Table::SetDebugLogCallback, &Table::CreateSession,
    &Table::DestroySession, &Table::BeginSession, &Table::EndSession, &Table::GetSessionState,
    &Table::UpdateTrackingResultCache, &Table::GetCachedPose, &Table::GetProjection, &Table::SubmitD3d11,
    &Table::SubmitD3d12, &Table::SubmitOpengl, &Table::SubmitMultiPassD3d11, &Table::SubmitMultiPassD3d12,
    &Table::SubmitMultiPassOpengl, &Table::EnableStereo, &Table::SetColorSpace,
    &Table::GetTargetMonitorRectangle, &Table::GetDisplaySpec, &Table::GetXrSystemError,
    &Table::GetXrSystemErrorNum, &Table::GetXrSystemErrorList);
static_assert(std::tuple_size_v<decltype(kEntrySlots)> == kRuntimeEntryCount);

// The process-wide table and the library it came from; the library is never unloaded.
std::unique_ptr<RuntimeFunctionTable> runtimeTable;
Platform::SharedLibraryHandle runtimeLibrary = nullptr;

constexpr const char* kRuntimeLibraryStem = "holo_runtime";

template <typename Function>
void Resolve(Platform::SharedLibraryHandle library, const char* name, Function& slot)
{
    void* address = Platform::FindSharedLibrarySymbol(library, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("Not found ") + name);
    slot = reinterpret_cast<Function>(address);
}

// Stops at the first name that does not resolve.
template <size_t... Index>
void ResolveAll(Platform::SharedLibraryHandle library, RuntimeFunctionTable& table,
                std::index_sequence<Index...>)
{
    (Resolve(library, kRuntimeEntryNames[Index], table.*std::get<Index>(kEntrySlots)), ...);
}

// The runtime's own folder of libraries below its install folder.
fs::path LibraryFolder(const fs::path& installPath)
{
    return installPath / "lib";
}

// Appends the runtime's library folder to "PATH", for the runtime's own dependencies.
void ExtendSearchPath(const fs::path& libraryFolder)
{
    Platform::NativeString value =
        Platform::ReadEnvironmentVariable("PATH").value_or(Platform::NativeString());
    if (!value.empty())
        value.push_back(Platform::kPathListSeparator);
    value += libraryFolder.native();
    Platform::WriteEnvironmentVariable("PATH", value);
}

// The maker's camera SDK is installed beside the runtime, under the same program folder.
fs::path CommonFilesFolder([[maybe_unused]] const fs::path& programFolder)
{
#ifdef _WIN32
    return fs::path(L"C:\\Program Files\\Common Files");
#else
    return programFolder / "Common Files";
#endif
}

// A folder path with its trailing separator, as the camera SDK expects its folders.
Platform::NativeString FolderText(const fs::path& folder)
{
    return (folder / "").native();
}

void SetIfAbsent(const char* name, const Platform::NativeString& value)
{
    if (!Platform::ReadEnvironmentVariable(name))
        Platform::WriteEnvironmentVariable(name, value);
}

// When the install folder lies under the maker's folder, the camera SDK's variables point below
// the folder that holds the maker's folder.
void PrepareCameraSdkEnvironment(const fs::path& installPath)
{
    const Platform::NativeString& text = installPath.native();
    const size_t at = text.find(fs::path("Corvane").native());
    if (at == Platform::NativeString::npos)
        return;
    const fs::path base(text.substr(0, at));
    const fs::path sdk = base / "Common Files" / "OMRON_SENTECH";
    const fs::path fixedSdk = CommonFilesFolder(base) / "OMRON_SENTECH";

    Platform::NativeString binPath = FolderText(sdk / "StApi" / "v1_1");
    binPath.push_back(Platform::kPathListSeparator);
    binPath += FolderText(fixedSdk / "GenICam" / "v3_2" / "bin");
    SetIfAbsent("STAPI_BIN_PATH_V1_1", binPath);
    SetIfAbsent("STAPI_GENICAM_GENTL64_PATH_V1_5", FolderText(sdk / "GenTL" / "v1_5"));
    SetIfAbsent("GENICAM_GENTL64_PATH", FolderText(sdk / "GenTL" / "v1_5"));
}

template <typename Function, typename... Args>
int32_t Forward(Function RuntimeFunctionTable::*entry, Args... args)
{
    const RuntimeFunctionTable* table = runtimeTable.get();
    if (table == nullptr)
        return -1;
    Function function = table->*entry;
    if (function == nullptr)
        return -4;
    return function(args...);
}

} // namespace

fs::path ReadInstallPath(const char* productKey)
{
    const std::string key = std::string("SOFTWARE\\Corvane Corporation\\") + productKey;
    // The registry hands out UTF-8 on every system.
    const std::string value = Platform::ReadRegistryString(key, "Path");
    return fs::path(std::u8string(value.begin(), value.end()));
}

std::string FormatVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

RuntimeVersionCheck CheckRuntimeVersion(const char* productKey)
{
    RuntimeVersionCheck check;
    const fs::path installPath = ReadInstallPath(productKey);
    if (installPath.empty())
        check.message = "Cannot read string from registry";

    const Platform::FileVersion version = Platform::QueryFileVersion(
        LibraryFolder(installPath) / Platform::SharedLibraryFileName(kRuntimeLibraryStem));
    switch (version.status)
    {
    case Platform::FileVersion::Status::NoVersionInfo:
        check.message = "Cannot get dll file version";
        return check;
    case Platform::FileVersion::Status::NoFixedInfo:
        check.message = "Cannot get dll file version info";
        return check;
    case Platform::FileVersion::Status::Ok:
        break;
    }
    const auto& parts = version.parts;
    check.ok = parts[0] == kRuntimeWrapperVersion[0] && parts[1] == kRuntimeWrapperVersion[1] &&
               parts[2] == kRuntimeWrapperVersion[2] && parts[3] == kRuntimeWrapperVersion[3];
    if (!check.ok)
        check.message =
            "version mismatch.\n install version: " + FormatVersion(parts[0], parts[1], parts[2], parts[3]) +
            "\n wrapper version: " +
            FormatVersion(kRuntimeWrapperVersion[0], kRuntimeWrapperVersion[1], kRuntimeWrapperVersion[2],
                          kRuntimeWrapperVersion[3]);
    return check;
}

std::unique_ptr<RuntimeFunctionTable> LoadRuntimeLibrary(const char* productKey)
{
    const fs::path installPath = ReadInstallPath(productKey);
    if (installPath.empty())
        throw RegistryError("Cannot read string from registry", 0);

    // The folders are joined as paths: the registry value may or may not end with a separator.
    const fs::path libraryFolder = LibraryFolder(installPath);
    ExtendSearchPath(libraryFolder);
    PrepareCameraSdkEnvironment(installPath);

    Platform::AddLibraryDirectory(libraryFolder);
    const fs::path sdk = CommonFilesFolder(installPath.parent_path()) / "OMRON_SENTECH";
    Platform::AddLibraryDirectory(sdk / "StApi" / "v1_1");
    Platform::AddLibraryDirectory(sdk / "GenICam" / "v3_2" / "bin");

    // The runtime depends on this library; it loads without it where it is not needed.
    Platform::LoadSharedLibrary(libraryFolder / Platform::SharedLibraryFileName("opencv_world330"));

    Platform::SharedLibraryHandle library =
        Platform::LoadSharedLibrary(libraryFolder / Platform::SharedLibraryFileName(kRuntimeLibraryStem));
    if (library == nullptr)
        return nullptr;
    // Kept even when an entry is missing below: a loaded library is never unloaded.
    runtimeLibrary = library;

    auto table = std::make_unique<RuntimeFunctionTable>();
    ResolveAll(library, *table, std::make_index_sequence<kRuntimeEntryCount>());
    return table;
}

int32_t LoadRuntime(const char* productKey)
{
    if (runtimeTable != nullptr)
        return 0;
    try
    {
        // Its verdict decides nothing: a runtime of another version is still tried.
        CheckRuntimeVersion(productKey);
        runtimeTable = LoadRuntimeLibrary(productKey);
        return runtimeTable != nullptr ? 0 : -1;
    }
    catch (const std::runtime_error&)
    {
        return -1;
    }
    catch (...)
    {
        return -3;
    }
}

void InstallRuntimeTable(std::unique_ptr<RuntimeFunctionTable> table)
{
    runtimeTable = std::move(table);
}

int32_t EnumerateDevices(const char* productKey, int32_t capacity, DeviceRecord* records)
{
    return Forward(&Table::EnumerateDevices, productKey, capacity, records);
}

int32_t CreateSession(const char* productKey, const DeviceRecord* device, bool flag, int32_t option,
                      SessionHandle* out)
{
    return Forward(&Table::CreateSession, productKey, device, flag, option, out);
}

int32_t BeginSession(SessionHandle session)
{
    return Forward(&Table::BeginSession, session);
}

int32_t GetSessionState(SessionHandle session, int32_t* state)
{
    return Forward(&Table::GetSessionState, session, state);
}

int32_t EnableStereo(SessionHandle session, bool enable)
{
    return Forward(&Table::EnableStereo, session, enable);
}

int32_t UpdateTrackingResultCache(SessionHandle session)
{
    return Forward(&Table::UpdateTrackingResultCache, session);
}

int32_t GetCachedPose(SessionHandle session, int32_t index, Pose* out, uint8_t* flag)
{
    return Forward(&Table::GetCachedPose, session, index, out, flag);
}

int32_t GetProjection(SessionHandle session, int32_t index, FovAngles* out)
{
    return Forward(&Table::GetProjection, session, index, out);
}

int32_t GetDisplaySpec(SessionHandle session, DisplaySpec* inout)
{
    return Forward(&Table::GetDisplaySpec, session, inout);
}

int32_t SubmitD3d11(SessionHandle session, void* device, void* frame, int32_t option, void* backBuffer)
{
    return Forward(&Table::SubmitD3d11, session, device, frame, option, backBuffer);
}

int32_t SubmitOpengl(SessionHandle session, uint32_t frame, int32_t option, uint32_t backBuffer)
{
    return Forward(&Table::SubmitOpengl, session, frame, option, backBuffer);
}

int32_t EndSession(SessionHandle session)
{
    return Forward(&Table::EndSession, session);
}

int32_t DestroySession(SessionHandle* session)
{
    return Forward(&Table::DestroySession, session);
}

} // namespace HalvoViewer::Viewer
