#include "client/ProcessSteps.h"

#include "platform/Process.h"

namespace HalvoViewer
{

uint32_t findProcessByName(std::string_view substring)
{
    return Platform::FindProcessByImageName(substring);
}

} // namespace HalvoViewer
