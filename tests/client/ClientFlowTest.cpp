#include "client/ClientFlow.h"

#include "client/CommandSender.h"
#include "client/ProcessSteps.h"
#include "engine/core/Context.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/client/FakeViewerChannel.h"
#include "tests/support/IpcTestSupport.h"
#include "tests/support/LogCapture.h"
#include "viewer/OpenSceneCommand.h"
#include "viewer/StateCommands.h"
#include "viewer/Viewer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <thread>

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The flow's surroundings for one test: its own channel address, a viewer name nothing else has,
// waits a tenth as long as the real ones (replies on a local channel come well within them), and
// a wait that refuses to go on for ever, so that an unbounded wait fails instead of hanging.
class ClientFlowTest : public ::testing::Test
{
protected:
    ClientFlowTest()
    {
        environment_.address = address_.c_str();
        environment_.viewerImageName = UniqueName("halvo-viewer-stand-in-");
        environment_.wait = [this](std::chrono::milliseconds time)
        {
            if (++waits_ > 400)
                throw std::runtime_error("the flow waits without end");
            std::this_thread::sleep_for(time / 10);
        };
        environment_.now = DefaultClientEnvironment().now;
        environment_.folders.tempFolder = scratch_.Path();
        environment_.viewerExitWait = 200ms;
        session_.viewer = &viewer_;
        session_.sender = &sender_;
    }

