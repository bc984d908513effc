#include "platform/MessageBoxSwitch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace HalvoViewer::Platform
{

namespace
{

std::mutex hookMutex;
MessageBoxHook installedHook;

MessageBoxAnswer DefaultAnswer(MessageBoxKind kind)
{
    return kind == MessageBoxKind::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
}

bool Offers(MessageBoxKind kind, MessageBoxAnswer answer)
{
    if (kind == MessageBoxKind::Ok)
        return answer == MessageBoxAnswer::Ok;
    return answer == MessageBoxAnswer::Retry || answer == MessageBoxAnswer::Cancel;
}

std::optional<MessageBoxAnswer> AnswerNamed(std::string_view name)
{
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "ok")
        return MessageBoxAnswer::Ok;
    if (lower == "retry")
        return MessageBoxAnswer::Retry;
    if (lower == "cancel")
        return MessageBoxAnswer::Cancel;
    return std::nullopt;
}

} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard lock(hookMutex);
    return std::exchange(installedHook, std::move(hook));
}

std::optional<MessageBoxAnswer> AnswerWithoutShowing(std::string_view caption, std::string_view text,
                                                     MessageBoxKind kind, bool forced)
{
    std::optional<MessageBoxAnswer> chosen;
    bool answered = forced;
    MessageBoxHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = installedHook;
    }
    if (hook)
    {
        answered = true;
        chosen = hook(caption, text, kind);
    }
    else if (const char* value = std::getenv(kMessageBoxAnswerVariable); value != nullptr && *value != '\0')
    {
        answered = true;
        chosen = AnswerNamed(value);
    }
    if (!answered)
        return std::nullopt;

    // Written as one block so that boxes from several threads do not interleave.
    std::string block = "[message box] ";
    block.append(caption);
    block.push_back('\n');
    block.append(text);
    block.push_back('\n');
    std::fwrite(block.data(), 1, block.size(), stderr);
    std::fflush(stderr);

    if (chosen && Offers(kind, *chosen))
        return chosen;
    return DefaultAnswer(kind);
}

} // namespace HalvoViewer::Platform
