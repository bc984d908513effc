#include "platform/KnownFolders.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <windows.h>

namespace HalvoViewer::Platform
{

namespace
{

// Variable names are case-insensitive on Windows.
std::filesystem::path Variable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size)
        return {};
    value.resize(length);
    return std::filesystem::path(value);
}

} // namespace

std::filesystem::path GetTempFolder()
{
    return Variable(L"Temp");
}

std::filesystem::path GetProgramFilesFolder()
{
    return Variable(L"ProgramFiles");
}

} // namespace HalvoViewer::Platform
