#include "platform/IpcChannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
    std::filesystem::path folder = "/tmp/halvo-" + std::to_string(getuid());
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
    return "ipc://" + (folder / "halvoViewer").native();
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
