#include "tests/standins/RuntimeLibrary.h"

#include <fstream>
#include <random>
#include <sstream>

namespace HalvoViewer::Testing
{

const std::array<const char*, 24>& EntryNames()
{
    static const std::array<const char*, 24> names = {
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
    return names;
}

void* RuntimeLibrary()
{
    static std::string error;
    static void* library = OpenSharedLibrary(RuntimeLibraryPath(), error);
    EXPECT_NE(library, nullptr) << "cannot load " << RuntimeLibraryPath().string() << ": " << error;
    return library;
}

namespace
{

template <typename F> void Resolve(F& slot, const char* name)
{
    void* library = RuntimeLibrary();
    slot = library != nullptr ? reinterpret_cast<F>(FindLibrarySymbol(library, name)) : nullptr;
    if (slot == nullptr)
        throw std::runtime_error(std::string("Not found ") + name);
}

RuntimeEntries ResolveAll()
{
    RuntimeEntries e{};
    Resolve(e.GetDeviceNum, "corvane_tlGetDeviceNum");
    Resolve(e.EnumerateDevices, "corvane_tlEnumerateDevices");
    Resolve(e.CreateSession, "corvane_tlCreateSession");
    Resolve(e.DestroySession, "corvane_tlDestroySession");
    Resolve(e.BeginSession, "corvane_tlBeginSession");
    Resolve(e.EndSession, "corvane_tlEndSession");
    Resolve(e.GetSessionState, "corvane_tlGetSessionState");
    Resolve(e.UpdateTrackingResultCache, "corvane_tlUpdateTrackingResultCache");
    Resolve(e.GetCachedPose, "corvane_tlGetCachedPose");
    Resolve(e.GetProjection, "corvane_tlGetProjection");
    Resolve(e.SubmitD3d11, "corvane_tlSubmitD3d11");
    Resolve(e.SubmitOpengl, "corvane_tlSubmitOpengl");
    Resolve(e.EnableStereo, "corvane_tlEnableStereo");
    Resolve(e.GetDisplaySpec, "corvane_tlGetDisplaySpec");
    Resolve(e.GetXrSystemErrorNum, "corvane_tlGetXrSystemErrorNum");
    Resolve(e.GetXrSystemError, "corvane_tlGetXrSystemError");
    return e;
}

} // namespace

const RuntimeEntries& Entries()
{
    static const RuntimeEntries entries = ResolveAll();
    return entries;
}

void RuntimeHarness::StartRuntime()
{
    ASSERT_NE(RuntimeLibrary(), nullptr);
    SetTestEnvironment(kSettingsVariable, "");
}

void RuntimeHarness::StopRuntime()
{
    // Back to the defaults (without the test's faults) before the session is closed.
    SetTestEnvironment(kSettingsVariable, "");
    int32_t count = 0;
    rt().GetDeviceNum(kProductKey, &count);
    if (session_ != 0)
    {
        EXPECT_EQ(rt().EndSession(session_), 0);
        EXPECT_EQ(rt().DestroySession(&session_), 0);
    }
    if (!runtimeDir_.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
    }
}

std::filesystem::path RuntimeHarness::RuntimeDir()
{
    if (runtimeDir_.empty())
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        runtimeDir_ = std::filesystem::temp_directory_path() /
                      (std::string("halvo-runtime-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(std::random_device{}()));
        std::filesystem::create_directories(runtimeDir_);
    }
    return runtimeDir_;
}

void RuntimeHarness::UseSettings(const std::string& text)
{
    const std::filesystem::path file = RuntimeDir() / "runtime.ini";
    std::ofstream(file, std::ios::binary) << text;
    SetTestEnvironment(kSettingsVariable, file.string());
    int32_t count = -1;
    rt().GetDeviceNum(kProductKey, &count);
}

std::string RuntimeHarness::ReadCallLog()
{
    std::ifstream in(CallLogPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int32_t RuntimeHarness::StartSession(int polls)
{
    EXPECT_EQ(rt().EnumerateDevices(kProductKey, 3, devices_.data()), 0);
    EXPECT_EQ(rt().CreateSession(kProductKey, devices_.data(), true, 0, &session_), 0);
    EXPECT_EQ(rt().BeginSession(session_), 0);
    int32_t state = -1;
    for (int i = 0; i < polls && state != 8; ++i)
        EXPECT_EQ(rt().GetSessionState(session_, &state), 0);
    return state;
}

} // namespace HalvoViewer::Testing
