#include "platform/Console.h"

#include "platform/ProcessEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace HalvoViewer::Platform
{

bool OpenConsole()
{
    if (!AllocConsole())
        return false;
    FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    SetConsoleOutputCP(65001);
    return true;
}

bool SendOutputToFileFromEnvironment()
{
    const auto path = ReadEnvironmentVariable(kOutputFileVariable);
    if (!path || path->empty())
        return false;
    // The file is opened once and both streams are put on it; a file that cannot be opened, or is
    // no file on disk, leaves the streams as they are. A windowed program may have no standard
    // streams at all: then they are opened anew first, and the process's standard handles follow
    // them, for what writes through those.
    const int file =
        _wopen(path->c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file < 0)
        return false;
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file))) != FILE_TYPE_DISK)
    {
        _close(file);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* stream = nullptr;
    if (_fileno(stdout) < 0)
        freopen_s(&stream, "NUL", "w", stdout);
    if (_fileno(stderr) < 0)
        freopen_s(&stream, "NUL", "w", stderr);
    const bool sent = _fileno(stdout) >= 0 && _fileno(stderr) >= 0 && _dup2(file, _fileno(stdout)) == 0 &&
                      _dup2(file, _fileno(stderr)) == 0;
    _close(file);
    if (!sent)
        return false;
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    return true;
}

} // namespace HalvoViewer::Platform
