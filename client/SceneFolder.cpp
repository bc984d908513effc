#include "client/SceneFolder.h"

#include "platform/KnownFolders.h"
#include "platform/Platform.h"
#include "platform/PrivateFolder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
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

// Whether `path` is `folder` or lies somewhere inside it. Compared by file identity, one parent at
// a time, so that links, case and spelling of the paths do not matter; what does not exist is
// neither.
bool IsSameOrInside(const fs::path& path, const fs::path& folder)
{
    std::error_code error;
    for (fs::path step = path;; step = step.parent_path())
    {
        if (fs::equivalent(step, folder, error))
            return true;
        if (!step.has_relative_path())
            return false;
    }
}

// Why the scene's folder is not one that the plug-in exported for this hand-over; empty when it is.
std::string WhyNotHandOverFolder(const fs::path& parent, const fs::path& fileName,
                                 const fs::path& pluginFolder, const fs::path& exportFolder)
{
    std::error_code error;
    if (fs::symlink_status(parent, error).type() != fs::file_type::directory)
        return "is not a folder of its own";
    if (IsSameOrInside(parent, exportFolder) || IsSameOrInside(exportFolder, parent))
        return "is the client's export folder or holds it";
    if (!IsSameOrInside(parent.parent_path(), pluginFolder))
        return "is not inside the plug-in's folder";
    size_t entries = 0;
    bool scene = false;
    for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error))
    {
        ++entries;
        scene = scene || (entry->path().filename() == fileName &&
                          entry->symlink_status().type() == fs::file_type::regular);
    }
    if (error)
        return "cannot be read (" + error.message() + ")";
    if (entries != 1 || !scene)
        return "holds more than the scene";
    return {};
}

std::string RandomName()
{
    std::random_device device;
    const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device();
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(value));
    return std::string("handover-") + text.data();
}

bool SameContents(const fs::path& first, const fs::path& second)
{
    std::error_code error;
    if (fs::file_size(first, error) != fs::file_size(second, error) || error)
        return false;
    std::ifstream a(first, std::ios::binary);
    std::ifstream b(second, std::ios::binary);
    std::array<char, 65536> bufferA{};
    std::array<char, 65536> bufferB{};
    while (a && b)
    {
        a.read(bufferA.data(), bufferA.size());
        b.read(bufferB.data(), bufferB.size());
        if (a.gcount() != b.gcount() ||
            !std::equal(bufferA.begin(), bufferA.begin() + a.gcount(), bufferB.begin()))
            return false;
    }
    return a.eof() && b.eof();
}

// Copies the folder tree `from` to `to`: folders and regular files only.
std::error_code CopyTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::create_directory(to, from, error);
    if (error)
        return error;
    for (fs::recursive_directory_iterator entry(from, error), end; !error && entry != end;
         entry.increment(error))
    {
        const fs::path target = to / fs::relative(entry->path(), from, error);
        if (error)
            return error;
        switch (entry->symlink_status().type())
        {
        case fs::file_type::directory:
            fs::create_directory(target, entry->path(), error);
            break;
        case fs::file_type::regular:
            fs::copy_file(entry->path(), target, fs::copy_options::none, error);
            break;
        default:
            // A link or a device cannot be carried over faithfully.
            return std::make_error_code(std::errc::operation_not_supported);
        }
        if (error)
            return error;
    }
    return error;
}

