#include "platform/SharedLibrary.h"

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

std::filesystem::path SharedLibraryFileName(std::string_view stem)
{
    return std::filesystem::path(std::string(stem) + ".dll");
}

SharedLibraryHandle LoadSharedLibrary(const std::filesystem::path& path)
{
    return LoadLibraryExW(path.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

void UnloadSharedLibrary(SharedLibraryHandle library)
{
    if (library != nullptr)
        FreeLibrary(static_cast<HMODULE>(library));
}

void* FindSharedLibrarySymbol(SharedLibraryHandle library, const char* name)
{
    if (library == nullptr || name == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool AddLibraryDirectory(const std::filesystem::path& folder)
{
    return AddDllDirectory(folder.c_str()) != nullptr;
}

} // namespace HalvoViewer::Platform
