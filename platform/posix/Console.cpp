#include "platform/Console.h"

namespace HalvoViewer::Platform
{

bool OpenConsole()
{
    return false;
}

} // namespace HalvoViewer::Platform
