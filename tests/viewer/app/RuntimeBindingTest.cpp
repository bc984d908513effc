#include "viewer/app/RuntimeBinding.h"

#include "platform/Platform.h"
#include "platform/ProcessEnvironment.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace HalvoViewer;
using namespace HalvoViewer::Viewer;
namespace fs = std::filesystem;

namespace
{

const char* const kCameraVariables[] = {"STAPI_BIN_PATH_V1_1", "STAPI_GENICAM_GENTL64_PATH_V1_5",
                                        "GENICAM_GENTL64_PATH"};

std::optional<std::string> GetVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetVariable(const char* name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : ""); // an empty value removes it
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A display runtime installed in a fresh temporary folder under the maker's folder name (or
// another), and registered under a product key of its own so that tests never meet each other's
// entries (the Windows registry is shared by every test of a run).
class InstalledRuntime
{
public:
    InstalledRuntime(const char* libraryFile, std::string_view makerFolder = "Corvane Corporation")
    {
        const std::string suffix =
            std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}());
        productKey = "Orvel Display Test " + suffix;
        root = fs::temp_directory_path() / ("halvo-runtime-binding-" + suffix);
        install = root / "Program Files" / std::string(makerFolder) / "Orvel Display";
        library = install / "lib" / Platform::SharedLibraryFileName("holo_runtime");
        fs::create_directories(library.parent_path());
        fs::copy_file(Platform::GetExecutablePath().parent_path() / libraryFile, library);
        WriteVersion("0,12,0,0");
#ifndef _WIN32
        SetVariable(Platform::kRegistryFileVariable, Utf8(root / "registry.ini"));
#endif
    }

    ~InstalledRuntime()
    {
#ifdef _WIN32
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, WideKey().c_str());
#else
        SetVariable(Platform::kRegistryFileVariable, std::nullopt);
#endif
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The install folder as the registry's "Path" value.
    void Register(bool trailingSeparator = true)
    {
        const fs::path value = trailingSeparator ? install / "" : install;
#ifdef _WIN32
        const std::wstring text = value.native();
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, WideKey().c_str(), L"Path", REG_SZ, text.c_str(),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
#else
        std::ofstream(root / "registry.ini")
            << "SOFTWARE\\Corvane Corporation\\" << productKey << "\tPath\t" << Utf8(value) << "\n";
#endif
    }

    // POSIX libraries carry their version in a file beside them; on Windows the complete test library
    // has a version resource of 0,12,0,0 and the partial one none.
    void WriteVersion([[maybe_unused]] const std::string& text) const
    {
#ifndef _WIN32
        std::ofstream(VersionFile()) << text << "\n";
#endif
    }

    fs::path VersionFile() const
    {
        return library.parent_path() / "holo_runtime.version";
    }

    std::string productKey;
    fs::path root;
    fs::path install;
    fs::path library;

private:
#ifdef _WIN32
    std::wstring WideKey() const
    {
        const std::string key = "SOFTWARE\\Corvane Corporation\\" + productKey;
        return std::wstring(key.begin(), key.end());
    }
#endif
};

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
        InstalledRuntime runtime(HALVO_TEST_RUNTIME_FULL);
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
        InstalledRuntime runtime(HALVO_TEST_RUNTIME_FULL);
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
    InstalledRuntime elsewhere(HALVO_TEST_RUNTIME_FULL, "Other Maker");
    elsewhere.Register();
    ASSERT_EQ(LoadRuntime(elsewhere.productKey.c_str()), 0);
    for (const char* name : kCameraVariables)
        EXPECT_EQ(GetVariable(name), std::nullopt) << name;
}

TEST_F(RuntimeBindingTest, RefusesARuntimeLackingAnEntryOrNotInstalled)
{
    {
        InstalledRuntime partial(HALVO_TEST_RUNTIME_PARTIAL);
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
        InstalledRuntime unregistered(HALVO_TEST_RUNTIME_FULL);
        EXPECT_EQ(LoadRuntime(unregistered.productKey.c_str()), -1);
        EXPECT_THROW(LoadRuntimeLibrary(unregistered.productKey.c_str()), RegistryError);
        EXPECT_EQ(EnableStereo(42, true), -1);
    }
    {
        InstalledRuntime missingFile(HALVO_TEST_RUNTIME_FULL);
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
        const char* library;
        const char* versionText; // nothing: no version file
        bool registered;
        bool ok;
        const char* message;
        bool posixOnly;
        bool loads;
    };
    const Case cases[] = {
        {"matching", HALVO_TEST_RUNTIME_FULL, "0,12,0,0", true, true, "", false, true},
        {"newer", HALVO_TEST_RUNTIME_FULL, "0,12,0,1", true, false,
         "version mismatch.\n install version: 0,12,0,1\n wrapper version: 0,12,0,0", true, true},
        {"dotted and older", HALVO_TEST_RUNTIME_FULL, "0.11.3.65535", true, false,
         "version mismatch.\n install version: 0,11,3,65535\n wrapper version: 0,12,0,0", true, true},
        {"no version", HALVO_TEST_RUNTIME_PARTIAL, nullptr, true, false, "Cannot get dll file version", false,
         false},
        {"unreadable version", HALVO_TEST_RUNTIME_FULL, "twelve", true, false,
         "Cannot get dll file version info", true, true},
        {"not registered", HALVO_TEST_RUNTIME_FULL, "0,12,0,0", false, false, "Cannot get dll file version",
         false, false},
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
