#include "platform/Process.h"

namespace HalvoViewer::Platform
{

namespace
{

std::string ToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Quotes one argument the way the Windows command-line parser reads it back: backslashes are
// literal except before a quote, where they are doubled.
void AppendArgument(std::string& line, const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
    {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

} // namespace

std::string FormatCommandLine(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments)
{
    std::string line = "\"" + ToUtf8(executable) + "\"";
    for (const std::string& argument : arguments)
    {
        line += ' ';
        AppendArgument(line, argument);
    }
    return line;
}

ProcessHandle::~ProcessHandle()
{
    Close();
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : processId_(other.processId_), handle_(other.handle_)
{
    other.processId_ = 0;
    other.handle_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept
{
    if (this != &other)
    {
        Close();
        processId_ = other.processId_;
        handle_ = other.handle_;
        other.processId_ = 0;
        other.handle_ = -1;
    }
    return *this;
}

} // namespace HalvoViewer::Platform
