#include "platform/ProcessEnvironment.h"

#include <cstdlib>
#include <string>
#include <vector>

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
    const std::wstring wideName = WideName(name);
    size_t size = 0;
    if (_wgetenv_s(&size, nullptr, 0, wideName.c_str()) != 0 || size == 0)
        return std::nullopt;
    std::vector<wchar_t> buffer(size);
    if (_wgetenv_s(&size, buffer.data(), buffer.size(), wideName.c_str()) != 0)
        return std::nullopt;
    return NativeString(buffer.data());
}

bool WriteEnvironmentVariable(std::string_view name, const NativeString& value)
{
    return _wputenv_s(WideName(name).c_str(), value.c_str()) == 0;
}

} // namespace HalvoViewer::Platform
