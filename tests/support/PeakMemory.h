#pragma once

// The process's peak memory and files that take none, for tests that show an operation refuses a
// huge input without reading it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace HalvoViewer::Testing
{

// The most memory the process has held so far, in bytes; 0 when the system does not say.
inline size_t PeakMemoryBytes()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return std::max(counters.PeakWorkingSetSize, counters.PeakPagefileUsage);
#else
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<size_t>(usage.ru_maxrss) * 1024; // kilobytes
#endif
}

// Makes a new file of `size` bytes without writing them: its end is set, which file systems that
// know holes keep as one.
inline bool MakeHollowFile(const std::filesystem::path& path, uint64_t size)
{
#ifdef _WIN32
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
    CloseHandle(handle);
    return sized;
#else
    FILE* file = std::fopen(path.c_str(), "wbx"); // a new file only
    if (file == nullptr)
        return false;
    std::fclose(file);
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    return !error;
#endif
}

} // namespace HalvoViewer::Testing
