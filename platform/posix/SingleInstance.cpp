#include "platform/SingleInstance.h"

#include "platform/IpcChannel.h"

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
bool SingleInstanceLock::Create(const std::string& name)
{
    Close();
    const std::filesystem::path folder = GetUserRuntimeFolder();
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos)
        return false;
    fd_ = open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
