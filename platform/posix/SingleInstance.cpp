#include "platform/SingleInstance.h"

#include "platform/IpcChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The kernel lists every lock in /proc/locks, its file as "major:minor:inode", so the question needs
// no lock of its own: taking the lock even for a moment could make an instance that starts just then
// give up. Only the inode is compared: the device there is the file system's own, which is not what
// stat reports on some (subvolumes, overlays). A lock on a file of the same number elsewhere can only
// make the answer "held" where it is not, which costs a caller a short wait.
bool SingleInstanceLock::IsHeld(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    const std::filesystem::path folder = GetUserRuntimeFolder();
    struct stat file
    {
    };
    if (folder.empty() || lstat((folder / name).c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return false;
    const std::string inode = ":" + std::to_string(file.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
    {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string field;
        std::vector<std::string> words;
        while (fields >> field)
            if (field != "->")
                words.push_back(field);
        if (words.size() >= 6 && words[1] == "FLOCK" && words[5].size() > inode.size() &&
            words[5].compare(words[5].size() - inode.size(), inode.size(), inode) == 0)
            return true;
    }
    return false;
}

void SingleInstanceLock::Close()
{
    if (fd_ < 0)
        return;
    close(fd_); // also releases the lock
    fd_ = -1;
}

} // namespace HalvoViewer::Platform
