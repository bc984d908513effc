#include "client/SceneFolder.h"

#include "platform/HeldFolder.h"
#include "platform/KnownFolders.h"
#include "platform/Platform.h"
#include "platform/PrivateFolder.h"

#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace HalvoViewer
{

namespace fs = std::filesystem;

namespace
{

// The folders were narrow buffers of 260 characters, the terminating zero included.
constexpr size_t kPathBuffer = 260;
constexpr int kRemoveAttempts = 4;
constexpr std::chrono::milliseconds kRetryWait(1000);
constexpr std::chrono::milliseconds kCreateWait(1000);
constexpr std::chrono::milliseconds kSettleWait(100);
constexpr int kHandOverNameAttempts = 16;
constexpr const char* kHandOverPrefix = "handover-";
// Beside every hand-over folder: the file its client holds while it runs.
constexpr const char* kLockSuffix = ".lock";

void PrintLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintError(const std::error_code& error)
{
    PrintLine(error.message());
}

void PrintFolderProblem(const Platform::FolderOutcome& outcome)
{
    PrintLine(std::string(outcome.result == Platform::FolderResult::Refused
                              ? "[ERROR] Temporary folder refused: "
                              : "[ERROR] Temporary folder not made: ") +
              outcome.message);
}

void Wait(const SceneFolderSettings& settings, std::chrono::milliseconds time)
{
    if (settings.wait)
        settings.wait(time);
}

bool Fits(const fs::path& folder)
{
    return Platform::ToNarrow(folder).size() + 1 < kPathBuffer; // with the closing separator
}

// The plug-in's temporary folder held open, reached from the real temporary folder through real
// folders only.
Platform::HeldFolder OpenPluginFolder(const fs::path& tempFolder, std::error_code& error)
{
    const fs::path realTemp = Platform::RealPath(tempFolder, error);
    if (error)
        return {};
    Platform::HeldFolder folder = Platform::HeldFolder::Open(realTemp, error);
    for (const fs::path& name : PluginTempFolder(realTemp).lexically_relative(realTemp))
        if (!error)
            folder = folder.OpenChild(name, error);
    return error ? Platform::HeldFolder() : std::move(folder);
}

// The client's export folder held open; not open when it is missing or not a real folder.
Platform::HeldFolder OpenExportFolder(const fs::path& tempFolder)
{
    std::error_code error;
    const Platform::HeldFolder plugin = OpenPluginFolder(tempFolder, error);
    return error ? Platform::HeldFolder() : plugin.OpenChild("export", error);
}

// Whether `path` lies inside `folder`, taken as text.
bool IsInside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

constexpr int kDeepestExport = 32;

// Why the folder is not what the plug-in exports (regular files and real folders on the plug-in's
// file system, nothing else); empty when it is.
std::string WhyNotExportContents(const Platform::HeldFolder& folder, uint64_t device, int depth)
{
    std::error_code error;
    const std::vector<Platform::FolderEntry> entries = folder.List(error);
    if (error)
        return "cannot be read (" + error.message() + ")";
    for (const Platform::FolderEntry& entry : entries)
    {
        if (entry.identity.device != device)
            return "reaches into another file system";
        if (entry.kind == Platform::EntryKind::Link)
            return "holds a link";
        if (entry.kind == Platform::EntryKind::Folder)
        {
            if (depth >= kDeepestExport)
                return "is nested too deep";
            const Platform::HeldFolder child = folder.OpenChild(entry.name, error);
            if (error)
                return "cannot be read (" + error.message() + ")";
            std::string why = WhyNotExportContents(child, device, depth + 1);
            if (!why.empty())
                return why;
        }
        else if (entry.kind != Platform::EntryKind::File)
            return "holds something other than files and folders";
    }
    return {};
}

// The folder that holds the scene, when it is one the plug-in exported: found by its real path
// below the plug-in's folder and reached from there through real folders only.
struct ExportedFolder
{
    Platform::HeldFolder parent; // held, so that the folder moved is the one checked
    fs::path name;
    Platform::EntryIdentity identity;
    fs::path fileName;
    std::string why; // why it is not one; empty when it is
};

ExportedFolder FindExportedFolder(const fs::path& realScene, const Platform::HeldFolder& plugin)
{
    ExportedFolder found;
    found.fileName = realScene.filename();
    std::error_code error;
    const fs::path realPlugin = Platform::RealPath(plugin.Path(), error);
    const fs::path relative = realScene.parent_path().lexically_relative(realPlugin);
    if (error || relative.empty() || relative == "." || *relative.begin() == "..")
    {
        found.why = "is not a folder of its own inside the plug-in's folder";
        return found;
    }
    const Platform::FolderEntry exports = plugin.Entry("export", error);
    Platform::HeldFolder folder = Platform::HeldFolder::Open(plugin.Path(), error);
    if (!error && folder.Identity() != plugin.Identity())
        error = std::make_error_code(std::errc::device_or_resource_busy);
    for (const fs::path& name : relative)
    {
        if (error)
            break;
        found.parent = std::move(folder);
        found.name = name;
        folder = found.parent.OpenChild(name, error);
        if (!error && found.parent.Identity() == plugin.Identity() &&
            exports.kind == Platform::EntryKind::Folder && folder.Identity() == exports.identity)
        {
            found.why = "is the client's export folder or inside it";
            return found;
        }
    }
    if (error)
    {
        found.why = error == std::errc::too_many_symbolic_link_levels
                        ? "is reached through a link"
                        : "cannot be reached (" + error.message() + ")";
        return found;
    }
    found.identity = folder.Identity();
    if (found.identity.device != plugin.Identity().device)
    {
        found.why = "is on another file system";
        return found;
    }
    if (folder.Entry(found.fileName, error).kind != Platform::EntryKind::File || error)
    {
        found.why = "does not hold the scene as a file of its own";
        return found;
    }
    found.why = WhyNotExportContents(folder, found.identity.device, 0);
    return found;
}

std::string RandomName()
{
    std::random_device device;
    const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device();
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(value));
    return std::string(kHandOverPrefix) + text.data();
}

} // namespace

