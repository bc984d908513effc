#include "platform/Process.h"

#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace HalvoViewer::Platform
{

namespace
{

std::wstring FromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()))
        .native();
}

} // namespace

uint32_t FindProcessByImageName(std::string_view substring)
{
    const std::wstring wanted = FromUtf8(substring);
    DWORD ids[1024] = {};
    DWORD bytes = 0;
    if (!K32EnumProcesses(ids, sizeof(ids), &bytes) || bytes < sizeof(DWORD))
        return 0;
    const DWORD count = bytes / sizeof(DWORD);
    const DWORD self = GetCurrentProcessId();
    for (DWORD i = 0; i < count; ++i)
    {
        // This process is never the one looked for, whatever its path holds.
        if (ids[i] == self)
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (!process)
            continue;
        char image[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        const bool hit =
            QueryFullProcessImageNameA(process, 0, image, &length) &&
            FromNarrow(std::string_view(image, length)).native().find(wanted) != std::wstring::npos;
        CloseHandle(process);
        if (hit)
            return ids[i];
    }
    return 0;
}

uint32_t StartProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    std::wstring line = FromUtf8(FormatCommandLine(executable, arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &information))
        return 0;
    // Nothing to reap on Windows: the process's record goes once the last handle is closed.
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    return information.dwProcessId;
}

ProcessHandle::ProcessHandle(uint32_t processId)
{
    if (processId == 0)
        return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return;
    processId_ = processId;
    handle_ = reinterpret_cast<intptr_t>(process);
}

void ProcessHandle::Close()
{
    if (processId_ != 0)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    processId_ = 0;
}

ProcessWait ProcessHandle::Wait(std::chrono::milliseconds timeout) const
{
    if (IsNull())
        return ProcessWait::Failed;
    // INFINITE is 0xFFFFFFFF: longer waits are cut just below it.
    const DWORD milliseconds = static_cast<DWORD>(std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1));
    switch (WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), milliseconds))
    {
    case WAIT_OBJECT_0:
        return ProcessWait::Exited;
    case WAIT_TIMEOUT:
        return ProcessWait::TimedOut;
    default:
        return ProcessWait::Failed;
    }
}

bool IsProcessRunning(uint32_t processId)
{
    return ProcessHandle(processId).Wait(std::chrono::milliseconds(0)) == ProcessWait::TimedOut;
}

ProcessWait WaitForProcessExit(uint32_t processId, std::chrono::milliseconds timeout)
{
    return ProcessHandle(processId).Wait(timeout);
}

} // namespace HalvoViewer::Platform
