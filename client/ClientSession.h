#pragma once

// What the client's steps share during one run: made by the client's main and handed to each step.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace HalvoViewer
{

namespace Viewer
{
class Viewer;
}
namespace Platform
{
class HeldLock;
}
class CommandSender;

// Where a reply callback leaves the viewer's state for the main thread. Callbacks hold the cell by
// shared ownership, so a reply that arrives after its step, or even after the session, has ended
// still writes into a live cell.
struct StatusCell
{
    std::atomic<int32_t> value{0};
    std::atomic<uint32_t> replies{0}; // readable replies stored so far
};

// What is known about the scene the viewer was asked to open: whether its folder may go.
struct LoadWatch
{
    // The open request's callback has been called (or the request never left the client), so a
    // state request sent from now on reaches the viewer behind it.
    std::atomic<bool> openSettled{false};
    // A state request sent after that was answered "not loading": the viewer is done with the file.
    std::atomic<bool> idleAfterOpen{false};
};

struct ClientSession
{
    Viewer::Viewer* viewer = nullptr; // the client's local Viewer, owned by main
    CommandSender* sender = nullptr;  // owned by main
    uint32_t hostProcessId = 0;       // 0 when not looked up or not found
    // The viewer's executable path, to which the boot step appends the arguments; absent when no
    // executable was found.
    std::optional<std::string> viewerCommandLine; // UTF-8
    std::string scenePath;                        // the first argument, narrow
    std::string loadPath; // what the viewer is asked to open; empty until the hand-over sets it
    std::shared_ptr<StatusCell> bootStatus = std::make_shared<StatusCell>();
    std::shared_ptr<StatusCell> loadStatus = std::make_shared<StatusCell>();
    std::shared_ptr<StatusCell> monitorStatus = std::make_shared<StatusCell>();
    std::shared_ptr<LoadWatch> load = std::make_shared<LoadWatch>();
    // The folder that moveSceneFile made for this hand-over and deleteSceneFile removes again;
    // empty when the scene is opened where it is. Nothing else is ever deleted.
    std::filesystem::path handOverFolder;
    // Held while the hand-over folder exists: it tells other clients that the folder is in use.
    std::shared_ptr<Platform::HeldLock> handOverLock;
};

} // namespace HalvoViewer
