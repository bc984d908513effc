#include "platform/ProcessEnvironment.h"

#include <cstdlib>
#include <string>

namespace HalvoViewer::Platform
{

std::optional<NativeString> ReadEnvironmentVariable(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return NativeString(value);
}

bool WriteEnvironmentVariable(std::string_view name, const NativeString& value)
{
    return setenv(std::string(name).c_str(), value.c_str(), 1) == 0;
}

} // namespace HalvoViewer::Platform