// Every file and folder of `from` is in `to` with the same contents, and `to` holds nothing more.
std::error_code CompareTrees(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    size_t sourceEntries = 0;
    for (fs::recursive_directory_iterator entry(from, error), end; !error && entry != end;
         entry.increment(error))
    {
        ++sourceEntries;
        const fs::path target = to / fs::relative(entry->path(), from, error);
        if (error)
            return error;
        const fs::file_type type = entry->symlink_status().type();
        if (fs::symlink_status(target, error).type() != type || error)
            return std::make_error_code(std::errc::io_error);
        if (type == fs::file_type::regular && !SameContents(entry->path(), target))
            return std::make_error_code(std::errc::io_error);
    }
    if (error)
        return error;
    size_t copiedEntries = 0;
    for (fs::recursive_directory_iterator entry(to, error), end; !error && entry != end;
         entry.increment(error))
        ++copiedEntries;
    if (!error && copiedEntries != sourceEntries)
        return std::make_error_code(std::errc::io_error);
    return error;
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

std::error_code MoveFolderByCopy(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (fs::symlink_status(from, error).type() != fs::file_type::directory)
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    if (fs::exists(fs::symlink_status(to, error)))
        return std::make_error_code(std::errc::file_exists);
    error = CopyTree(from, to);
    if (!error)
        error = CompareTrees(from, to);
    if (error)
    {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return error;
    }
    // The copy is complete and checked: the original may go. Should a part of it stay behind, the
    // scene is still whole in the copy.
    fs::remove_all(from, error);
    if (error)
        PrintError(error);
    return {};
}

std::error_code MoveFolder(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error)))
        return std::make_error_code(std::errc::file_exists);
    fs::rename(from, to, error);
    if (error == std::errc::cross_device_link)
        return MoveFolderByCopy(from, to);
    return error;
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
    const fs::path absoluteScene = fs::absolute(scene, error).lexically_normal();
    const fs::path parent = absoluteScene.parent_path();
    const fs::path fileName = absoluteScene.filename();

    if (settings.tempFolder.empty())
    {
        PrintLine("[ERROR] No temporary folder: the variable \"Temp\" is not set.");
        return;
    }
    const fs::path pluginFolder = PluginTempFolder(settings.tempFolder);
    const fs::path exportFolder = ExportFolder(settings.tempFolder);
    if (!Fits(exportFolder))
    {
        PrintLine("[ERROR] The temporary folder's path is too long.");
        return;
    }
    const Platform::FolderOutcome plugin = Platform::MakePrivateFolders(
        settings.tempFolder, pluginFolder.lexically_relative(settings.tempFolder));
    if (plugin.result == Platform::FolderResult::Created || !plugin.Usable())
        Wait(settings, kCreateWait);
    if (!plugin.Usable())
    {
        PrintFolderProblem(plugin);
        return;
    }

    const std::string why = WhyNotHandOverFolder(parent, fileName, pluginFolder, exportFolder);
    if (!why.empty())
    {
        // Not a folder that was made for this hand-over: the user's other files may sit beside the
        // scene, so it is opened where it is and nothing is moved or deleted.
        PrintLine("Scene is opened where it is: " + Platform::ToNarrow(parent) + " " + why + ".");
        // Absolute, so that a viewer with another current folder finds it as well.
        session.loadPath = Platform::ToNarrow(absoluteScene);
        PrintLine("@@@ moveSceneFile -E");
        return;
    }

    const Platform::FolderOutcome exports = Platform::MakePrivateFolders(pluginFolder, "export");
    if (!exports.Usable())
    {
        PrintFolderProblem(exports);
        return;
    }
    // A folder of its own for every hand-over: a later one never removes what a viewer still reads.
    fs::path handOver;
    for (int attempt = 0; attempt < kHandOverNameAttempts && handOver.empty(); ++attempt)
    {
        const std::string name = RandomName();
        const Platform::FolderOutcome made = Platform::MakeNewPrivateFolder(exportFolder, name);
        if (made.result == Platform::FolderResult::Created)
            handOver = exportFolder / name;
        else if (made.result != Platform::FolderResult::Existing)
        {
            PrintFolderProblem(made);
            return;
        }
    }
    if (handOver.empty() || !Fits(handOver))
    {
        PrintLine("[ERROR] No export folder could be made in " + Platform::ToNarrow(exportFolder) + ".");
        if (!handOver.empty())
            fs::remove(handOver, error);
        return;
    }

    const fs::path moved = handOver / parent.filename();
    error = MoveFolder(parent, moved);
    if (error)
    {
        PrintError(error);
        std::error_code ignored;
        fs::remove(handOver, ignored);
        return;
    }
    session.handOverFolder = handOver;
    session.loadPath = Platform::ToNarrow(moved / fileName);
    Wait(settings, kSettleWait);
    PrintLine("@@@ moveSceneFile -E");
}

void deleteSceneFile(ClientSession& session)
{
    deleteSceneFile(session, DefaultSceneFolderSettings());
}

void deleteSceneFile(ClientSession& session, const SceneFolderSettings& settings)
{
    PrintLine("@@@ deleteSceneFile -S");
    fs::path folder = session.handOverFolder;
    // Only a folder that moveSceneFile made in the export folder is ever removed.
    std::error_code ignored;
    if (!folder.empty() && fs::exists(fs::symlink_status(folder, ignored)) &&
        !IsSameOrInside(folder.parent_path(), ExportFolder(settings.tempFolder)))
    {
        PrintLine("[ERROR] Not removed, not an export folder: " + Platform::ToNarrow(folder));
        folder.clear();
    }
    for (int attempt = 1; !folder.empty(); ++attempt)
    {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(folder, error);
        const bool exists = fs::exists(status);
        if (error && status.type() != fs::file_type::not_found)
            PrintError(error);
        if (!exists)
        {
            session.handOverFolder.clear();
            break;
        }
        fs::remove_all(folder, error);
        if (error)
            PrintError(error);
        if (attempt >= kRemoveAttempts)
            break;
        Wait(settings, kRetryWait);
    }
    PrintLine("@@@ deleteSceneFile -E");
}

} // namespace HalvoViewer
