#include "tests/support/ProgramRun.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <windows.h>

namespace HalvoViewer::Testing
{

namespace
{

// Moves what has arrived on `pipe` into `file` without waiting for more.
void Drain(HANDLE pipe, HANDLE file)
{
    char buffer[16384];
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0)
    {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &read, nullptr) || read == 0)
            return;
        DWORD written = 0;
        WriteFile(file, buffer, read, &written, nullptr);
    }
}

} // namespace

// The program writes into pipes that this process copies into the files, rather than into the
// files themselves: Windows passes a program's standard handles on to what it starts, and a process
// that outlives the program (under Wine, the desktop process that the first window of a session
// starts) would keep the files open, so that the test could not remove its folder. Copying ends
// when the program has ended, whoever still holds the pipes.
//
// Under Wine on a busy machine, a start fails now and then before the program runs at all; only
// such a start is tried again. A program that started keeps its result, whatever it is.
int RunProgramToEnd(std::wstring line, const std::filesystem::path& output, const std::filesystem::path& errors)
{
    const HANDLE files[2] = {
        CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr),
        CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (files[0] == INVALID_HANDLE_VALUE || files[1] == INVALID_HANDLE_VALUE)
    {
        for (const HANDLE file : files)
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
        return kProgramNotStarted;
    }

    // Handles are inherited by every process started while they are inheritable: one start at a
    // time, so that no program is given another one's pipes.
    static std::mutex starting;
    HANDLE pipes[2] = {nullptr, nullptr};
    PROCESS_INFORMATION process{};
    DWORD error = 0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::lock_guard lock(starting);
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE ends[2] = {nullptr, nullptr};
        const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                         OPEN_EXISTING, 0, nullptr);
        bool started = input != INVALID_HANDLE_VALUE;
        for (int i = 0; i < 2 && started; ++i)
            started = CreatePipe(&pipes[i], &ends[i], &inherited, 0) &&
                      SetHandleInformation(pipes[i], HANDLE_FLAG_INHERIT, 0);
        if (started)
        {
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = input;
            startup.hStdOutput = ends[0];
            startup.hStdError = ends[1];
            started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                     &process) != 0;
        }
        error = started ? 0 : GetLastError();
        for (const HANDLE handle : {input, ends[0], ends[1]})
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        if (started)
            break;
        for (HANDLE& pipe : pipes)
            if (pipe != nullptr)
                CloseHandle(std::exchange(pipe, nullptr));
    }
    if (error != 0)
    {
        const std::string reason = "the program could not be started: Windows error " + std::to_string(error) + "\n";
        DWORD written = 0;
        WriteFile(files[1], reason.data(), static_cast<DWORD>(reason.size()), &written, nullptr);
        for (const HANDLE file : files)
            CloseHandle(file);
        return kProgramNotStarted;
    }
    CloseHandle(process.hThread);
    bool ended = false;
    while (!ended)
    {
        ended = WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0;
        for (int i = 0; i < 2; ++i)
            Drain(pipes[i], files[i]);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 2; ++i)
    {
        CloseHandle(pipes[i]);
        CloseHandle(files[i]);
    }
    return static_cast<int>(code);
}

} // namespace HalvoViewer::Testing

#endif
