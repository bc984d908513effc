#include "platform/KeyboardState.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace HalvoViewer::Platform
{

std::string GetActiveWindowTitle()
{
    char buffer[1000] = {};
    const int length = GetWindowTextA(GetActiveWindow(), buffer, static_cast<int>(sizeof(buffer)));
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

bool WasKeyPressedSinceLastQuery(int32_t virtualKey)
{
    // Bit 0 of the first answer: pressed since the previous query. The second answer tells
    // whether it is still down (0x8000) or went down once more (0x0001).
    if ((GetAsyncKeyState(virtualKey) & 0x0001) == 0)
        return false;
    return (GetAsyncKeyState(virtualKey) & 0x8001) != 0;
}

} // namespace HalvoViewer::Platform
