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
    int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (file < 0)
        return false;
    // A program started with a standard stream closed gets that stream's number for the file: it is
    // moved above them first, or closing it below would close the stream just made.
    if (file <= STDERR_FILENO)
    {
        const int above = fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(file);
        if (above < 0)
            return false;
        file = above;
    }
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
