#include "client/ClientFlow.h"

#include "client/CommandSender.h"
#include "client/ProcessSteps.h"
#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "platform/Console.h"
#include "platform/IpcChannel.h"
#include "platform/KnownFolders.h"
#include "platform/Platform.h"
#include "viewer/OpenSceneCommand.h"
#include "viewer/SceneCommands.h"
#include "viewer/StateCommands.h"
#include "viewer/Viewer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spdlog/spdlog.h>
#include <string_view>
#include <thread>

namespace HalvoViewer
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// The viewer's command line was a buffer of 260 wide characters, its terminating zero included.
constexpr size_t kCommandLineBuffer = 260;
constexpr int kBootWaitingTurns = 3;
constexpr int kBootTurnLimit = 20;
constexpr int kLoadWaitingTurns = 5;
constexpr int kLoadTurnLimit = 15;
// Polls in a row without any reply after which a viewer that said it was loading counts as gone:
// a few when its process has ended, some ten seconds' worth while it runs (a viewer busy with a long
// frame answers late, and one that waits for an earlier import does not answer at all meanwhile).
constexpr int kLoadUnansweredTurnsGone = 3;
constexpr int kLoadUnansweredTurns = 34;
// Boot turns in which a viewer that gave up because another instance held the single-instance lock
// waits for that instance to end or to open its channel.
constexpr int kOtherInstanceTurns = 10;
constexpr std::chrono::milliseconds kBootWait(500);
constexpr std::chrono::milliseconds kLoadWait(300);
constexpr std::chrono::milliseconds kViewerExitPoll(100);
// Longer than a request's send and receive time-outs together (300 ms each), after which its
// callback has been called whether or not an answer came.
constexpr std::chrono::milliseconds kRequestEnd(2000);
constexpr std::chrono::milliseconds kRequestPoll(1);
constexpr int64_t kMonitorPeriod = 1'001'000'000;
constexpr int64_t kRemovalRetryPeriod = 5'000'000'000;
// How long the hand-over waits for the viewer to say whether it loads before it removes leftovers.
constexpr int kLeftoverAnswerTurns = 20;
constexpr std::chrono::milliseconds kLeftoverAnswerWait(100);

void Print(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// UTF-16 code units of a UTF-8 text: what the line takes in a wide buffer.
size_t WideLength(std::string_view text)
{
    size_t units = 0;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += (byte & 0xF8) == 0xF0 ? 2 : 1;
    }
    return units;
}

bool ViewerRuns(const ClientEnvironment& environment)
{
    return findProcessByName(environment.viewerImageName) != 0;
}

// A state callback for the load wait and the monitor loop: a "not loading" answer to a request that
// was sent after the open request had settled tells that the viewer is done with the scene.
IPC::ReplyCallback MakeLoadStateCallback(const ClientSession& session, std::shared_ptr<StatusCell> cell)
{
    std::shared_ptr<LoadWatch> watch = session.load;
    const bool afterOpen = watch->openSettled.load();
    return [cell = std::move(cell), watch, afterOpen](IPC::Client::ReplyCBType type, int32_t code,
                                                      IPC::Message body)
    {
        if (onViewerStateReply(*cell, type, code, body) && afterOpen && cell->value.load() == 0)
            watch->idleAfterOpen.store(true);
    };
}

void SendState(ClientSession& session, IPC::ReplyCallback callback)
{
    Viewer::GetViewerStateCommand command(session.viewer);
    session.sender->SendCommand(command, std::move(callback));
}

// Whether a viewer found by its name serves the channel: within the boot wait's waiting turns, a
// state request of one of them is answered. A request ends within its own time-outs, answered or
// not, and its callback says so; each is waited for that long at most.
bool RunningViewerAnswers(ClientSession& session, const ClientEnvironment& environment)
{
    struct Probe
    {
        std::atomic<bool> ended{false};
        std::atomic<bool> answered{false};
    };
    CommandSender& sender = *session.sender;
    for (int turn = 0; turn <= kBootWaitingTurns; ++turn)
    {
        if (turn > 0)
            environment.wait(kBootWait);
        if (!sender.IsStarted() && !sender.Start())
            continue;
        auto probe = std::make_shared<Probe>();
        SendState(
            session,
            [probe, cell = session.bootStatus](IPC::Client::ReplyCBType type, int32_t code, IPC::Message body)
            {
                if (onViewerStateReply(*cell, type, code, body))
                    probe->answered.store(true);
                probe->ended.store(true);
            });
        const auto deadline = std::chrono::steady_clock::now() + kRequestEnd;
        while (!probe->ended.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kRequestPoll);
        if (probe->answered.load())
            return true;
    }
    return false;
}

} // namespace

