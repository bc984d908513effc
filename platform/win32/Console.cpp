#include "platform/Console.h"

#include <cstdio>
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

} // namespace HalvoViewer::Platform