    // A copy of the probe program under the viewer's name of this test.
    fs::path ViewerStandIn()
    {
        const fs::path probe = ProbeProgram();
        const fs::path copy = scratch_.Path() / (environment_.viewerImageName + kExecutableSuffix);
        fs::copy_file(probe, copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    // Ends a stand-in through its release file; true when it has ended within ten seconds. The
    // process is held before the release: the process layer reaps its children the moment they end,
    // so an id looked up after the end may already name nothing.
    static bool ReleaseAndWaitForEnd(const fs::path& release, uint32_t process)
    {
        const Platform::ProcessHandle held(process);
        WriteFile(release, "");
        return held.Wait(10s) == Platform::ProcessWait::Exited;
    }

    // A viewer stand-in that runs, under this test's viewer name, until `release` appears; 0 when it
    // did not start.
    uint32_t StartRunningViewer(const fs::path& release)
    {
        const fs::path report = scratch_.Path() / UniqueName("report");
        const uint32_t viewer = Platform::StartProcess(
            ViewerStandIn(), {Platform::ToNarrow(release), Platform::ToNarrow(report)});
        return viewer != 0 && WaitUntil([&] { return fs::exists(report); }) ? viewer : 0;
    }

    template <typename Step> std::vector<std::string> Lines(Step step)
    {
        ::testing::internal::CaptureStdout();
        try
        {
            step();
        }
        catch (const std::exception& error)
        {
            ADD_FAILURE() << error.what();
        }
        return SplitLines(::testing::internal::GetCapturedStdout());
    }

    LogCapture log_; // keeps the logger's lines out of the captured standard output
    ScratchFolder scratch_{"halvo-client-flow"};
    IpcTestAddress address_;
    ClientEnvironment environment_;
    std::atomic<int> waits_{0};
    std::shared_ptr<Engine::Core::Context> context_ = std::make_shared<Engine::Core::Context>();
    Viewer::Viewer viewer_{context_};
    CommandSender sender_{address_.c_str()};
    ClientSession session_;
};

using ClientLoadWaitTest = ClientFlowTest;
using ClientBootTest = ClientFlowTest;

} // namespace

// Without any answer the wait ends at its 17th turn, as the plug-in's users know it.
TEST_F(ClientLoadWaitTest, WithoutAnswersEndsAfterItsTurns)
{
    const std::vector<std::string> lines = Lines([&] { stateCheckSceneLoad(session_, false, environment_); });
    std::vector<std::string> expected = {"@@@ stateCheckSceneLoad() -S", "@@@ loadScene -S",
                                         "@@@ loadScene -E"};
    expected.insert(expected.end(), 5, "Wait 5 times for the status to change =======");
    expected.push_back("LOAD Process: need timeout");
    expected.insert(expected.end(), 10, "LOAD Process: WAIT timeout");
    expected.push_back("LOAD Process: timeout");
    expected.push_back("@@@ stateCheckSceneLoad() -E");
    EXPECT_EQ(lines, expected);
}

// Busy answers and then the end of the load; and a viewer that says it loads and then stops
// answering, which must still end the wait: soon when no viewer process runs any more, after many
// turns when its process is still there (it may be busy). A viewer that answers runs, so the rows
// whose viewer answers have a viewer process: without one, an answer late by a few turns on a busy
// machine would rightly read as a viewer that has ended.
TEST_F(ClientLoadWaitTest, BusyAnswersEndWithTheLoadOrWhenTheViewerFallsSilent)
{
    struct Case
    {
        const char* name;
        int busyAnswers;
        int answerLimit; // -1: answers for ever
        bool viewerRuns; // a process of the viewer's name runs
        const char* end;
    };
    const Case cases[] = {
        {"busy, then ready", 6, -1, true, "LOAD Process: Server Status Ready"},
        {"busy, then silent, its process gone", 1000, 3, false, "LOAD Process: timeout"},
        {"busy, then silent, its process still there", 1000, 3, true, "LOAD Process: timeout"},
    };
    // Turns last a third of their time: at a tenth, an answer a few tens of milliseconds late on a busy
    // machine would already miss several of them.
    ClientEnvironment environment = environment_;
    environment.wait = [this](std::chrono::milliseconds time)
    {
        if (++waits_ > 400)
            throw std::runtime_error("the flow waits without end");
        std::this_thread::sleep_for(time / 3);
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        IpcTestAddress address;
        FakeViewerChannel channel(address.c_str());
        ASSERT_TRUE(channel.Started());
        channel.SetBusyAnswers(test.busyAnswers);
        channel.SetStateAnswerLimit(test.answerLimit);
        const fs::path release = scratch_.Path() / "release-viewer";
        fs::remove(release);
        const uint32_t viewer = test.viewerRuns ? StartRunningViewer(release) : 0;
        ASSERT_EQ(viewer != 0, test.viewerRuns);
        CommandSender sender(address.c_str());
        ASSERT_TRUE(sender.Start());
        ClientSession session;
        session.viewer = &viewer_;
        session.sender = &sender;
        waits_ = 0;
        const std::vector<std::string> lines =
            Lines([&] { stateCheckSceneLoad(session, false, environment); });
        if (viewer != 0)
        {
            EXPECT_TRUE(ReleaseAndWaitForEnd(release, viewer));
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(Count(lines, "LOAD Process: Server Status NOT Ready"), 1u);
        EXPECT_GE(Count(lines, "LOAD Process: wait ..."), 1u);
        EXPECT_EQ(lines[lines.size() - 2], test.end);
        EXPECT_EQ(lines.back(), "@@@ stateCheckSceneLoad() -E");
        // Only a load seen to end lets the folder go while the viewer may run.
        EXPECT_EQ(session.load->idleAfterOpen.load(), test.answerLimit < 0);
        // A silent viewer whose process is still there is waited for over some 34 unanswered turns;
        // one whose process has gone, over a few.
        if (test.answerLimit >= 0)
        {
            const size_t waited = Count(lines, "LOAD Process: wait ...");
            if (test.viewerRuns)
            {
                EXPECT_GE(waited, 34u);
            }
            else
            {
                EXPECT_LT(waited, 34u);
            }
        }
    }
}

// A viewer that keeps saying it loads (its import never ends) keeps the client no longer than the
// host: the wait ends when the host ends, also when it has ended before the wait.
TEST_F(ClientLoadWaitTest, BusyViewerWaitEndsWithTheHost)
{
    for (const bool endedBefore : {false, true})
    {
        SCOPED_TRACE(endedBefore ? "host ended before" : "host ends during the wait");
        IpcTestAddress address;
        FakeViewerChannel channel(address.c_str());
        ASSERT_TRUE(channel.Started());
        channel.SetBusyAnswers(1000000);
        CommandSender sender(address.c_str());
        ASSERT_TRUE(sender.Start());

        const fs::path release = scratch_.Path() / "release-host";
        fs::remove(release);
        fs::remove(scratch_.Path() / "host-report");
        const fs::path hostProgram = scratch_.Path() / (std::string("host") + kExecutableSuffix);
        fs::copy_file(ProbeProgram(), hostProgram, fs::copy_options::overwrite_existing);
        const uint32_t host = Platform::StartProcess(
            hostProgram, {Platform::ToNarrow(release), Platform::ToNarrow(scratch_.Path() / "host-report")});
        ASSERT_NE(host, 0u);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(scratch_.Path() / "host-report"); }));
        if (endedBefore)
        {
            ASSERT_TRUE(ReleaseAndWaitForEnd(release, host));
        }
        // The host ends once the viewer has said a few times that it loads.
        std::atomic<bool> done{false};
        std::thread ender(
            [&]
            {
                WaitUntil([&] { return done || channel.CountOf(Viewer::CommandTypeGetViewerState) >= 4; },
                          30s);
                WriteFile(release, "");
            });
        ClientSession session;
        session.viewer = &viewer_;
        session.sender = &sender;
        session.hostProcessId = host;
        waits_ = 0;
        const std::vector<std::string> lines =
            Lines([&] { stateCheckSceneLoad(session, false, environment_); });
        done = true;
        ender.join();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 3],
                  "[ERROR] The host has ended; the scene's load is no longer waited for.");
        EXPECT_EQ(lines[lines.size() - 2], "LOAD Process: timeout");
        // Ended before: not a single request; otherwise the viewer had said several times that it loads.
        EXPECT_TRUE(endedBefore ? channel.CountOf(Viewer::CommandTypeGetViewerState) == 0
                                : channel.CountOf(Viewer::CommandTypeGetViewerState) >= 4);
        EXPECT_FALSE(session.load->idleAfterOpen.load());
        Platform::WaitForProcessExit(host, 10s);
    }
}

