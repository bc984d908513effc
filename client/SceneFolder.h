#pragma once

// The client's steps around the exported scene's folder. The plug-in exports a scene into a folder
// of its own below its temporary folder; the client moves that folder into an export folder made
// for this one hand-over, so that the host can export again while the viewer still reads, and
// removes it once the viewer has loaded the scene. A scene anywhere else is opened where it is and
// nothing of it is moved or deleted. Every decision is taken on what the file system holds, not on
// the paths' text, and no link is ever followed by a move or a removal. Progress and errors go to
// standard output.

#include "client/ClientSession.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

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

// Hands the scene at the session's scene path over. A folder that the plug-in exported for it moves
// whole into a new folder of the export folder, which becomes the session's hand-over folder: the
// folder that really holds the scene (every link resolved), reached from the plug-in's real
// temporary folder through real folders only, outside the export folder, on the same file system,
// and holding the scene with nothing but regular files and folders beside it (the companion files
// of an export: materials, textures). The hand-over folder is owned by this client through a lock
// file beside it for as long as the client runs. Any other scene keeps its place and the load path
// is its absolute path. The load path stays empty when the scene is missing or cannot be handed
// over.
void moveSceneFile(ClientSession& session);
void moveSceneFile(ClientSession& session, const SceneFolderSettings& settings);

// Removes the session's hand-over folder (and only that), with up to `attempts` attempts and a
// wait between two; a link inside it is removed itself and never followed. The folder's lock goes
// with it.
void deleteSceneFile(ClientSession& session);
void deleteSceneFile(ClientSession& session, const SceneFolderSettings& settings, int attempts = 4);

// Removes the hand-over folders of the export folder that no running client owns, with their lock
// files: what a killed client, or one whose removal failed, left behind. Only a folder whose lock
// file is there and can be taken goes; a folder without one (kept by a failed move) is left alone.
// A folder that cannot be removed stays for the next call. The caller makes sure that the viewer is not
// loading any of them. Returns the folders removed.
std::vector<std::filesystem::path> RemoveLeftoverHandOvers(const SceneFolderSettings& settings);

} // namespace HalvoViewer