SceneFolderSettings DefaultSceneFolderSettings()
{
    return {Platform::GetTempFolder(),
            [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }};
}

fs::path PluginTempFolder(const fs::path& tempFolder)
{
    return tempFolder / "Corvane" / "OrvelDisplayPluginZbr";
}

fs::path ExportFolder(const fs::path& tempFolder)
{
    return PluginTempFolder(tempFolder) / "export";
}

void moveSceneFile(ClientSession& session)
{
    moveSceneFile(session, DefaultSceneFolderSettings());
}

void moveSceneFile(ClientSession& session, const SceneFolderSettings& settings)
{
    PrintLine("@@@ moveSceneFile -S");
    session.loadPath.clear();
    session.handOverFolder.clear();
    session.handOverLock.reset();

    std::error_code error;
    const fs::path scene = Platform::FromNarrow(session.scenePath);
    const bool exists = !scene.empty() && fs::exists(scene, error);
    if (error)
        PrintError(error);
    if (!exists)
    {
        PrintLine("[ERROR] No path to scene file.");
        return;
    }
    // Absolute, so that a viewer with another current folder finds it as well; not tidied up as
    // text, since ".." after a link leads elsewhere than the text says.
    const fs::path absoluteScene = fs::absolute(scene, error);
    const fs::path realScene = Platform::RealPath(absoluteScene, error);
    if (error)
    {
        PrintLine("[ERROR] No path to scene file.");
        PrintError(error);
        return;
    }
    const auto openInPlace = [&](const std::string& why)
    {
        // Not a folder that the plug-in exported: the user's other files may sit beside the scene,
        // so it is opened where it is and nothing is moved or deleted.
        PrintLine("Scene is opened where it is: " + Platform::ToNarrow(realScene.parent_path()) + " " + why +
                  ".");
        session.loadPath = Platform::ToNarrow(absoluteScene);
        PrintLine("@@@ moveSceneFile -E");
    };
    // Where the plug-in exports: a scene there has to be handed over, since the host's next export
    // may overwrite it while the viewer reads it. Without a usable plug-in folder only such a
    // scene goes unopened.
    const fs::path pluginFolder =
        settings.tempFolder.empty() ? fs::path() : PluginTempFolder(settings.tempFolder);
    const auto needsMove = [&]
    {
        std::error_code ignored;
        const fs::path realPlugin = Platform::RealPath(pluginFolder, ignored);
        return !pluginFolder.empty() &&
               (IsInside(fs::absolute(scene, ignored), fs::absolute(pluginFolder, ignored)) ||
                (!realPlugin.empty() && IsInside(realScene, realPlugin)));
    };

    if (settings.tempFolder.empty())
    {
        PrintLine("[ERROR] No temporary folder: the variable \"Temp\" is not set.");
        openInPlace("is not handed over without a temporary folder");
        return;
    }
    const fs::path exportFolder = ExportFolder(settings.tempFolder);
    if (!Fits(exportFolder))
    {
        PrintLine("[ERROR] The temporary folder's path is too long.");
        if (!needsMove())
            openInPlace("is not in the plug-in's folder");
        return;
    }
    const Platform::FolderOutcome made = Platform::MakePrivateFolders(
        settings.tempFolder, pluginFolder.lexically_relative(settings.tempFolder));
    if (made.result == Platform::FolderResult::Created || !made.Usable())
        Wait(settings, kCreateWait);
    Platform::HeldFolder plugin;
    if (made.Usable())
    {
        plugin = OpenPluginFolder(settings.tempFolder, error);
        if (error)
            PrintLine("[ERROR] Temporary folder refused: " + Platform::ToNarrow(pluginFolder) + ": " +
                      error.message());
    }
    else
        PrintFolderProblem(made);
    if (!plugin.IsOpen())
    {
        if (!needsMove())
            openInPlace("is not in the plug-in's folder");
        return;
    }

    ExportedFolder exported = FindExportedFolder(realScene, plugin);
    if (!exported.why.empty())
    {
        openInPlace(exported.why);
        return;
    }

    Platform::HeldFolder exports;
    const Platform::FolderOutcome exportsMade = Platform::MakePrivateFolders(plugin.Path(), "export");
    if (exportsMade.Usable())
        exports = plugin.OpenChild("export", error);
    if (!exports.IsOpen())
    {
        if (exportsMade.Usable())
            PrintLine("[ERROR] Temporary folder refused: " + Platform::ToNarrow(plugin.Path() / "export") +
                      ": " + error.message());
        else
            PrintFolderProblem(exportsMade);
        return;
    }
    // A folder of its own for every hand-over, owned by this client through its lock file for as
    // long as it runs: a later hand-over never removes what a viewer still reads.
    std::string name;
    Platform::HeldLock lock;
    for (int attempt = 0; attempt < kHandOverNameAttempts && name.empty(); ++attempt)
    {
        const std::string candidate = RandomName();
        Platform::HeldLock::Result result = Platform::HeldLock::Result::Failed;
        lock = Platform::HeldLock::Take(exports, candidate + kLockSuffix,
                                        Platform::HeldLock::Opening::MakeNew, result, error);
        if (result == Platform::HeldLock::Result::Taken)
        {
            error = exports.MakeFolder(candidate);
            if (!error)
                name = candidate;
            else
                lock.RemoveAndRelease();
        }
        if (name.empty() && result != Platform::HeldLock::Result::Exists &&
            result != Platform::HeldLock::Result::Busy && error != std::errc::file_exists)
            break;
    }
    const fs::path handOverPath = exports.Path() / name;
    if (name.empty() || !Fits(handOverPath))
    {
        PrintLine("[ERROR] No export folder could be made in " + Platform::ToNarrow(exports.Path()) + ".");
        if (error)
            PrintError(error);
        if (!name.empty())
            exports.RemoveEmptyFolder(name);
        lock.RemoveAndRelease();
        return;
    }
    const Platform::HeldFolder handOver = exports.OpenChild(name, error);
    if (!error)
        error = exported.parent.MoveEntry(exported.name, exported.identity, handOver, exported.name);
    if (error)
    {
        PrintError(error);
        // Only an empty hand-over folder goes: after a failed move it may hold what was swapped in
        // for the scene's folder, which is never ours to remove. Without its lock file a folder that
        // stays is never taken for a leftover either.
        if (exports.RemoveEmptyFolder(name))
            PrintLine("Export folder kept: " + Platform::ToNarrow(handOverPath) + ".");
        lock.RemoveAndRelease();
        return;
    }
    session.handOverFolder = handOverPath;
    session.handOverLock = std::make_shared<Platform::HeldLock>(std::move(lock));
    session.loadPath = Platform::ToNarrow(handOverPath / exported.name / exported.fileName);
    Wait(settings, kSettleWait);
    PrintLine("@@@ moveSceneFile -E");
}

