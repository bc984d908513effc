#include "platform/KnownFolders.h"

#include <cstdlib>

namespace HalvoViewer::Platform
{

namespace
{

const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::filesystem::path GetTempFolder()
{
    const char* value = Variable("TMPDIR");
    return value ? value : "/tmp";
}

std::filesystem::path GetProgramFilesFolder()
{
    const char* value = Variable("ProgramFiles");
    return value ? value : HALVO_INSTALL_PREFIX;
}

} // namespace HalvoViewer::Platform