// The boot wait ends in every case: a viewer that ends at start-up, one that never opens its
// channel, one that answers ready, one that stays busy.
TEST_F(ClientBootTest, BootWaitEndsForEveryViewer)
{
    struct Case
    {
        const char* name;
        uint32_t hostId; // the stand-in ends at once with 0 and runs a while otherwise
        int listening;   // -1 no channel, else the state answered
        const char* last;
        size_t stateRequests;
    };
    const Case cases[] = {
        {"ends at start-up", 0, -1, "[ERROR] HalvoViewer ended while starting.", 0},
        {"never listens", 1, -1, "*****************TIME_OUT*********************", 0},
        {"ready", 1, 0, "BOOT Process serverStatus : Ready +++++++++++++", 4},
        {"busy", 1, 1, "*****************TIME_OUT*********************", 21},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        environment_.viewerImageName = UniqueName("halvo-viewer-stand-in-");
        IpcTestAddress address;
        environment_.address = address.c_str();
        std::unique_ptr<FakeViewerChannel> channel;
        if (test.listening >= 0)
        {
            channel = std::make_unique<FakeViewerChannel>(address.c_str());
            ASSERT_TRUE(channel->Started());
            channel->SetState(test.listening);
        }
        CommandSender sender(address.c_str());
        ClientSession session;
        session.viewer = &viewer_;
        session.sender = &sender;
        session.hostProcessId = test.hostId;
        session.viewerCommandLine = Platform::ToNarrow(ViewerStandIn());
        waits_ = 0;
        bool result = false;
        const std::vector<std::string> lines =
            Lines([&] { result = stateCheckStartViewer(session, environment_); });
        EXPECT_TRUE(result);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "@@@ stateCheckStartViewer() -S");
        EXPECT_EQ(lines[1], "@@@ bootHalvoViewer() -S");
        EXPECT_EQ(lines[2], "@@@ bootHalvoViewer() -E");
        EXPECT_EQ(lines[lines.size() - 2], test.last);
        EXPECT_EQ(lines.back(), "@@@ stateCheckStartViewer() -E");
        if (channel)
        {
            EXPECT_EQ(Count(lines, "Wait 3 times for the status to change ======="), 3u);
            EXPECT_TRUE(WaitUntil(
                [&] { return channel->CountOf(Viewer::CommandTypeGetViewerState) == test.stateRequests; }));
            EXPECT_EQ(channel->CountOf(Viewer::CommandTypeGetViewerState), test.stateRequests);
        }
    }
}

