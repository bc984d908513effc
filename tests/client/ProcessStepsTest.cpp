#include "client/ProcessSteps.h"

#include "platform/Platform.h"
#include "platform/Process.h"
#include "tests/client/ClientTestSupport.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#endif

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// The probe program copied under a name of the test's choosing, started and ended on request.
class ProbeProcessTest : public testing::Test
{
protected:
    ProbeProcessTest() : scratch_("halvo process probe") {}

    void TearDown() override
    {
        // Never leave a probe running, whatever the test did.
        WriteFile(Release(), "");
        if (id_ != 0)
            Platform::WaitForProcessExit(id_, 10s);
    }

    fs::path CopyProbe(const fs::path& relative)
    {
        const fs::path probe = ProbeProgram();
        const fs::path copy = scratch_.Path() / relative;
        fs::create_directories(copy.parent_path());
        fs::copy_file(probe, copy);
        return copy;
    }

    // Starts the copy and waits until it has written its report.
    uint32_t Start(const fs::path& executable)
    {
        id_ =
            Platform::StartProcess(executable, {Platform::ToNarrow(Release()), Platform::ToNarrow(Report())});
        if (id_ != 0)
        {
            EXPECT_TRUE(WaitFor([&] { return fs::exists(Report()); }, 20s)) << "the probe wrote no report";
        }
        return id_;
    }

    fs::path Release() const { return scratch_.Path() / "release now"; }
    fs::path Report() const { return scratch_.Path() / "report.txt"; }

    ScratchFolder scratch_;
    uint32_t id_ = 0;
};

TEST_F(ProbeProcessTest, StartedProcessIsFoundByImageNameWaitedForAndLeavesNothingBehind)
{
    const std::string name = UniqueName("HalvoProbe");
    const uint32_t id = Start(CopyProbe(fs::path("bin") / (name + kExecutableSuffix)));
    ASSERT_NE(id, 0u);

    // The arguments arrive whole, the blank in the release file's name included.
    const std::vector<std::string> report = SplitLines(ReadFile(Report()));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "release=" + Platform::ToNarrow(Release()));
#ifndef _WIN32
    // In a session of its own, with nothing of the test's terminal or pipes.
    EXPECT_EQ(report, (std::vector<std::string>{report[0], "own-session=1", "streams-on-null=1"}));
#endif

    EXPECT_EQ(findProcessByName(name), id);
    EXPECT_TRUE(Platform::IsProcessRunning(id));
    Platform::ProcessHandle handle(id);
    ASSERT_FALSE(handle.IsNull());
    EXPECT_EQ(handle.ProcessId(), id);
    EXPECT_EQ(handle.Wait(0ms), Platform::ProcessWait::TimedOut);

    // A wait with a time-out blocks for that long while the process runs.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Platform::WaitForProcessExit(id, 200ms), Platform::ProcessWait::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 190ms);

    WriteFile(Release(), "");
    EXPECT_EQ(handle.Wait(20s), Platform::ProcessWait::Exited);
    EXPECT_EQ(handle.Wait(0ms), Platform::ProcessWait::Exited);
    EXPECT_TRUE(WaitFor([&] { return !Platform::IsProcessRunning(id); }, 5s));
    EXPECT_EQ(findProcessByName(name), 0u);
#ifndef _WIN32
    // Reaped, not a zombie: its entry in /proc goes away.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(id)); }, 5s))
        << "the ended process stays behind as a zombie";
#endif
}

TEST_F(ProbeProcessTest, ImageNameMatchesAnyPartOfThePathCaseSensitively)
{
    const std::string folder = UniqueName("HalvoFolder");
    const uint32_t id = Start(CopyProbe(fs::path(folder) / (std::string("probe") + kExecutableSuffix)));
    ASSERT_NE(id, 0u);

    struct Case
    {
        std::string substring;
        bool found;
    };
    std::string lower = folder;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Case cases[] = {
        {folder, true},                                                       // a folder name in the path
        {folder + (fs::path("/").make_preferred().string()) + "probe", true}, // across a separator
        {lower, false},                                                       // case matters
        {folder + "-missing", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.substring);
        EXPECT_EQ(findProcessByName(test.substring), test.found ? id : 0u);
    }
}

