#pragma once

// What the client's steps share during one run: made by the client's main and handed to each step.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace HalvoViewer
{

namespace Viewer
{
class Viewer;
}
class CommandSender;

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
    std::atomic<int32_t> bootStatus{0};
    std::atomic<int32_t> loadStatus{0};
    std::atomic<int32_t> monitorStatus{0};
    // The folder that moveSceneFile made for this hand-over and deleteSceneFile removes again;
    // empty when the scene is opened where it is. Nothing else is ever deleted.
    std::filesystem::path handOverFolder;
};

} // namespace HalvoViewer
