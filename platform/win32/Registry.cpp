#include "platform/Registry.h"

#include "platform/win32/Utf8.h"

#include <string>
#include <vector>

namespace HalvoViewer::Platform
{

std::string ReadRegistryString(std::string_view key, std::string_view valueName)
{
    const std::wstring wideKey = Utf8ToWide(key);
    const std::wstring wideValue = Utf8ToWide(valueName);
    // First call for the size in bytes (terminating zero included), second for the data.
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wideKey.c_str(), wideValue.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS ||
        size == 0)
        return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wideKey.c_str(), wideValue.c_str(), RRF_RT_REG_SZ, nullptr,
                     buffer.data(), &size) != ERROR_SUCCESS)
        return {};
    std::wstring value(buffer.data(), size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return WideToUtf8(value);
}

} // namespace HalvoViewer::Platform