// A checkout in a folder named like the viewer: the searching process's own path holds the name,
// but it is never the process looked for; another process in that folder is.
TEST_F(ProbeProcessTest, SearchingProcessNeverFindsItself)
{
    const std::string folder = UniqueName("HalvoViewer");
    const fs::path finder = CopyProbe(fs::path(folder) / "bin" / (std::string("finder") + kExecutableSuffix));
    auto find = [&](const std::string& name)
    {
        const fs::path report = scratch_.Path() / name;
        const uint32_t id = Platform::StartProcess(finder, {"--find", folder, Platform::ToNarrow(report)});
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(report); }, 20s)) << "the finder wrote no report";
        Platform::WaitForProcessExit(id, 10s);
        return SplitLines(ReadFile(report));
    };
    const std::vector<std::string> alone = find("alone.txt");
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[0], "found=0") << alone[1];

    const uint32_t other = Start(CopyProbe(fs::path(folder) / (std::string("other") + kExecutableSuffix)));
    ASSERT_NE(other, 0u);
    const std::vector<std::string> withOther = find("with-other.txt");
    ASSERT_EQ(withOther.size(), 2u);
    EXPECT_EQ(withOther[0], "found=" + std::to_string(other)) << withOther[1];
}

#ifndef _WIN32
// The channel is the user's alone: a process of another user is never taken for the user's viewer,
// even where its path can be read (as root can).
TEST_F(ProbeProcessTest, ProcessesOfOtherUsersAreNotFound)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "starting a process of another user needs root";
    const std::string name = UniqueName("HalvoForeign");
    const fs::path program = CopyProbe(fs::path("bin") / (name + kExecutableSuffix));
    // Another user must be able to reach the program and the release file.
    for (fs::path folder = program.parent_path(); folder != scratch_.Path().parent_path(); folder = folder.parent_path())
        fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    id_ = Platform::StartProcess(program, {Platform::ToNarrow(Release()), Platform::ToNarrow(Report()), "65534"});
    ASSERT_NE(id_, 0u);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Report()); }, 20s));
    // Once its report is there it changes its user; it is found until then.
    EXPECT_TRUE(WaitFor([&] { return findProcessByName(name) == 0; }, 10s)) << "another user's process was found";
    EXPECT_TRUE(Platform::IsProcessRunning(id_));
}
#endif

TEST(ProcessTest, NothingToStartOrWaitOnFails)
{
    ScratchFolder scratch("halvo-process");
    EXPECT_EQ(Platform::StartProcess(scratch.Path() / "no such program", {}), 0u);
    EXPECT_EQ(Platform::StartProcess(scratch.Path(), {}), 0u); // a folder

    Platform::ProcessHandle none(0);
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.Wait(10ms), Platform::ProcessWait::Failed);
    EXPECT_FALSE(Platform::IsProcessRunning(0));
    EXPECT_EQ(Platform::WaitForProcessExit(0, 10ms), Platform::ProcessWait::Failed);
}

TEST(ProcessTest, CommandLinesQuoteWhatTheParserWouldSplit)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        // The viewer's line as the client writes it.
        {{"--dccZbrush", "--pid", "4242"}, "\"viewer\" --dccZbrush --pid 4242"},
        {{}, "\"viewer\""},
        {{"two words"}, "\"viewer\" \"two words\""},
        {{""}, "\"viewer\" \"\""},
        {{"say \"hi\""}, "\"viewer\" \"say \\\"hi\\\"\""},
        {{"C:\\a b\\"}, "\"viewer\" \"C:\\a b\\\\\""},
        {{"C:\\plain\\"}, "\"viewer\" C:\\plain\\"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(Platform::FormatCommandLine("viewer", test.arguments), test.line);
    }
}

#ifndef _WIN32
// A process that has ended but that its parent has not reaped yet (a host whose parent is slow)
// counts as ended: a wait on it returns at once instead of finding no process at all.
TEST(ProcessTest, EndedButUnreapedProcessIsSeenAsEnded)
{
    pid_t child = 0;
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, nullptr), 0);
    const uint32_t id = static_cast<uint32_t>(child);
    // Not reaped: it stays a zombie until the waitpid below.
    EXPECT_TRUE(WaitFor([&] { return !Platform::IsProcessRunning(id); }, 5s));

    Platform::ProcessHandle handle(id);
    EXPECT_FALSE(handle.IsNull());
    EXPECT_EQ(handle.Wait(5s), Platform::ProcessWait::Exited);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
}
#endif

} // namespace