fs::path ViewerExecutablePath()
{
    const fs::path name = std::string("HalvoViewer") + HALVO_EXECUTABLE_SUFFIX;
    const char* variable = std::getenv("ProgramFiles");
    if (variable && *variable)
    {
        const fs::path installed =
            Platform::GetProgramFilesFolder() / "Corvane" / "OrvelDisplayPluginZbr" / "viewer" / name;
        std::error_code error;
        if (fs::is_regular_file(installed, error))
            return installed;
    }
    // The plug-in's own folder, which the client is installed in: the same place for an installed
    // client, and the one to use where "ProgramFiles" names another folder or is not set.
    return Platform::GetExecutablePath().parent_path() / "viewer" / name;
}

ClientEnvironment DefaultClientEnvironment()
{
    ClientEnvironment environment;
    std::string error;
    environment.address = Platform::GetViewerIpcAddress(&error);
    if (environment.address.empty())
        Print("[ERROR] No channel to the viewer: " + error);
    environment.wait = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
    environment.now = []
    {
        const Platform::PerformanceCounterReading reading = Platform::ReadPerformanceCounter();
        return Engine::Core::Context::CounterToNanoseconds(reading.count, reading.frequency);
    };
    environment.folders = DefaultSceneFolderSettings();
    return environment;
}

ClientOptions ParseClientCommandLine(const std::vector<std::string>& arguments)
{
    ClientOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (i == 0)
            options.scenePath = argument; // also when it is one of the options
        if (argument == "--console")
            options.console = true;
        else if (argument == "--realScale")
            options.realScale = true;
        else if (argument == "--dccZbrush")
            options.dccZbrush = true;
        // "--ogl" and anything else: no effect.
    }
    return options;
}

