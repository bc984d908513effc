#include "viewer/app/RuntimeBinding.h"

#include "platform/ProcessEnvironment.h"
#include "tests/viewer/app/RuntimeTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace HalvoViewer::Viewer;
namespace fs = std::filesystem;

namespace
{

const char* const kCameraVariables[] = {"STAPI_BIN_PATH_V1_1", "STAPI_GENICAM_GENTL64_PATH_V1_5",
                                        "GENICAM_GENTL64_PATH"};

const fs::path kFullLibrary = TestLibrary(HALVO_TEST_RUNTIME_FULL);
const fs::path kPartialLibrary = TestLibrary(HALVO_TEST_RUNTIME_PARTIAL);

class RuntimeBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallRuntimeTable(nullptr);
        savedPath_ = GetVariable("PATH");
        for (size_t i = 0; i < std::size(kCameraVariables); ++i)
        {
            savedCamera_[i] = GetVariable(kCameraVariables[i]);
            SetVariable(kCameraVariables[i], std::nullopt);
        }
    }

    void TearDown() override
    {
        InstallRuntimeTable(nullptr);
        SetVariable("PATH", savedPath_);
        for (size_t i = 0; i < std::size(kCameraVariables); ++i)
            SetVariable(kCameraVariables[i], savedCamera_[i]);
    }

    // Device 0's rectangle as the loaded runtime reports it.
    static DeviceRecord FirstDevice()
    {
        DeviceRecord devices[3] = {};
        EXPECT_EQ(EnumerateDevices(kDisplayProductKey, 3, devices), 0);
        return devices[0];
    }

private:
    std::optional<std::string> savedPath_;
    std::optional<std::string> savedCamera_[std::size(kCameraVariables)];
};

} // namespace

TEST_F(RuntimeBindingTest, LoadsTheRuntimeWhetherTheInstallPathEndsWithASeparatorOrNot)
{
    for (bool trailingSeparator : {true, false})
    {
        SCOPED_TRACE(trailingSeparator ? "with separator" : "without separator");
        InstallRuntimeTable(nullptr);
        InstalledRuntime runtime(kFullLibrary);
        runtime.Register(trailingSeparator);
        ASSERT_EQ(LoadRuntime(runtime.productKey.c_str()), 0);
        const DeviceRecord device = FirstDevice();
        EXPECT_EQ(device.left, 100);
        EXPECT_EQ(device.top, 200);
        EXPECT_EQ(device.right, 740);
        EXPECT_EQ(device.bottom, 560);
        // Arguments pass through unchanged and the runtime's own result comes back.
        EXPECT_EQ(EnableStereo(42, true), 1);
        EXPECT_EQ(EnableStereo(41, true), -5);
        const Platform::NativeString path =
            Platform::ReadEnvironmentVariable("PATH").value_or(Platform::NativeString());
        Platform::NativeString suffix(1, Platform::kPathListSeparator);
        suffix += (runtime.install / "lib").native();
        EXPECT_TRUE(path.ends_with(suffix)) << Utf8(fs::path(path));
    }
}

TEST_F(RuntimeBindingTest, PreparesTheEnvironmentOnceAndOnlyUnderTheMakersFolder)
{
    {
        InstalledRuntime runtime(kFullLibrary);
        runtime.Register();
        SetVariable("GENICAM_GENTL64_PATH", "kept");
        ASSERT_EQ(LoadRuntime(runtime.productKey.c_str()), 0);

        const fs::path sdk = runtime.root / "Program Files" / "Common Files" / "OMRON_SENTECH";
        EXPECT_EQ(GetVariable("STAPI_GENICAM_GENTL64_PATH_V1_5"), Utf8(sdk / "GenTL" / "v1_5" / ""));
        EXPECT_EQ(GetVariable("GENICAM_GENTL64_PATH"), "kept");
        const std::optional<std::string> binPath = GetVariable("STAPI_BIN_PATH_V1_1");
        ASSERT_TRUE(binPath);
        const std::string head =
            Utf8(sdk / "StApi" / "v1_1" / "") + static_cast<char>(Platform::kPathListSeparator);
        EXPECT_TRUE(binPath->starts_with(head)) << *binPath;

        // A second load finds the table and touches nothing.
        SetVariable("PATH", "unchanged");
        EXPECT_EQ(LoadRuntime(runtime.productKey.c_str()), 0);
        EXPECT_EQ(GetVariable("PATH"), "unchanged");
    }
    InstallRuntimeTable(nullptr);
    for (const char* name : kCameraVariables)
        SetVariable(name, std::nullopt);
    InstalledRuntime elsewhere(kFullLibrary, "Other Maker");
    elsewhere.Register();
    ASSERT_EQ(LoadRuntime(elsewhere.productKey.c_str()), 0);
    for (const char* name : kCameraVariables)
        EXPECT_EQ(GetVariable(name), std::nullopt) << name;
}

