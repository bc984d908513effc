#include "platform/Console.h"

#include "platform/ProcessEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <io.h>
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
    // A windowed program may have no standard streams at all: both are opened anew on the file, and
    // the process's standard handles follow them, for what writes through those.
    FILE* stream = nullptr;
    if (_wfreopen_s(&stream, path->c_str(), L"a", stdout) != 0)
        return false;
    if (_wfreopen_s(&stream, path->c_str(), L"a", stderr) != 0)
        return false;
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    return true;
}

} // namespace HalvoViewer::Platform
