#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HalvoViewer::Platform
{

namespace
{

FolderOutcome Outcome(FolderResult result, const std::filesystem::path& path, const std::string& why)
{
    return {result, path.native() + ": " + why};
}

// Opens `name` inside the open folder `parent` without following a link, and makes sure that it
// is the user's own folder, closed to everybody else. Returns the descriptor, or -1 with `outcome`.
int OpenOwnFolder(int parent, const std::string& name, const std::filesystem::path& path,
                  FolderOutcome& outcome)
{
    const int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
    {
        const int error = errno;
        struct stat link
        {
        };
        if (fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
            outcome = Outcome(FolderResult::Refused, path, "is a symbolic link");
        else if (error == ENOTDIR)
            outcome = Outcome(FolderResult::Refused, path, "is not a folder");
        else
            outcome = Outcome(FolderResult::Failed, path, std::strerror(error));
        return -1;
    }
    struct stat status
    {
    };
    if (fstat(folder, &status) != 0)
    {
        outcome = Outcome(FolderResult::Failed, path, std::strerror(errno));
        close(folder);
        return -1;
    }
    if (status.st_uid != geteuid())
    {
        outcome = Outcome(FolderResult::Refused, path, "belongs to another user");
        close(folder);
        return -1;
    }
    if ((status.st_mode & 07777) != 0700 && fchmod(folder, 0700) != 0)
    {
        outcome = Outcome(FolderResult::Failed, path, std::strerror(errno));
        close(folder);
        return -1;
    }
    return folder;
}

} // namespace

FolderOutcome MakePrivateFolders(const std::filesystem::path& base, const std::filesystem::path& relative)
{
    int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Outcome(FolderResult::Failed, base, std::strerror(errno));

    FolderOutcome outcome{FolderResult::Existing, {}};
    std::filesystem::path path = base;
    for (const std::filesystem::path& part : relative)
    {
        const std::string name = part.native();
        if (name.empty() || name == ".")
            continue;
        path /= part;
        if (name == "..")
        {
            close(folder);
            return Outcome(FolderResult::Refused, path, "leaves its parent folder");
        }
        bool created = mkdirat(folder, name.c_str(), 0700) == 0;
        if (!created && errno != EEXIST)
        {
            outcome = Outcome(FolderResult::Failed, path, std::strerror(errno));
            close(folder);
            return outcome;
        }
        const int next = OpenOwnFolder(folder, name, path, outcome);
        close(folder);
        if (next < 0)
            return outcome;
        folder = next;
        outcome.result = created ? FolderResult::Created : FolderResult::Existing;
    }
    close(folder);
    return outcome;
}

FolderOutcome MakeNewPrivateFolder(const std::filesystem::path& parent, const std::string& name)
{
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Outcome(FolderResult::Failed, parent, std::strerror(errno));
    const std::filesystem::path path = parent / name;
    FolderOutcome outcome{FolderResult::Created, {}};
    if (mkdirat(folder, name.c_str(), 0700) != 0)
    {
        outcome = errno == EEXIST ? FolderOutcome{FolderResult::Existing, {}}
                                  : Outcome(FolderResult::Failed, path, std::strerror(errno));
    }
    else
    {
        const int made = OpenOwnFolder(folder, name, path, outcome);
        if (made >= 0)
            close(made);
    }
    close(folder);
    return outcome;
}

} // namespace HalvoViewer::Platform
