#include "platform/IpcChannel.h"

#include "platform/SingleInstance.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace HalvoViewer::Platform;
namespace fs = std::filesystem;

namespace
{

// Sets an environment variable (or removes it for nothing) while the instance lives.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedVariable() { Set(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
#ifdef _WIN32
        _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> old_;
};

TEST(IpcChannelTest, VariableOverridesTheAddress)
{
    ScopedVariable address(kIpcAddressVariable, "ipc://elsewhere");
    EXPECT_EQ(GetViewerIpcAddress(), "ipc://elsewhere");
}

#ifdef _WIN32

TEST(IpcChannelTest, AddressIsTheNamedPipe)
{
    ScopedVariable address(kIpcAddressVariable, std::nullopt);
    EXPECT_EQ(GetViewerIpcAddress(), "ipc://halvoViewer");
    EXPECT_EQ(GetLocalChannelUserId(), std::nullopt);
    EXPECT_EQ(GetLocalChannelPermissions(), std::nullopt);
}

#else

TEST(IpcChannelTest, AddressLiesInTheRuntimeFolder)
{
    ScopedVariable address(kIpcAddressVariable, std::nullopt);
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/4242");
        EXPECT_EQ(GetViewerIpcAddress(), "ipc:///run/user/4242/halvoViewer");
    }
    EXPECT_EQ(GetLocalChannelUserId(), static_cast<uint64_t>(getuid()));
    EXPECT_EQ(GetLocalChannelPermissions(), 0600);
}

// Without XDG_RUNTIME_DIR the folder lies below the user's home, where no other user can make its
// name first (as anyone can in /tmp); a home or a folder that others could reach into is refused,
// with the reason, and so is a home so deep that the socket's path would not fit a socket address.
TEST(IpcChannelTest, WithoutRuntimeVariableTheFolderIsPrivateBelowTheHome)
{
    ScopedVariable address(kIpcAddressVariable, std::nullopt);
    std::random_device device;
    const fs::path base = fs::temp_directory_path() / ("halvo-home-" + std::to_string(device()));
    ASSERT_TRUE(fs::create_directory(base));
    struct Case
    {
        std::string name;
        std::function<void(const fs::path& home)> prepare; // the home is made 0700 before
        std::string error;                                 // empty: the folder is accepted
    };
    const std::string runtime = "/.halvo-runtime";
    ASSERT_LT(base.string().size(), 50u) << "no room for the rows of long homes";
    // A home whose socket path is `length` bytes long: base/<name>/.halvo-runtime/halvoViewer.
    const auto homeNameFor = [&](const std::string& what, size_t length)
    {
        const size_t fixed = base.string().size() + 1 + runtime.size() + std::string("/halvoViewer").size();
        return what + std::string(length - fixed - what.size(), '-');
    };
    const std::vector<Case> cases = {
        {"fresh home", [](const fs::path&) {}, ""},
        {"folder there already",
         [&](const fs::path& home) { mkdir((home.string() + runtime).c_str(), 0700); }, ""},
        {"home open to others' writes", [](const fs::path& home) { chmod(home.c_str(), 0777); },
         "the home folder {home} is writable by other users"},
        {"folder open to others",
         [&](const fs::path& home) { mkdir((home.string() + runtime).c_str(), 0755); },
         "{home}" + runtime + " is open to other users (mode must be 0700)"},
        {"a file in the folder's place",
         [&](const fs::path& home) { std::ofstream(home.string() + runtime) << "x"; },
         "{home}" + runtime + " is not a folder (a link or a file is in its place)"},
        {"no home", [](const fs::path& home) { fs::remove(home); },
         "cannot read the home folder {home}: No such file or directory"},
        {homeNameFor("socket path as long as it may be", 107), [](const fs::path&) {}, ""},
        {homeNameFor("socket path a byte too long", 108), [](const fs::path&) {},
         "the channel's socket path {home}" + runtime + "/halvoViewer is too long (more than 107 bytes)"},
        {homeNameFor("socket path far too long", 200), [](const fs::path&) {},
         "the channel's socket path {home}" + runtime + "/halvoViewer is too long (more than 107 bytes)"},
    };
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>(), std::optional<std::string>("")})
    {
        ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", unset);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const fs::path home = base / c.name;
            fs::create_directory(home);
            chmod(home.c_str(), 0700);
            c.prepare(home);
            ScopedVariable homeVariable("HOME", home.string());
            std::string error;
            const std::string got = GetViewerIpcAddress(&error);
            std::string expected = c.error;
            if (const size_t at = expected.find("{home}"); at != std::string::npos)
                expected.replace(at, 6, home.string());
            EXPECT_EQ(error, expected);
            if (!c.error.empty())
            {
                EXPECT_EQ(got, "");
                continue;
            }
            EXPECT_EQ(got, "ipc://" + home.string() + runtime + "/halvoViewer");
            struct stat status
            {
            };
            ASSERT_EQ(lstat((home.string() + runtime).c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_mode & 0777, 0700u);
            EXPECT_EQ(status.st_uid, getuid());
            fs::remove_all(home);
        }
        fs::remove_all(base);
        fs::create_directory(base);
    }
    if (geteuid() == 0)
    {
        // A home of another user: that user could make the folder's name.
        const fs::path home = base / "foreign";
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
        ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", std::nullopt);
        ScopedVariable homeVariable("HOME", home.string());
        std::string error;
        EXPECT_EQ(GetViewerIpcAddress(&error), "");
        EXPECT_EQ(error, "the home folder " + home.string() + " belongs to another user");
    }
    fs::remove_all(base);
}

class PrivateFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device device;
        base = fs::temp_directory_path() / ("halvo-private-" + std::to_string(device()));
        fs::create_directory(base);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    fs::path base;
};

TEST_F(PrivateFolderTest, OnlyAFolderOfThisUserClosedToOthersIsAccepted)
{
    struct Case
    {
        const char* name;
        bool accepted;
        void (*prepare)(const fs::path& folder);
    };
    // "no parent/x" below names a folder whose parent does not exist.
    const Case cases[] = {
        {"made new", true, [](const fs::path&) {}},
        {"existing and private", true, [](const fs::path& folder) { mkdir(folder.c_str(), 0700); }},
        {"open to others", false,
         [](const fs::path& folder)
         {
             mkdir(folder.c_str(), 0700);
             chmod(folder.c_str(), 0755);
         }},
        {"a link to a private folder", false,
         [](const fs::path& folder)
         {
             mkdir((folder.string() + "-target").c_str(), 0700);
             fs::create_directory_symlink(folder.string() + "-target", folder);
         }},
        {"a file", false, [](const fs::path& folder) { std::ofstream(folder) << "x"; }},
        {"no parent/x", false, [](const fs::path&) {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path folder = base / c.name;
        c.prepare(folder);
        std::string error;
        EXPECT_EQ(MakePrivateFolder(folder, &error), c.accepted) << error;
        EXPECT_EQ(error.empty(), c.accepted) << error;
        if (c.accepted)
        {
            struct stat status
            {
            };
            ASSERT_EQ(lstat(folder.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u);
        }
    }
    // A refused folder is left as it was.
    struct stat status
    {
    };
    ASSERT_EQ(lstat((base / "open to others").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
}

TEST_F(PrivateFolderTest, FolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    const fs::path folder = base / "foreign";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(MakePrivateFolder(folder, &error));
    EXPECT_EQ(error, folder.string() + " belongs to another user");
}

#endif

// Whether an instance holds the single-instance lock is asked without taking it: the answer follows
// the holder, in this process or in another one, and asking leaves the holder's lock as it was.
TEST(SingleInstanceLockTest, IsHeldFollowsTheHolder)
{
    std::random_device device;
    const std::string name = "halvo-instance-test-" + std::to_string(device());
#ifndef _WIN32
    // The lock files go to a runtime folder of the test's own.
    const fs::path runtime = fs::temp_directory_path() / ("halvo-runtime-" + std::to_string(device()));
    ASSERT_TRUE(fs::create_directory(runtime));
    chmod(runtime.c_str(), 0700);
    ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.string());
#endif
    EXPECT_FALSE(SingleInstanceLock::IsHeld(name));
    {
        SingleInstanceLock first;
        ASSERT_TRUE(first.Create(name));
#ifndef _WIN32
        EXPECT_FALSE(SingleInstanceLock::IsHeld(name)); // made, not taken (an open mutex counts on Windows)
#endif
        ASSERT_TRUE(first.TryAcquire());
        EXPECT_TRUE(SingleInstanceLock::IsHeld(name));
        // Another instance cannot take it meanwhile (from another thread: a Windows mutex may be
        // taken again by the thread that holds it).
        SingleInstanceLock second;
        ASSERT_TRUE(second.Create(name));
        bool taken = true;
        std::thread([&] { taken = second.TryAcquire(); }).join();
        EXPECT_FALSE(taken);
    }
    EXPECT_FALSE(SingleInstanceLock::IsHeld(name));
#ifndef _WIN32
    // Held by another process, among the locks of every other file on the machine.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string file = (runtime / name).string();
    const pid_t parent = getpid();
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        // Ends with this test program, whatever stops it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        const int descriptor = open(file.c_str(), O_RDWR);
        const char taken = descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    // A check that fails below still ends the holder and closes the pipe.
    struct Holder
    {
        pid_t process;
        int pipe;
        ~Holder()
        {
            close(pipe);
            if (process > 0)
            {
                kill(process, SIGKILL);
                waitpid(process, nullptr, 0);
            }
        }
    } held{holder, ready[0]};
    close(ready[1]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(SingleInstanceLock::IsHeld(name));
    SingleInstanceLock starting;
    ASSERT_TRUE(starting.Create(name));
    EXPECT_FALSE(starting.TryAcquire());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    held.process = 0;
    EXPECT_FALSE(SingleInstanceLock::IsHeld(name));
    EXPECT_TRUE(starting.TryAcquire());
    starting.Close();
    fs::remove_all(runtime);
#endif
}

} // namespace