bool stateCheckStartViewer(ClientSession& session, const ClientEnvironment& environment)
{
    Print("@@@ stateCheckStartViewer() -S");
    CommandSender& sender = *session.sender;
    if (const uint32_t running = findProcessByName(environment.viewerImageName))
    {
        if (RunningViewerAnswers(session, environment))
        {
            Print("@@@ stateCheckStartViewer(): booted -Q");
            return true;
        }
        // A program whose path merely holds the viewer's name, or a viewer that hangs: either way
        // nothing serves the channel, so a viewer is started as when none runs.
        Print("[ERROR] The process " + std::to_string(running) + " named like " +
              environment.viewerImageName + " does not answer on the viewer's channel; starting a viewer.");
    }

    StatusCell& boot = *session.bootStatus;
    boot.value.store(0);
    // The viewer with the host's id; 0 when it cannot be started.
    const auto bootViewer = [&]() -> uint32_t
    {
        Print("@@@ bootHalvoViewer() -S");
        uint32_t process = 0;
        if (session.viewerCommandLine)
        {
            const fs::path executable = Platform::FromNarrow(*session.viewerCommandLine);
            const std::vector<std::string> arguments = {"--dccZbrush", "--pid",
                                                        std::to_string(session.hostProcessId)};
            if (WideLength(Platform::FormatCommandLine(executable, arguments)) < kCommandLineBuffer)
                process = Platform::StartProcess(executable, arguments);
        }
        if (process == 0)
        {
            Print("[ERROR] CANNOT find HalvoViewer.exe.");
            Print("@@@ stateCheckStartViewer(): retBoot is false -Q");
            return 0;
        }
        Print("@@@ bootHalvoViewer() -E");
        return process;
    };
    uint32_t viewerProcess = bootViewer();
    if (viewerProcess == 0)
        return false;
    bool waitedForOtherInstance = false;

    for (int count = 0;;)
    {
        Print("@@@ stateCheckStartViewer() while");
        environment.wait(kBootWait);
        if (!sender.IsStarted())
        {
            // Turns that cannot connect count as well, so a viewer that never listens ends the wait;
            // one that has ended ends it at once.
            if (!sender.Start())
            {
                if (!Platform::IsProcessRunning(viewerProcess))
                {
                    // A viewer gives up at once while another instance holds the single-instance
                    // lock: one that is still ending after it could no longer be found by its name,
                    // or one that is starting. That one is given a few turns to end, and a viewer is
                    // started once more, or to open its channel, and it is the viewer.
                    if (!waitedForOtherInstance && environment.viewerInstanceHeld())
                    {
                        waitedForOtherInstance = true;
                        Print(
                            "[ERROR] HalvoViewer ended while starting: another HalvoViewer holds its single "
                            "instance; waiting for it to end or to answer.");
                        bool held = true;
                        for (int turn = 0; turn < kOtherInstanceTurns && held && !sender.IsStarted(); ++turn)
                        {
                            environment.wait(kBootWait);
                            held = environment.viewerInstanceHeld();
                            if (held)
                                sender.Start();
                        }
                        if (!held)
                        {
                            viewerProcess = bootViewer();
                            if (viewerProcess == 0)
                                return false;
                            count = 0; // the viewer started once more gets the whole boot wait
                        }
                        if (!held || sender.IsStarted())
                            continue;
                    }
                    Print("[ERROR] HalvoViewer ended while starting.");
                    break;
                }
                if (++count > kBootTurnLimit)
                {
                    Print("*****************TIME_OUT*********************");
                    break;
                }
            }
            environment.wait(kBootWait);
            continue;
        }
        SendState(session, MakeStateCallback(session.bootStatus));
        const int32_t state = boot.value.load();
        if (state != 0)
            Print("BOOT Process serverStatus : NOT Ready --------");
        if (count < kBootWaitingTurns)
        {
            Print("Wait 3 times for the status to change =======");
            environment.wait(kBootWait);
            ++count;
            continue;
        }
        if (state == 0)
        {
            Print("BOOT Process serverStatus : Ready +++++++++++++");
            break;
        }
        ++count;
        environment.wait(kBootWait);
        if (count > kBootTurnLimit)
        {
            Print("*****************TIME_OUT*********************");
            break;
        }
    }
    Print("@@@ stateCheckStartViewer() -E");
    return true;
}

void loadScene(ClientSession& session, bool realScale)
{
    Print("@@@ loadScene -S");
    CommandSender& sender = *session.sender;
    Viewer::SetRealScaleCommand scale(session.viewer);
    scale.SetRealScaleEnabled(realScale);
    scale.SetRealScale(realScale);
    scale.Exec();
    sender.SendCommand(scale, {});

    if (!session.loadPath.empty())
    {
        Viewer::OpenSceneCommand open(session.viewer);
        open.SetPath(Platform::FromNarrow(session.loadPath));
        open.Exec();
        std::shared_ptr<LoadWatch> watch = session.load;
        watch->openSettled.store(false);
        watch->idleAfterOpen.store(false);
        // A request that never leaves the client cannot reach the viewer later.
        if (!sender.IsStarted())
            watch->openSettled.store(true);
        sender.SendCommand(open, [watch](IPC::Client::ReplyCBType, int32_t, IPC::Message)
                           { watch->openSettled.store(true); });
    }
    Print("@@@ loadScene -E");
}

