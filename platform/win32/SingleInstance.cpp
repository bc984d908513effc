#include "platform/SingleInstance.h"

#include "platform/Platform.h"

#include <string>
#include <windows.h>

namespace HalvoViewer::Platform
{

SingleInstanceLock::~SingleInstanceLock()
{
    Close();
}

bool SingleInstanceLock::Create(const std::string& name, std::string* error)
{
    Close();
    handle_ = CreateMutexW(nullptr, FALSE, FromNarrow(name).wstring().c_str());
    if (!handle_ && error)
        *error = "CreateMutexW failed [" + std::to_string(GetLastError()) + "]";
    return handle_ != nullptr;
}

bool SingleInstanceLock::TryAcquire()
{
    if (!handle_ || held_)
        return held_;
    const DWORD result = WaitForSingleObject(handle_, 0);
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return held_;
}

// A named mutex exists while any process has it open: the instance that holds it, or one that is
// starting or ending. Opening it for synchronisation alone never takes it.
bool SingleInstanceLock::IsHeld(const std::string& name)
{
    const HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, FromNarrow(name).wstring().c_str());
    if (!handle)
        return false;
    CloseHandle(handle);
    return true;
}

void SingleInstanceLock::Close()
{
    if (!handle_)
        return;
    if (held_)
        ReleaseMutex(handle_);
    CloseHandle(handle_);
    handle_ = nullptr;
    held_ = false;
}

} // namespace HalvoViewer::Platform
