#include "platform/SingleInstance.h"

#include "platform/IpcChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace HalvoViewer::Platform
{

SingleInstanceLock::~SingleInstanceLock()
{
    Close();
}

// The lock is a lock file of that name in the user's private runtime folder; the kernel drops an
// flock when its process dies, which is what an abandoned mutex means on Windows.
bool SingleInstanceLock::Create(const std::string& name, std::string* error)
{
    Close();
    if (name.empty() || name.find('/') != std::string::npos)
    {
        if (error)
            *error = "the lock's name is not a file name: " + name;
        return false;
    }
    const std::filesystem::path folder = GetUserRuntimeFolder(error);
    if (folder.empty())
        return false;
    const std::filesystem::path file = folder / name;
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 && error)
        *error = "cannot open " + file.native() + ": " + std::strerror(errno);
    return fd_ >= 0;
}

bool SingleInstanceLock::TryAcquire()
{
    return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

void SingleInstanceLock::Close()
{
    if (fd_ < 0)
        return;
    close(fd_); // also releases the lock
    fd_ = -1;
}

} // namespace HalvoViewer::Platform