void deleteSceneFile(ClientSession& session)
{
    deleteSceneFile(session, DefaultSceneFolderSettings());
}

void deleteSceneFile(ClientSession& session, const SceneFolderSettings& settings, int attempts)
{
    PrintLine("@@@ deleteSceneFile -S");
    const fs::path folder = session.handOverFolder;
    const fs::path name = folder.filename();
    const Platform::HeldFolder exports =
        folder.empty() ? Platform::HeldFolder() : OpenExportFolder(settings.tempFolder);
    // Only a folder that moveSceneFile made in the export folder is ever removed.
    if (!folder.empty() && (!exports.IsOpen() || folder.parent_path() != exports.Path() ||
                            Platform::ToNarrow(name).rfind(kHandOverPrefix, 0) != 0))
    {
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(folder, ignored)))
            PrintLine("[ERROR] Not removed, not an export folder: " + Platform::ToNarrow(folder));
        else
        {
            session.handOverFolder.clear();
            session.handOverLock.reset();
        }
        PrintLine("@@@ deleteSceneFile -E");
        return;
    }
    const auto gone = [&](bool report)
    {
        std::error_code error;
        const Platform::FolderEntry entry = exports.Entry(name, error);
        if (error && report)
            PrintError(error);
        if (entry.kind != Platform::EntryKind::Missing || error)
            return false;
        if (session.handOverLock)
            session.handOverLock->RemoveAndRelease();
        session.handOverLock.reset();
        session.handOverFolder.clear();
        return true;
    };
    for (int attempt = 1; !folder.empty() && !gone(true); ++attempt)
    {
        const std::error_code error = exports.RemoveTree(name);
        if (error)
            PrintError(error);
        if (attempt >= attempts)
        {
            // The last attempt: whether it has gone is only noted, without a further wait.
            gone(false);
            break;
        }
        Wait(settings, kRetryWait);
    }
    PrintLine("@@@ deleteSceneFile -E");
}