TEST_F(RuntimeBindingTest, RefusesARuntimeLackingAnEntryOrNotInstalled)
{
    {
        InstalledRuntime partial(kPartialLibrary);
        partial.Register();
        EXPECT_EQ(LoadRuntime(partial.productKey.c_str()), -1);
        int32_t state = 0;
        EXPECT_EQ(GetSessionState(1, &state), -1);
        try
        {
            LoadRuntimeLibrary(partial.productKey.c_str());
            ADD_FAILURE() << "a runtime lacking an entry was accepted";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Not found corvane_tlGetXrSystemErrorList");
        }
    }
    {
        InstalledRuntime unregistered(kFullLibrary);
        EXPECT_EQ(LoadRuntime(unregistered.productKey.c_str()), -1);
        EXPECT_THROW(LoadRuntimeLibrary(unregistered.productKey.c_str()), RegistryError);
        EXPECT_EQ(EnableStereo(42, true), -1);
    }
    {
        InstalledRuntime missingFile(kFullLibrary);
        missingFile.Register();
        fs::remove(missingFile.library);
        EXPECT_EQ(LoadRuntimeLibrary(missingFile.productKey.c_str()), nullptr);
        EXPECT_EQ(LoadRuntime(missingFile.productKey.c_str()), -1);
    }
}

TEST_F(RuntimeBindingTest, VersionCheckReportsButDoesNotDecide)
{
    struct Case
    {
        const char* name;
        const fs::path& library;
        const char* versionText; // nothing: no version file
        bool registered;
        bool ok;
        const char* message;
        bool posixOnly;
        bool loads;
    };
    const Case cases[] = {
        {"matching", kFullLibrary, "0,12,0,0", true, true, "", false, true},
        {"newer", kFullLibrary, "0,12,0,1", true, false,
         "version mismatch.\n install version: 0,12,0,1\n wrapper version: 0,12,0,0", true, true},
        {"dotted and older", kFullLibrary, "0.11.3.65535", true, false,
         "version mismatch.\n install version: 0,11,3,65535\n wrapper version: 0,12,0,0", true, true},
        {"no version", kPartialLibrary, nullptr, true, false, "Cannot get dll file version", false, false},
        {"unreadable version", kFullLibrary, "twelve", true, false, "Cannot get dll file version info", true,
         true},
        {"not registered", kFullLibrary, "0,12,0,0", false, false, "Cannot get dll file version", false,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (c.posixOnly)
            continue;
#endif
        InstallRuntimeTable(nullptr);
        InstalledRuntime runtime(c.library);
        if (c.registered)
            runtime.Register();
        if (c.versionText != nullptr)
            runtime.WriteVersion(c.versionText);
        else
            fs::remove(runtime.VersionFile());
        const RuntimeVersionCheck check = CheckRuntimeVersion(runtime.productKey.c_str());
        EXPECT_EQ(check.ok, c.ok);
        EXPECT_EQ(check.message, c.message);
        if (c.loads)
        {
            EXPECT_EQ(LoadRuntime(runtime.productKey.c_str()), 0);
        }
    }
    EXPECT_EQ(FormatVersion(1, 22, 333, 4444), "1,22,333,4444");
}