// A viewer gives up at once while another instance holds the single-instance lock, as one that is
// still ending does after it has left the look-up by name. The boot then waits a few turns for that
// instance: once it has ended a viewer is started once more; once it answers it is the viewer; a lock
// that stays held ends the wait as any viewer that ended at start-up does.
TEST_F(ClientBootTest, ViewerEndingWhileAnotherInstanceHoldsTheLockWaitsForThatInstance)
{
    enum class Other
    {
        None,        // no instance holds the lock
        Ends,        // it lets the lock go; the viewer started once more then answers
        Answers,     // it opens the channel, still holding the lock
        StaysSilent, // it holds the lock and never answers
        EndsAndSecondEnds, // it lets the lock go; the viewer started once more ends under a held lock too
    };
    struct Case
    {
        const char* name;
        Other other;
        size_t boots;
        bool waited;
        const char* last;
    };
    const std::string waiting =
        "[ERROR] HalvoViewer ended while starting: another HalvoViewer holds its single "
        "instance; waiting for it to end or to answer.";
    const Case cases[] = {
        {"no other instance", Other::None, 1, false, "[ERROR] HalvoViewer ended while starting."},
        {"the other instance ends", Other::Ends, 2, true, "BOOT Process serverStatus : Ready +++++++++++++"},
        {"the other instance answers", Other::Answers, 1, true,
         "BOOT Process serverStatus : Ready +++++++++++++"},
        {"the other instance stays silent", Other::StaysSilent, 1, true,
         "[ERROR] HalvoViewer ended while starting."},
        // The wait happens once in a boot: no second wait, no third start.
        {"the viewer started once more ends as well", Other::EndsAndSecondEnds, 2, true,
         "[ERROR] HalvoViewer ended while starting."},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        environment_.viewerImageName = UniqueName("halvo-viewer-stand-in-");
        IpcTestAddress address;
        environment_.address = address.c_str();
        // The lock is first asked about once the started stand-in has ended (started for no host, it
        // ends at once); the other instance acts before the second question, in the first turn of the
        // wait for it. A viewer started after the other one has ended opens the channel in the first
        // wait after its start.
        std::unique_ptr<FakeViewerChannel> channel;
        int questions = 0;
        const auto basicWait = environment_.wait;
        environment_.wait = [&](std::chrono::milliseconds time)
        {
            basicWait(time);
            if (test.other == Other::Ends && questions == 2 && !channel)
                channel = std::make_unique<FakeViewerChannel>(address.c_str());
        };
        environment_.viewerInstanceHeld = [&]
        {
            if (test.other == Other::None)
                return false;
            if (++questions == 2 && (test.other == Other::Ends || test.other == Other::EndsAndSecondEnds))
                return false;
            if (questions == 2 && test.other == Other::Answers)
                channel = std::make_unique<FakeViewerChannel>(address.c_str());
            return questions < 2 || test.other != Other::Ends;
        };
        CommandSender sender(address.c_str());
        ClientSession session;
        session.viewer = &viewer_;
        session.sender = &sender;
        session.viewerCommandLine = Platform::ToNarrow(ViewerStandIn()); // ends at once: no host id
        waits_ = 0;
        const std::vector<std::string> lines = Lines([&] { stateCheckStartViewer(session, environment_); });
        environment_.wait = basicWait;
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(Count(lines, "@@@ bootHalvoViewer() -E"), test.boots);
        EXPECT_EQ(Count(lines, waiting), test.waited ? 1u : 0u);
        EXPECT_EQ(lines[lines.size() - 2], test.last);
        EXPECT_EQ(lines.back(), "@@@ stateCheckStartViewer() -E");
        EXPECT_EQ(questions, test.other == Other::None ? 0 : test.other == Other::StaysSilent ? 11 : 2);
        if (channel)
        {
            EXPECT_TRUE(channel->Started());
            EXPECT_EQ(Count(lines, "[ERROR] HalvoViewer ended while starting."), 0u);
            // The boot wait polls it, once in each of its three waiting turns and once in the turn that
            // finds it ready; the first polls, sent on a connection made the moment the channel opened,
            // do not always arrive within the wait (seen under Wine and in the sanitizer build).
            EXPECT_TRUE(WaitUntil([&] { return channel->CountOf(Viewer::CommandTypeGetViewerState) >= 1; }));
            EXPECT_LE(channel->CountOf(Viewer::CommandTypeGetViewerState), 4u);
        }
    }
}

// A viewer started once more, after the other instance has let the lock go, gets the whole boot wait,
// however many turns the first one spent before it ended: here it listens only after ten turns of its
// own, when the first one had already spent fifteen of the twenty.
TEST_F(ClientBootTest, ViewerStartedOnceMoreGetsTheWholeBootWait)
{
    std::unique_ptr<FakeViewerChannel> channel;
    int waits = 0;
    int questions = 0;   // about the lock
    int secondStart = 0; // the wait in which the viewer was started once more
    environment_.wait = [&](std::chrono::milliseconds)
    {
        if (++waits > 400)
            throw std::runtime_error("the flow waits without end");
        std::this_thread::sleep_for(10ms);
        // Two waits a turn while nothing listens: the first viewer (it would run five seconds, never
        // listening) ends after fifteen turns, and is seen to have ended in the next.
        if (waits == 30)
        {
            if (questions != 0)
            {
                ADD_FAILURE() << "the first viewer ended by itself before its fifteenth turn";
                return;
            }
            const uint32_t first = findProcessByName(environment_.viewerImageName);
            const Platform::ProcessHandle held(first);
            Kill(first);
            if (held.Wait(10s) != Platform::ProcessWait::Exited)
                ADD_FAILURE() << "the first viewer did not end";
        }
        if (secondStart != 0 && waits == secondStart + 20 && !channel)
            channel = std::make_unique<FakeViewerChannel>(address_.c_str());
    };
    environment_.viewerInstanceHeld = [&]
    {
        // Held as the first viewer ends; let go in the first turn of the wait for the other instance.
        if (++questions == 1)
            return true;
        secondStart = waits;
        return false;
    };
    session_.hostProcessId = 1; // the stand-in runs a while
    session_.viewerCommandLine = Platform::ToNarrow(ViewerStandIn());
    const std::vector<std::string> lines = Lines([&] { stateCheckStartViewer(session_, environment_); });
    Kill(findProcessByName(environment_.viewerImageName));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Count(lines, "@@@ bootHalvoViewer() -E"), 2u);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(Count(lines, "*****************TIME_OUT*********************"), 0u);
    EXPECT_EQ(lines[lines.size() - 2], "BOOT Process serverStatus : Ready +++++++++++++");
    EXPECT_TRUE(channel && channel->Started());
}

