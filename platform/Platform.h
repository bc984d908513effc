#pragma once

// The thin operating-system layer. Shared code calls these functions and never the
// operating system directly; each platform has one implementation of them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace HalvoViewer::Platform
{

// Full path of the running executable.
std::filesystem::path GetExecutablePath();

// One reading of the high-resolution monotonic counter, with its counts per second.
struct PerformanceCounterReading
{
    int64_t count = 0;
    int64_t frequency = 1;
};

PerformanceCounterReading ReadPerformanceCounter();

// Conversions between native paths and the system's narrow code page (UTF-8 on POSIX,
// the ANSI code page on Windows). Used for log lines and narrow file names.
std::string ToNarrow(const std::filesystem::path& path);
std::filesystem::path FromNarrow(std::string_view text);

} // namespace HalvoViewer::Platform
