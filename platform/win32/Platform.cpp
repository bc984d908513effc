#include "platform/Platform.h"

#include "platform/MessageBoxSwitch.h"
#include "platform/win32/Utf8.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <vector>
#include <windows.h>

namespace HalvoViewer::Platform
{

std::filesystem::path GetExecutablePath()
{
    // GetModuleFileNameW truncates silently when the buffer is too small (the result then fills
    // it), so grow the buffer until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;)
    {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length));
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

PerformanceCounterReading ReadPerformanceCounter()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return {count.QuadPart, frequency.QuadPart};
}

std::string ToNarrow(const std::filesystem::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty())
        return {};
    int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string narrow(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size,
                            nullptr, nullptr);
    return narrow;
}

std::filesystem::path FromNarrow(std::string_view text)
{
    if (text.empty())
        return {};
    int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return std::filesystem::path(wide);
}

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxKind kind,
                                MessageBoxText encoding)
{
    if (auto answer = AnswerWithoutShowing(caption, text, kind, false))
        return *answer;

    const UINT type = kind == MessageBoxKind::Ok ? MB_OK : MB_RETRYCANCEL;
    int result = 0;
    if (encoding == MessageBoxText::Ansi)
        result = MessageBoxA(nullptr, std::string(text).c_str(), std::string(caption).c_str(), type);
    else
        result = MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), type);

    switch (result)
    {
    case IDOK:
        return MessageBoxAnswer::Ok;
    case IDRETRY:
        return MessageBoxAnswer::Retry;
    case IDCANCEL:
        return MessageBoxAnswer::Cancel;
    default:
        // The box could not be shown: take the answer that does not repeat anything.
        return kind == MessageBoxKind::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
    }
}

} // namespace HalvoViewer::Platform