// A viewer that runs already is connected and asked once whether it answers; no viewer is started.
TEST_F(ClientBootTest, RunningViewerIsConnectedAndAskedOnce)
{
    FakeViewerChannel channel(address_.c_str());
    ASSERT_TRUE(channel.Started());
    const fs::path release = scratch_.Path() / "release";
    const uint32_t running = StartRunningViewer(release);
    ASSERT_NE(running, 0u);

    const std::vector<std::string> lines = Lines([&] { stateCheckStartViewer(session_, environment_); });
    EXPECT_TRUE(ReleaseAndWaitForEnd(release, running));
    EXPECT_EQ(lines, (std::vector<std::string>{"@@@ stateCheckStartViewer() -S",
                                               "@@@ stateCheckStartViewer(): booted -Q"}));
    EXPECT_TRUE(sender_.IsStarted());
    EXPECT_EQ(channel.CountOf(Viewer::CommandTypeGetViewerState), 1u);
}

// A process found by the viewer's name that does not serve the channel (here a program in a folder
// named like the viewer) is no viewer: after the boot wait's waiting turns a viewer is started.
TEST_F(ClientBootTest, ProcessNamedLikeTheViewerThatNeverAnswersIsNoViewer)
{
    struct Case
    {
        const char* name;
        bool listening; // a channel that takes requests and never answers them
        const char* last;
    };
    const Case cases[] = {
        {"nothing listens", false, "[ERROR] HalvoViewer ended while starting."},
        {"requests go unanswered", true, "BOOT Process serverStatus : Ready +++++++++++++"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        IpcTestAddress address;
        environment_.address = address.c_str();
        std::unique_ptr<FakeViewerChannel> channel;
        if (test.listening)
        {
            channel = std::make_unique<FakeViewerChannel>(address.c_str());
            ASSERT_TRUE(channel->Started());
            channel->SetFrozen(true);
        }
        // Not the viewer: a program whose folder carries the viewer's name.
        const fs::path folder = scratch_.Path() / (environment_.viewerImageName + "-checkout") / "tools";
        fs::create_directories(folder);
        const fs::path other = folder / (std::string("other") + kExecutableSuffix);
        fs::copy_file(ProbeProgram(), other, fs::copy_options::overwrite_existing);
        const fs::path release = scratch_.Path() / "release";
        fs::remove(release);
        fs::remove(scratch_.Path() / "report");
        const uint32_t running = Platform::StartProcess(
            other, {Platform::ToNarrow(release), Platform::ToNarrow(scratch_.Path() / "report")});
        ASSERT_NE(running, 0u);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(scratch_.Path() / "report"); }));

        CommandSender sender(address.c_str());
        ClientSession session;
        session.viewer = &viewer_;
        session.sender = &sender;
        session.viewerCommandLine = Platform::ToNarrow(ViewerStandIn()); // ends at once: no host id
        waits_ = 0;
        const std::vector<std::string> lines = Lines([&] { stateCheckStartViewer(session, environment_); });
        EXPECT_TRUE(ReleaseAndWaitForEnd(release, running));
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[0], "@@@ stateCheckStartViewer() -S");
        EXPECT_EQ(lines[1], "[ERROR] The process " + std::to_string(running) + " named like " +
                                environment_.viewerImageName +
                                " does not answer on the viewer's channel; starting a viewer.");
        EXPECT_EQ(lines[2], "@@@ bootHalvoViewer() -S");
        EXPECT_EQ(lines[3], "@@@ bootHalvoViewer() -E");
        EXPECT_EQ(lines[lines.size() - 2], test.last);
        if (channel)
        {
            // Asked once in each of the three waiting turns and the turn after them, then four times
            // more by the boot wait of the started viewer. The held requests are seen once let go.
            channel->SetFrozen(false);
            WaitUntil([&] { return channel->CountOf(Viewer::CommandTypeGetViewerState) >= 8; });
            EXPECT_EQ(channel->CountOf(Viewer::CommandTypeGetViewerState), 8u);
        }
    }
}

