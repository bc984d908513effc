#include "platform/KeyboardState.h"

namespace HalvoViewer::Platform
{

std::string GetActiveWindowTitle()
{
    return {};
}

bool WasKeyPressedSinceLastQuery(int32_t)
{
    return false;
}

} // namespace HalvoViewer::Platform
