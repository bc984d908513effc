#include "platform/IpcChannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace HalvoViewer::Platform
{

namespace
{

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

const char* NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

constexpr const char* kRuntimeFolderName = ".halvo-runtime";

// The user's home: $HOME, else the home of the user's account. Only a folder that this user (or
// the administrator) owns and that nobody else may write to, so that nobody else can make names in it.
std::filesystem::path GetUserHomeFolder(std::string* error)
{
    std::string home;
    if (const char* variable = NonEmptyVariable("HOME"))
        home = variable;
    else
    {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    if (home.empty() || home.front() != '/')
    {
        SetError(error, "no home folder for the user's runtime folder (XDG_RUNTIME_DIR and HOME are not set)");
        return {};
    }
    struct stat status
    {
    };
    if (stat(home.c_str(), &status) != 0)
    {
        SetError(error, "cannot read the home folder " + home + ": " + std::strerror(errno));
        return {};
    }
    if (!S_ISDIR(status.st_mode))
    {
        SetError(error, "the home folder " + home + " is not a folder");
        return {};
    }
    if (status.st_uid != getuid() && status.st_uid != 0)
    {
        SetError(error, "the home folder " + home + " belongs to another user");
        return {};
    }
    if ((status.st_mode & 022) != 0)
    {
        SetError(error, "the home folder " + home + " is writable by other users");
        return {};
    }
    return home;
}

} // namespace

bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        SetError(error, "cannot make " + folder.native() + ": " + std::strerror(errno));
        return false;
    }
    // lstat, so that a link planted in the folder's place is seen as a link and never followed.
    struct stat status
    {
    };
    if (lstat(folder.c_str(), &status) != 0)
    {
        SetError(error, "cannot read " + folder.native() + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode))
    {
        SetError(error, folder.native() + " is not a folder (a link or a file is in its place)");
        return false;
    }
    if (status.st_uid != getuid())
    {
        SetError(error, folder.native() + " belongs to another user");
        return false;
    }
    if ((status.st_mode & 077) != 0)
    {
        SetError(error, folder.native() + " is open to other users (mode must be 0700)");
        return false;
    }
    return true;
}

std::filesystem::path GetUserRuntimeFolder(std::string* error)
{
    if (const char* runtime = NonEmptyVariable("XDG_RUNTIME_DIR"))
        return runtime;
    // Not in /tmp, where another user can make the folder's name first and so keep the viewer from
    // starting: below the user's home, where nobody else can make names.
    const std::filesystem::path home = GetUserHomeFolder(error);
    if (home.empty())
        return {};
    std::filesystem::path folder = home / kRuntimeFolderName;
    if (!MakePrivateFolder(folder, error))
        return {};
    return folder;
}

std::string GetViewerIpcAddress(std::string* error)
{
    if (const char* address = NonEmptyVariable(kIpcAddressVariable))
        return address;
    const std::filesystem::path folder = GetUserRuntimeFolder(error);
    if (folder.empty())
        return {};
    // A socket's path must fit a socket address; a longer one (a deep home folder) could never be
    // listened on or dialled.
    const std::string socket = (folder / "halvoViewer").native();
    constexpr size_t kLongest = sizeof(sockaddr_un::sun_path) - 1;
    if (socket.size() > kLongest)
    {
        SetError(error, "the channel's socket path " + socket + " is too long (more than " +
                            std::to_string(kLongest) + " bytes)");
        return {};
    }
    return "ipc://" + socket;
}

std::optional<uint64_t> GetLocalChannelUserId()
{
    return static_cast<uint64_t>(getuid());
}

std::optional<int> GetLocalChannelPermissions()
{
    return 0600;
}

} // namespace HalvoViewer::Platform