// The monitor blocks on the host between its polls instead of testing it without pause, logs the
// viewer's state changes, and ends with the host.
TEST_F(ClientFlowTest, MonitorBlocksOnTheHostAndEndsWithIt)
{
    FakeViewerChannel channel(address_.c_str());
    ASSERT_TRUE(channel.Started());
    channel.SetState(1);
    ASSERT_TRUE(sender_.Start());
    const fs::path release = scratch_.Path() / "host-release";
    const fs::path hostCopy = scratch_.Path() / (std::string("host-stand-in") + kExecutableSuffix);
    fs::copy_file(ProbeProgram(), hostCopy);
    const uint32_t hostId = Platform::StartProcess(
        hostCopy, {Platform::ToNarrow(release), Platform::ToNarrow(scratch_.Path() / "host-report")});
    ASSERT_NE(hostId, 0u);
    const Platform::ProcessHandle host(hostId);
    ASSERT_FALSE(host.IsNull());

    std::atomic<uint64_t> clockReads{0};
    const auto realNow = environment_.now;
    environment_.now = [&]
    {
        ++clockReads;
        return realNow();
    };
    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(2500ms);
            WriteFile(release, "");
        });
    const auto start = std::chrono::steady_clock::now();
    const uint64_t turns = RunMonitorLoop(session_, host, realNow(), environment_, {});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    releaser.join();

    EXPECT_GE(elapsed, 2400ms);
    // A poll a second: a handful of turns and clock readings, not millions.
    EXPECT_LE(turns, 6u);
    EXPECT_LE(clockReads.load(), 20u);
    EXPECT_GE(channel.CountOf(Viewer::CommandTypeGetViewerState), 1u);
    EXPECT_TRUE(log_.Contains(2, "Server state changed [0] -> [1]"));
}

// After a load wait that timed out the hand-over folder stays while the viewer runs and may still
// read it; it goes once the viewer has answered "not loading" since it got the scene.
TEST_F(ClientFlowTest, HandOverFolderStaysUntilTheViewerIsDoneWithIt)
{
    FakeViewerChannel channel(address_.c_str());
    ASSERT_TRUE(channel.Started());
    channel.SetFrozen(true);
    ASSERT_TRUE(sender_.Start());
    const fs::path release = scratch_.Path() / "release";
    const uint32_t viewerId = StartRunningViewer(release);
    ASSERT_NE(viewerId, 0u);

    session_.handOverFolder = ExportFolder(scratch_.Path()) / "handover-test";
    WriteFile(session_.handOverFolder / "job" / "model.obj", "v 0 0 0\n");
    session_.loadPath = Platform::ToNarrow(session_.handOverFolder / "job" / "model.obj");

    std::vector<std::string> lines = Lines(
        [&]
        {
            stateCheckSceneLoad(session_, false, environment_);
            ReleaseHandOver(session_, environment_, true);
        });
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(Count(lines, "LOAD Process: timeout"), 1u);
    EXPECT_EQ(lines.back(), "Export folder kept while the viewer may still read it: " +
                                Platform::ToNarrow(session_.handOverFolder));
    EXPECT_TRUE(fs::exists(session_.handOverFolder / "job" / "model.obj"));

    // The viewer comes back and answers: the next monitor poll lets the folder go.
    channel.SetFrozen(false);
    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(3500ms);
            WriteFile(release, "");
        });
    const Platform::ProcessHandle viewerProcess(viewerId);
    lines = Lines([&] { RunMonitorLoop(session_, viewerProcess, environment_.now(), environment_, {}); });
    releaser.join();
    EXPECT_EQ(Count(lines, "@@@ deleteSceneFile -S"), 1u);
    EXPECT_FALSE(fs::exists(session_.handOverFolder));
    EXPECT_TRUE(session_.handOverFolder.empty());
}

