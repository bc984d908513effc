#pragma once

// Folders that a program makes for itself in a shared place such as the temporary folder. On POSIX
// they belong to the user alone: made with mode 0700, owned by the user, reached without following
// a symbolic link. On Windows they are made as they are; the per-user temporary folder is private.

#include <filesystem>
#include <string>

namespace HalvoViewer::Platform
{

enum class FolderResult
{
    Existing, // the folder was there already (and passed the checks)
    Created,  // the folder was made now
    Refused,  // a symbolic link, something other than a folder, or a folder of another user
    Failed,   // the system refused to make or open it
};

struct FolderOutcome
{
    FolderResult result = FolderResult::Failed;
    std::string message; // why it was refused or failed, naming the path; empty otherwise

    bool Usable() const { return result == FolderResult::Existing || result == FolderResult::Created; }
};

// Makes `base` / `relative` with every missing folder between them; `base` itself must exist and is
// taken as it is. Each folder below `base` is checked on POSIX: a symbolic link or a folder of
// another user is refused, an own folder open to others is closed to mode 0700. Created means
// that the last folder did not exist before.
FolderOutcome MakePrivateFolders(const std::filesystem::path& base, const std::filesystem::path& relative);

// Makes the new folder `parent` / `name` (private, as above); Existing when that name is taken,
// and then nothing is changed.
FolderOutcome MakeNewPrivateFolder(const std::filesystem::path& parent, const std::string& name);

} // namespace HalvoViewer::Platform