std::vector<fs::path> RemoveLeftoverHandOvers(const SceneFolderSettings& settings)
{
    std::vector<fs::path> removed;
    const Platform::HeldFolder exports = OpenExportFolder(settings.tempFolder);
    if (!exports.IsOpen())
        return removed;
    std::error_code error;
    std::set<std::string> names;
    for (const Platform::FolderEntry& entry : exports.List(error))
    {
        std::string name = Platform::ToNarrow(entry.name);
        if (name.rfind(kHandOverPrefix, 0) != 0)
            continue;
        const size_t suffix = std::string_view(kLockSuffix).size();
        if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kLockSuffix) == 0)
            name.resize(name.size() - suffix);
        names.insert(name);
    }
    if (error)
        PrintLine("[ERROR] Export folder not read: " + Platform::ToNarrow(exports.Path()) + ": " +
                  error.message());
    for (const std::string& name : names)
    {
        // A hand-over whose client still runs holds its lock: it is in use and stays. Only a lock file
        // that is there already is taken: a folder without one is none of a client's leftovers (a
        // failed move keeps its folder that way when what was swapped in may sit in it), and one
        // whose lock cannot be taken for any reason stays as well.
        Platform::HeldLock::Result result = Platform::HeldLock::Result::Failed;
        Platform::HeldLock lock =
            Platform::HeldLock::Take(exports, Platform::FromNarrow(name + kLockSuffix),
                                     Platform::HeldLock::Opening::OnlyExisting, result, error);
        if (result != Platform::HeldLock::Result::Taken)
            continue;
        error = exports.RemoveTree(Platform::FromNarrow(name));
        if (error)
        {
            // Left for the next hand-over to try again.
            PrintLine("[ERROR] Leftover export folder not removed: " +
                      Platform::ToNarrow(exports.Path() / name) + ": " + error.message());
            continue;
        }
        lock.RemoveAndRelease();
        removed.push_back(exports.Path() / Platform::FromNarrow(name));
    }
    return removed;
}

} // namespace HalvoViewer
