#pragma once

// The client's steps around the exported scene's folder. The plug-in exports a scene into a folder
// of its own below its temporary folder; the client moves that folder into an export folder made
// for this one hand-over, so that the host can export again while the viewer still reads, and
// removes it once the viewer has loaded the scene. A scene anywhere else is opened where it is and
// nothing of it is moved or deleted. Progress and errors go to standard output.

#include "client/ClientSession.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

namespace HalvoViewer
{

struct SceneFolderSettings
{
    std::filesystem::path tempFolder;                    // the value of "Temp"; empty when missing
    std::function<void(std::chrono::milliseconds)> wait; // sleeps; empty: no waiting
};

// The temporary folder of the system and a real sleep.
SceneFolderSettings DefaultSceneFolderSettings();

// The plug-in's temporary folder, where it exports its scenes: Temp/Corvane/OrvelDisplayPluginZbr.
std::filesystem::path PluginTempFolder(const std::filesystem::path& tempFolder);
// The client's export folder inside it, holding one folder per hand-over.
std::filesystem::path ExportFolder(const std::filesystem::path& tempFolder);

// Hands the scene at the session's scene path over: a folder that the plug-in exported for it
// (inside the plug-in's temporary folder, outside the export folder, holding nothing but the
// scene file) moves into a new folder of the export folder, which becomes the session's
// hand-over folder; any other scene keeps its place and the load path is the scene path. The load
// path stays empty when the scene is missing or cannot be handed over.
void moveSceneFile(ClientSession& session);
void moveSceneFile(ClientSession& session, const SceneFolderSettings& settings);

// Removes the session's hand-over folder (and only that), with up to four attempts.
void deleteSceneFile(ClientSession& session);
void deleteSceneFile(ClientSession& session, const SceneFolderSettings& settings);

// Moves the folder `from` to `to`, which must not exist. Across file systems, where a rename
// cannot work, the folder is copied, the copy compared with the original, and only then is the
// original removed. On failure `from` is left as it was and `to` does not exist.
std::error_code MoveFolder(const std::filesystem::path& from, const std::filesystem::path& to);
// The copy, compare and remove part of MoveFolder, with the same promise.
std::error_code MoveFolderByCopy(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace HalvoViewer
