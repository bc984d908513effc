#include "tests/support/ProgramRun.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <mutex>
#include <thread>
#include <windows.h>

namespace HalvoViewer::Testing
{

// Under Wine on a busy machine, a start fails now and then before the program runs at all; only
// such a start is tried again. A program that started keeps its result, whatever it is.
int RunProgramToEnd(std::wstring line, const std::filesystem::path& output, const std::filesystem::path& errors)
{
    // Handles are inherited by every process started while they are inheritable: one start at a
    // time, so that no program keeps another one's output files open.
    static std::mutex starting;
    PROCESS_INFORMATION process{};
    DWORD error = 0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::lock_guard lock(starting);
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, sharing, &inherited, OPEN_EXISTING, 0, nullptr);
        const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, sharing, &inherited, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        const HANDLE err = CreateFileW(errors.c_str(), GENERIC_WRITE, sharing, &inherited, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        bool started = false;
        if (input != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE)
        {
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = input;
            startup.hStdOutput = out;
            startup.hStdError = err;
            started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                     &process) != 0;
        }
        error = started ? 0 : GetLastError();
        for (const HANDLE handle : {input, out, err})
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        if (started)
            break;
    }
    if (error != 0)
    {
        std::ofstream(errors, std::ios::app) << "the program could not be started: Windows error " << error << "\n";
        return kProgramNotStarted;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

} // namespace HalvoViewer::Testing

#endif
