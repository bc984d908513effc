#include "tests/support/RenameHook.h"

#include <cerrno>
#include <dlfcn.h>
#include <utility>

namespace HalvoViewer::Testing
{
namespace
{
RenameHook g_hook;
int g_calls = 0;
} // namespace

ScopedRenameHook::ScopedRenameHook(RenameHook hook)
{
    g_calls = 0;
    g_hook = std::move(hook);
}

ScopedRenameHook::~ScopedRenameHook()
{
    g_hook = nullptr;
}

} // namespace HalvoViewer::Testing

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    using HalvoViewer::Testing::g_calls;
    using HalvoViewer::Testing::g_hook;
    if (g_hook)
        if (const int refused = g_hook(++g_calls))
        {
            errno = refused;
            return -1;
        }
    return real(fromFolder, from, toFolder, to, flags);
}