bool stateCheckSceneLoad(ClientSession& session, bool realScale, const ClientEnvironment& environment)
{
    Print("@@@ stateCheckSceneLoad() -S");
    loadScene(session, realScale);

    StatusCell& load = *session.loadStatus;
    load.value.store(0);
    bool seenBusy = false;
    bool timeoutArmed = false;
    int count = 0;
    uint32_t replies = load.replies.load();
    int unanswered = 0;
    // The wait also ends with the host: a viewer that keeps saying it loads (an import that does not
    // end) must not keep the client past the host's end.
    const Platform::ProcessHandle host(session.hostProcessId);
    const char* end = nullptr;
    while (!end)
    {
        // A host that had ended before cannot be opened: its handle's wait fails at once.
        if (session.hostProcessId != 0 && host.Wait(0ms) != Platform::ProcessWait::TimedOut)
        {
            Print("[ERROR] The host has ended; the scene's load is no longer waited for.");
            end = "LOAD Process: timeout";
            break;
        }
        SendState(session, MakeLoadStateCallback(session, session.loadStatus));
        const int32_t state = load.value.load();
        const uint32_t nowReplies = load.replies.load();
        unanswered = nowReplies == replies ? unanswered + 1 : 0;
        replies = nowReplies;
        if (state != 0)
        {
            ++count;
            if (seenBusy && (unanswered > kLoadUnansweredTurns ||
                             (unanswered > kLoadUnansweredTurnsGone && !ViewerRuns(environment))))
            {
                // The viewer said it was loading and has stopped answering: it has ended or hangs.
                end = "LOAD Process: timeout";
                break;
            }
            if (seenBusy)
                Print("LOAD Process: wait ...");
            else
            {
                Print("LOAD Process: Server Status NOT Ready");
                seenBusy = true;
            }
            environment.wait(kLoadWait);
        }
        else if (seenBusy)
        {
            end = "LOAD Process: Server Status Ready";
            // A "not loading" after "loading": the viewer is done with the scene.
            session.load->idleAfterOpen.store(true);
        }
        else if (timeoutArmed)
        {
            if (count > kLoadTurnLimit)
                end = "LOAD Process: timeout";
            else
            {
                Print("LOAD Process: WAIT timeout");
                ++count;
                environment.wait(kLoadWait);
            }
        }
        else
        {
            if (count < kLoadWaitingTurns)
                Print("Wait 5 times for the status to change =======");
            else
            {
                Print("LOAD Process: need timeout");
                timeoutArmed = true;
            }
            environment.wait(kLoadWait);
            ++count;
        }
    }
    Print(end);
    Print("@@@ stateCheckSceneLoad() -E");
    return true;
}

bool IsHandOverReleased(const ClientSession& session, const ClientEnvironment& environment)
{
    return session.load->idleAfterOpen.load() || !ViewerRuns(environment);
}

void ReleaseHandOver(ClientSession& session, const ClientEnvironment& environment, bool report)
{
    if (session.handOverFolder.empty())
    {
        // A scene opened where it is: the step runs and removes nothing.
        if (report)
            deleteSceneFile(session, environment.folders);
        return;
    }
    if (!IsHandOverReleased(session, environment))
    {
        if (report)
            Print("Export folder kept while the viewer may still read it: " +
                  Platform::ToNarrow(session.handOverFolder));
        return;
    }
    // The client's own import of the scene must be done with the file as well. Without `report`
    // (the monitor loop, which must go on following the host) it is only asked, and the folder goes
    // with one attempt, without waiting.
    if (session.viewer && !session.viewer->WaitForLoad(report ? -1 : 0))
        return;
    deleteSceneFile(session, environment.folders, report ? 4 : 1);
}

void RemoveLeftovers(ClientSession& session, const ClientEnvironment& environment)
{
    // The viewer may be loading a scene from a folder whose client has gone: only when it says that
    // no load runs is every such folder free. No answer counts as a load. Once it has said so after
    // this client's scene, whatever a client that had gone before asked it to load is done as well.
    if (!session.load->idleAfterOpen.load() && ViewerRuns(environment))
    {
        if (!session.sender->IsStarted())
            return;
        auto cell = std::make_shared<StatusCell>();
        SendState(session, MakeStateCallback(cell));
        for (int turn = 0; turn < kLeftoverAnswerTurns && cell->replies.load() == 0; ++turn)
            environment.wait(kLeftoverAnswerWait);
        if (cell->replies.load() == 0 || cell->value.load() != 0)
            return;
    }
    for (const fs::path& folder : RemoveLeftoverHandOvers(environment.folders))
        Print("Leftover export folder removed: " + Platform::ToNarrow(folder));
}

