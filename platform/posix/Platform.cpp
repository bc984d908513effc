#include "platform/Platform.h"

#include "platform/MessageBoxSwitch.h"

#include <ctime>
#include <system_error>

namespace HalvoViewer::Platform
{

std::filesystem::path GetExecutablePath()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

PerformanceCounterReading ReadPerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return {static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, 1'000'000'000};
}

std::string ToNarrow(const std::filesystem::path& path)
{
    return path.native();
}

std::filesystem::path FromNarrow(std::string_view text)
{
    return std::filesystem::path(std::string(text));
}

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxKind kind,
                                MessageBoxText)
{
    // No desktop to show a box on: always standard error, answered by the hook, the switch or the
    // box's default.
    return *AnswerWithoutShowing(caption, text, kind, true);
}

} // namespace HalvoViewer::Platform
