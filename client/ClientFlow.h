#pragma once

// The client program's flow: make sure a viewer runs and answers, hand the exported scene over, wait
// until the viewer has loaded it, clean up, and follow the host process until it ends. Progress goes
// to standard output as plain lines.

#include "client/ClientSession.h"
#include "client/SceneFolder.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace HalvoViewer
{

// What the flow takes from its surroundings; tests give their own.
struct ClientEnvironment
{
    std::string address;                                 // the viewer's channel
    std::filesystem::path viewerExecutable;              // empty when none was found
    std::string viewerImageName = "HalvoViewer";         // how a running viewer is recognised
    std::string hostImageName = "ZBrush.exe";            // how the host is recognised
    std::function<void(std::chrono::milliseconds)> wait; // sleeps
    std::function<int64_t()> now;                        // monotonic nanoseconds
    // Whether a viewer holds the single-instance lock, asked without taking it.
    std::function<bool()> viewerInstanceHeld = []
    { return Platform::SingleInstanceLock::IsHeld(Platform::kViewerInstanceName); };
    SceneFolderSettings folders;
    // How long the client waits at its end for the viewer to go, when the hand-over folder could
    // not be removed yet because the viewer may still be reading it.
    std::chrono::milliseconds viewerExitWait{5000};
    std::function<void()> onMonitorTurn; // called after every turn of the monitor loop; may be empty
};

// The real surroundings: the channel's address, the viewer beside the client's install folder, real
// sleeps and the performance counter.
ClientEnvironment DefaultClientEnvironment();

// Where the viewer is installed: "ProgramFiles"/Corvane/OrvelDisplayPluginZbr/viewer/HalvoViewer.exe
// (without ".exe" on POSIX) when it is there, otherwise the "viewer" folder beside the client.
std::filesystem::path ViewerExecutablePath();

struct ClientOptions
{
    std::string scenePath; // the first argument, whatever it is
    bool console = false;
    bool realScale = false;
    bool dccZbrush = false;
};

// Reads the arguments after the program's own name.
ClientOptions ParseClientCommandLine(const std::vector<std::string>& arguments);

// Makes sure that a viewer runs and answers; starts one when none runs, or when the process found by
// the viewer's name does not answer within the boot wait's waiting turns, and waits for it, within
// bounds also when it never answers or ends at start-up.
bool stateCheckStartViewer(ClientSession& session, const ClientEnvironment& environment);
// Sends the real-scale flags and, with a load path, the scene to open (both also run locally).
void loadScene(ClientSession& session, bool realScale);
// loadScene, then waits until the viewer has loaded the scene, or for a bounded time, or until the
// host process ends.
bool stateCheckSceneLoad(ClientSession& session, bool realScale, const ClientEnvironment& environment);

// Whether the hand-over folder may go: the viewer has said it is not loading since it got the
// scene, or no viewer runs.
bool IsHandOverReleased(const ClientSession& session, const ClientEnvironment& environment);
// Removes the hand-over folder when it may go; otherwise keeps it, and says so once when `report`.
void ReleaseHandOver(ClientSession& session, const ClientEnvironment& environment, bool report);

// Removes the hand-over folders that no running client owns, when no viewer runs or the viewer says
// that it is not loading (or has said so since it got this client's scene); never one in use. Runs
// before the hand-over and once more after it.
void RemoveLeftovers(ClientSession& session, const ClientEnvironment& environment);

// Polls the viewer's state about once a second until the host process ends (never without a host),
// blocking on the host in between. Returns the number of turns.
uint64_t RunMonitorLoop(ClientSession& session, const Platform::ProcessHandle& host, int64_t lastPoll,
                        const ClientEnvironment& environment, const std::function<void()>& onTurn);

// The whole program; the exit code is 0.
int RunClient(const std::vector<std::string>& arguments, const ClientEnvironment& environment);

} // namespace HalvoViewer
