#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <string>

namespace HalvoViewer::Platform
{

std::filesystem::path SharedLibraryFileName(std::string_view stem)
{
    return std::filesystem::path("lib" + std::string(stem) + ".so");
}

SharedLibraryHandle LoadSharedLibrary(const std::filesystem::path& path)
{
    return dlopen(path.c_str(), RTLD_NOW);
}

void UnloadSharedLibrary(SharedLibraryHandle library)
{
    if (library != nullptr)
        dlclose(library);
}

void* FindSharedLibrarySymbol(SharedLibraryHandle library, const char* name)
{
    if (library == nullptr || name == nullptr)
        return nullptr;
    return dlsym(library, name);
}

bool AddLibraryDirectory(const std::filesystem::path&)
{
    return true;
}

} // namespace HalvoViewer::Platform
