#include "platform/Registry.h"
#include "tests/standins/RuntimeLibrary.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>

namespace HalvoViewer::Testing
{

void* OpenSharedLibrary(const std::filesystem::path& path, std::string& error)
{
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (library == nullptr)
        error = dlerror();
    return library;
}

void* FindLibrarySymbol(void* library, const char* name)
{
    return dlsym(library, name);
}

void SetTestEnvironment(const char* name, const std::string& value)
{
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

std::filesystem::path RuntimeLibraryPath()
{
    // As the viewer finds it: the registry stand-in written by the build beside this program.
    const std::string folder =
        Platform::ReadRegistryString("SOFTWARE\\Corvane Corporation\\Orvel Display", "Path");
    return std::filesystem::path(folder) / "lib" / "libholo_runtime.so";
}

std::string RuntimeLibraryVersion()
{
    std::ifstream in(RuntimeLibraryPath().parent_path() / "holo_runtime.version");
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace HalvoViewer::Testing
