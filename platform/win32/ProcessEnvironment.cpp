#include "platform/ProcessEnvironment.h"

#include <cstdlib>
#include <string>

namespace HalvoViewer::Platform
{

namespace
{

// Variable names are ASCII.
std::wstring WideName(std::string_view name)
{
    return std::wstring(name.begin(), name.end());
}

} // namespace

std::optional<NativeString> ReadEnvironmentVariable(std::string_view name)
{
    // _wgetenv rather than _wgetenv_s: the latter's size query finds nothing under Wine's C runtime.
    // The value is copied at once, before another call can change the environment.
    const wchar_t* value = _wgetenv(WideName(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return NativeString(value);
}

bool WriteEnvironmentVariable(std::string_view name, const NativeString& value)
{
    return _wputenv_s(WideName(name).c_str(), value.c_str()) == 0;
}

} // namespace HalvoViewer::Platform
