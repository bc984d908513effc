#include "platform/Console.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const bool sent = dup2(file, STDOUT_FILENO) >= 0 && dup2(file, STDERR_FILENO) >= 0;
    close(file);
    return sent;
}

} // namespace HalvoViewer::Platform