// Leftover hand-over folders go at a hand-over only when nothing can be loading them: no viewer
// runs, or the viewer says that no load runs. A folder whose client still runs stays in every case.
TEST_F(ClientFlowTest, LeftoversGoOnlyWhileTheViewerIsNotLoading)
{
    struct Case
    {
        const char* name;
        bool viewerRuns;
        int answer;         // the state answered; -1: no answer at all
        bool idleAfterOpen; // the viewer has said it was done since it got this client's scene
        bool removed;
    };
    const Case cases[] = {
        {"no viewer", false, -1, false, true},
        {"viewer idle", true, 0, false, true},
        {"viewer loading", true, 1, false, false},
        {"viewer silent", true, -1, false, false},
        {"viewer done with this client's scene, now loading another", true, 1, true, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        IpcTestAddress address;
        FakeViewerChannel channel(address.c_str());
        ASSERT_TRUE(channel.Started());
        channel.SetState(test.answer);
        channel.SetFrozen(test.answer < 0);
        CommandSender sender(address.c_str());
        ASSERT_TRUE(sender.Start());
        environment_.viewerImageName = UniqueName("halvo-viewer-stand-in-");
        environment_.folders.tempFolder = scratch_.Path() / UniqueName("temp");
        fs::create_directories(environment_.folders.tempFolder);
        const fs::path plugin = PluginTempFolder(environment_.folders.tempFolder);

        ClientSession live;
        ClientSession gone;
        live.scenePath = Platform::ToNarrow(plugin / "live" / "model.fbx");
        gone.scenePath = Platform::ToNarrow(plugin / "gone" / "model.fbx");
        WriteFile(plugin / "live" / "model.fbx", "live");
        WriteFile(plugin / "gone" / "model.fbx", "gone");
        Lines([&] { moveSceneFile(live, environment_.folders); });
        Lines([&] { moveSceneFile(gone, environment_.folders); });
        ASSERT_FALSE(live.handOverFolder.empty());
        ASSERT_FALSE(gone.handOverFolder.empty());
        gone.handOverLock.reset(); // its client was killed

        const fs::path release = scratch_.Path() / UniqueName("release");
        uint32_t viewer = 0;
        if (test.viewerRuns)
        {
            viewer = StartRunningViewer(release);
            ASSERT_NE(viewer, 0u);
        }
        ClientSession session;
        session.viewer = &viewer_;
        session.sender = &sender;
        session.load->idleAfterOpen = test.idleAfterOpen;
        // The viewer's answer gets the time it has in the client, also on a busy machine.
        environment_.wait = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
        const std::vector<std::string> lines = Lines([&] { RemoveLeftovers(session, environment_); });
        if (viewer)
        {
            EXPECT_TRUE(ReleaseAndWaitForEnd(release, viewer));
        }
        WriteFile(release, "");

        EXPECT_EQ(!fs::exists(gone.handOverFolder), test.removed);
        EXPECT_EQ(Count(lines, "Leftover export folder removed: " + Platform::ToNarrow(gone.handOverFolder)),
                  test.removed ? 1u : 0u);
        EXPECT_EQ(ReadFile(Platform::FromNarrow(live.loadPath)), "live");
        if (test.removed)
        {
            EXPECT_FALSE(fs::exists(gone.handOverFolder.native() + Platform::FromNarrow(".lock").native()));
        }
        else
        {
            EXPECT_EQ(ReadFile(Platform::FromNarrow(gone.loadPath)), "gone");
        }
    }
}

// A removal that keeps failing is tried again only every few seconds, and never holds up following
// the host.
TEST_F(ClientFlowTest, MonitorRetriesAFailedRemovalEveryFewSeconds)
{
#ifdef _WIN32
    // A file of the hand-over folder held open without delete sharing, as a program still reading
    // it may: the folder cannot be removed however often that is tried.
    session_.handOverFolder = ExportFolder(scratch_.Path()) / "handover-test";
    WriteFile(session_.handOverFolder / "job" / "model.fbx", "scene");
    std::ifstream reader(session_.handOverFolder / "job" / "model.fbx");
    ASSERT_TRUE(reader.is_open());
#else
    // The hand-over folder is reached through a link that turned up after the move: it is not the
    // export folder any more, so it is never removed, however often that is tried.
    const fs::path elsewhere = scratch_.Path() / "elsewhere";
    session_.handOverFolder = ExportFolder(elsewhere) / "handover-test";
    WriteFile(session_.handOverFolder / "job" / "model.fbx", "scene");
    fs::create_directory_symlink(elsewhere / "Corvane", scratch_.Path() / "Corvane");
    session_.handOverFolder = ExportFolder(scratch_.Path()) / "handover-test";
#endif
    session_.load->idleAfterOpen = true;

    // The loop runs on a clock of the test's own, which only its waits move on: twelve and a half
    // seconds of following a host pass in no time, whatever else the machine is doing.
    int64_t clock = environment_.now();
    const int64_t start = clock;
    environment_.now = [&] { return clock; };
    environment_.wait = [&](std::chrono::milliseconds time) { clock += time.count() * 1'000'000; };
    struct Reached
    {
    };
    const std::vector<std::string> lines = Lines(
        [&]
        {
            try
            {
                RunMonitorLoop(session_, Platform::ProcessHandle(), start, environment_,
                               [&]
                               {
                                   if (clock - start >= 12'500'000'000)
                                       throw Reached{};
                               });
            }
            catch (const Reached&)
            {
            }
        });

    // Polls about every second; the failed removal is tried at the first and then every five
    // seconds: at about one, six and eleven seconds.
    EXPECT_EQ(Count(lines, "@@@ deleteSceneFile -S"), 3u);
    EXPECT_EQ(ReadFile(session_.handOverFolder / "job" / "model.fbx"), "scene");
}

namespace
{
struct MonitorReached
{
};
} // namespace

// The client's command line: the first argument is the scene path even when it looks like an
// option; "--realScale" asks for real scale and neither moves nor removes anything; without
// "--dccZbrush" no camera is selected.
TEST_F(ClientFlowTest, CommandLineVariants)
{
    const fs::path release = scratch_.Path() / "release";
    const uint32_t viewerId = StartRunningViewer(release);
    ASSERT_NE(viewerId, 0u);
    environment_.hostImageName = UniqueName("halvo-host-nowhere-");
    // Without a host the monitor runs for ever: the test leaves it at its first turn.
    environment_.onMonitorTurn = [] { throw MonitorReached{}; };

    const fs::path plugin = PluginTempFolder(scratch_.Path());
    const fs::path scene = plugin / "job" / "model.fbx";
    const fs::path previous = fs::current_path();
    fs::current_path(scratch_.Path());
    const std::string relativeScene = Platform::ToNarrow(scene.lexically_relative(scratch_.Path()));
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        bool realScale;
        bool opened;
        bool moved;
        size_t selectCamera;
        fs::path openedAt; // where the viewer is asked to open the scene when it is not moved
    };
    const Case cases[] = {
        {"exported scene for the host", {Platform::ToNarrow(scene), "--dccZbrush"}, false, true, true, 1, {}},
        {"without the host option", {Platform::ToNarrow(scene)}, false, true, true, 0, {}},
        {"real scale, relative path",
         {relativeScene, "--realScale", "--dccZbrush"},
         true,
         true,
         false,
         1,
         fs::absolute(scene)},
        {"an option first",
         {"--console", Platform::ToNarrow(scene), "--dccZbrush"},
         false,
         false,
         false,
         1,
         {}},
        {"the real-scale option alone",
         {"--realScale"},
         true,
         true,
         false,
         0,
         scratch_.Path() / "--realScale"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        WriteFile(scene, "v 0 0 0\n");
        // A channel for each run: a request that the client handed over just before it stopped may
        // still arrive after it has ended, and must not be counted for the next run.
        IpcTestAddress address;
        environment_.address = address.c_str();
        FakeViewerChannel channel(address.c_str());
        ASSERT_TRUE(channel.Started());
        std::vector<std::string> lines;
        ::testing::internal::CaptureStdout();
        try
        {
            RunClient(test.arguments, environment_);
            ADD_FAILURE() << "the client ended without a host";
        }
        catch (const MonitorReached&)
        {
        }
        lines = SplitLines(::testing::internal::GetCapturedStdout());
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                return channel.CountOf(Viewer::CommandTypeGetViewerState) > 0 &&
                       channel.CountOf(Viewer::CommandTypeSetRealScale) > 0 &&
                       channel.CountOf(Viewer::CommandTypeSelectCamera) >= test.selectCamera;
            }));
        const std::vector<RecordedRequest> requests = channel.Requests();

        size_t scales = 0;
        size_t selects = 0;
        std::vector<fs::path> opened;
        for (const RecordedRequest& request : requests)
        {
            if (request.type == Viewer::CommandTypeSetRealScale)
            {
                Viewer::SetRealScaleCommand command(nullptr);
                ASSERT_TRUE(command.Deserialize(request.payload.data(), request.payload.size()));
                EXPECT_EQ(command.IsRealScaleEnabled(), test.realScale);
                EXPECT_EQ(command.IsRealScale(), test.realScale);
                ++scales;
            }
            if (request.type == Viewer::CommandTypeOpenScene)
            {
                Viewer::OpenSceneCommand command(nullptr);
                ASSERT_TRUE(command.Deserialize(request.payload.data(), request.payload.size()));
                opened.push_back(command.GetPath());
            }
            selects += request.type == Viewer::CommandTypeSelectCamera ? 1 : 0;
        }
        EXPECT_EQ(scales, 1u);
        EXPECT_EQ(selects, test.selectCamera);
        ASSERT_EQ(opened.size(), test.opened ? 1u : 0u);
        if (test.opened)
        {
            EXPECT_TRUE(opened[0].is_absolute()) << opened[0];
            EXPECT_EQ(opened[0].filename(),
                      test.openedAt.empty() ? fs::path("model.fbx") : test.openedAt.filename());
            if (test.moved)
            {
                EXPECT_NE(opened[0], fs::absolute(scene));
            }
            else
            {
                EXPECT_EQ(opened[0], test.openedAt);
            }
        }
        // Moved, shown and removed again; or left where it is, with nothing moved or removed.
        EXPECT_EQ(fs::exists(scene), !test.moved);
        EXPECT_EQ(Count(lines, "@@@ moveSceneFile -S"), test.realScale ? 0u : 1u);
        EXPECT_EQ(Count(lines, "@@@ deleteSceneFile -S"), test.realScale ? 0u : 1u);
        if (test.moved)
        {
            EXPECT_TRUE(fs::is_empty(ExportFolder(scratch_.Path())));
        }
        if (std::string(test.name) == "an option first")
        {
            EXPECT_EQ(Count(lines, "[ERROR] No path to scene file."), 1u);
        }
        fs::remove_all(plugin);
    }
    fs::current_path(previous);
    EXPECT_TRUE(ReleaseAndWaitForEnd(release, viewerId));
}
