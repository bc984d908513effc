#include "platform/Registry.h"
#include "tests/standins/RuntimeLibrary.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdlib>
#include <vector>
#include <windows.h>

namespace HalvoViewer::Testing
{

void* OpenSharedLibrary(const std::filesystem::path& path, std::string& error)
{
    HMODULE library = LoadLibraryExW(path.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr)
        error = "LoadLibraryExW failed with " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* FindLibrarySymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void SetTestEnvironment(const char* name, const std::string& value)
{
    _putenv_s(name, value.c_str());
}

std::filesystem::path RuntimeLibraryPath()
{
    // As the viewer finds it: from the registry, which the test set-up writes.
    const std::string folder =
        Platform::ReadRegistryString("SOFTWARE\\Corvane Corporation\\Orvel Display", "Path");
    return std::filesystem::path(std::u8string(folder.begin(), folder.end())) / "lib" / "holo_runtime.dll";
}

std::string RuntimeLibraryVersion()
{
    const std::wstring file = RuntimeLibraryPath().wstring();
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    std::vector<char> buffer(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, buffer.data()) ||
        !VerQueryValueW(buffer.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr)
        return {};
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "," +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "," +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "," +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

} // namespace HalvoViewer::Testing
