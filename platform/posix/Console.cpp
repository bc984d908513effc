#include "platform/Console.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HalvoViewer::Platform
{

bool OpenConsole()
{
    return false;
}

bool SendOutputToFileFromEnvironment()
{
    const char* path = std::getenv(kOutputFileVariable);
    if (!path || !*path)
        return false;
    // Opened without waiting, and taken only when it is a regular file: a pipe without a reader
    // would otherwise hold the program at its start.
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (file < 0)
        return false;
    struct stat status
    {
    };
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        close(file);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const bool sent = dup2(file, STDOUT_FILENO) >= 0 && dup2(file, STDERR_FILENO) >= 0;
    close(file);
    return sent;
}

} // namespace HalvoViewer::Platform
