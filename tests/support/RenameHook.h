#pragma once

// POSIX only: every renameat2 of a test program that links this passes through a hook, so that a
// test can act as another program of the user's that changes a folder between a check and a rename,
// or have the system refuse a rename.

#include <functional>

namespace HalvoViewer::Testing
{

// Called before each rename with its number, counted from 1 since the hook was set; it returns 0 to
// let the rename go on, or an errno value that the rename then fails with. Empty: renames go on.
using RenameHook = std::function<int(int call)>;

// Sets the hook until the object ends; the count starts again at every hook set.
class ScopedRenameHook
{
public:
    explicit ScopedRenameHook(RenameHook hook);
    ~ScopedRenameHook();
    ScopedRenameHook(const ScopedRenameHook&) = delete;
    ScopedRenameHook& operator=(const ScopedRenameHook&) = delete;
};

} // namespace HalvoViewer::Testing
