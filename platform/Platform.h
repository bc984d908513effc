#pragma once

// The thin operating-system layer. Shared code calls these functions and never the
// operating system directly; each platform has one implementation of them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace HalvoViewer::Platform
{

// Full path of the running executable; empty when it cannot be read.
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

// Modal message boxes. Automated runs must never wait on a box nobody can see, so a box is answered
// without showing it when a test hook is installed (first) or when the environment variable
// "HALVO_MESSAGEBOX_ANSWER" is set and not empty: it names the answer ("ok", "retry" or "cancel");
// any other value, or an answer the box does not offer, gives the box's default answer (OK for
// an OK box, Cancel for Retry/Cancel). Such a box, and every box on POSIX, where there is no
// desktop to show it on, writes its caption and text to standard error instead.
enum class MessageBoxKind
{
    Ok,
    RetryCancel,
};

enum class MessageBoxAnswer
{
    Ok,
    Retry,
    Cancel,
};

// Which Windows call shows the box: MessageBoxW with the UTF-8 texts converted, or MessageBoxA
// with the texts passed as they are (the ANSI code page). No difference on POSIX.
enum class MessageBoxText
{
    Wide,
    Ansi,
};

inline constexpr const char* kMessageBoxAnswerVariable = "HALVO_MESSAGEBOX_ANSWER";

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxKind kind,
                                MessageBoxText encoding = MessageBoxText::Wide);

// The process-wide test hook: called with the caption, text and kind of every box, it chooses the
// answer. An empty hook removes it. Returns the hook it replaces.
using MessageBoxHook =
    std::function<MessageBoxAnswer(std::string_view caption, std::string_view text, MessageBoxKind kind)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

} // namespace HalvoViewer::Platform