uint64_t RunMonitorLoop(ClientSession& session, const Platform::ProcessHandle& host, int64_t lastPoll,
                        const ClientEnvironment& environment, const std::function<void()>& onTurn)
{
    int32_t logged = 0;
    uint64_t turns = 0;
    int64_t nextRemoval = 0;
    Engine::Core::Context* context = session.viewer ? session.viewer->GetContext() : nullptr;
    for (;; ++turns)
    {
        // Block on the host until the next poll is due instead of testing it over and over.
        const int64_t left = lastPoll + kMonitorPeriod - environment.now();
        const std::chrono::milliseconds timeout(left > 0 ? (left + 999'999) / 1'000'000 : 0);
        if (!host.IsNull())
        {
            if (host.Wait(timeout) != Platform::ProcessWait::TimedOut)
                break;
        }
        else if (timeout.count() > 0)
            environment.wait(timeout);

        const int64_t now = environment.now();
        if (now - lastPoll >= kMonitorPeriod)
        {
            if (session.sender->IsStarted())
                SendState(session, MakeLoadStateCallback(session, session.monitorStatus));
            else
                session.sender->Start();
            lastPoll = now;
            // A removal that failed is tried again only every few seconds.
            if (!session.handOverFolder.empty() && now >= nextRemoval)
            {
                ReleaseHandOver(session, environment, false);
                if (!session.handOverFolder.empty() && IsHandOverReleased(session, environment))
                    nextRemoval = now + kRemovalRetryPeriod;
            }
        }
        const int32_t state = session.monitorStatus->value.load();
        if (state != logged)
        {
            spdlog::info("Server state changed [{}] -> [{}]", logged, state);
            logged = state;
        }
        if (context)
            context->Update();
        if (onTurn)
            onTurn();
    }
    return turns;
}

int RunClient(const std::vector<std::string>& arguments, const ClientEnvironment& environment)
{
    Engine::Core::SetLogLevel(Engine::Core::LogLevel::Info);
    const ClientOptions options = ParseClientCommandLine(arguments);
    if (options.console)
        Platform::OpenConsole();

    auto context = std::make_shared<Engine::Core::Context>();
    auto viewer = std::make_unique<Viewer::Viewer>(context);
    ClientSession session;
    auto sender = std::make_unique<CommandSender>(environment.address.c_str());
    session.viewer = viewer.get();
    session.sender = sender.get();
    session.scenePath = options.scenePath;

    int64_t lastPoll = environment.now();

    Platform::ProcessHandle host;
    if (options.dccZbrush)
    {
        session.hostProcessId = findProcessByName(environment.hostImageName);
        host = Platform::ProcessHandle(session.hostProcessId);
    }

    // The path was kept in a narrow buffer of 260 characters.
    std::error_code error;
    if (!environment.viewerExecutable.empty() &&
        Platform::ToNarrow(environment.viewerExecutable).size() < kCommandLineBuffer &&
        fs::is_regular_file(environment.viewerExecutable, error))
        session.viewerCommandLine = Platform::ToNarrow(environment.viewerExecutable);
    else
        Print("[ERROR] No path to HalvoViewer.exe.");

    stateCheckStartViewer(session, environment);
    if (!options.realScale)
    {
        RemoveLeftovers(session, environment);
        moveSceneFile(session, environment.folders);
    }
    else
    {
        // Absolute: the viewer's current folder is not the client's.
        std::error_code ignored;
        const fs::path scene = Platform::FromNarrow(session.scenePath);
        session.loadPath = scene.empty() ? std::string() : Platform::ToNarrow(fs::absolute(scene, ignored));
    }
    stateCheckSceneLoad(session, options.realScale, environment);
    if (options.dccZbrush)
    {
        Viewer::SelectCamera select(session.viewer);
        select.SetCameraObject(nullptr);
        select.Exec();
        session.sender->SendCommand(select, {});
    }
    if (!options.realScale)
    {
        ReleaseHandOver(session, environment, true);
        if (session.load->idleAfterOpen.load())
            RemoveLeftovers(session, environment);
    }
    Print("@@@ Scene load Complete!");

    RunMonitorLoop(session, host, lastPoll, environment, environment.onMonitorTurn);

    // The host has ended, and with it the viewer: a folder that had to stay goes now.
    if (!session.handOverFolder.empty())
    {
        for (auto waited = 0ms;
             waited < environment.viewerExitWait && !IsHandOverReleased(session, environment);
             waited += kViewerExitPoll)
            environment.wait(kViewerExitPoll);
        ReleaseHandOver(session, environment, true);
    }

    host = Platform::ProcessHandle();
    // The sender goes first: its stop waits for every reply callback, which write the session's cells.
    sender.reset();
    viewer.reset();
    context.reset();
    return 0;
}

} // namespace HalvoViewer
