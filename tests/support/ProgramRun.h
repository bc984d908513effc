#pragma once

// Runs a program of the project as a separate process in the background, with its standard output
// and error in files, and gives its exit code. The program inherits this process's environment, so
// a test sets the variables it wants the program to see before it starts it.

#include "platform/Platform.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace HalvoViewer::Testing
{

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void SetEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

#ifdef _WIN32
// The exit code of a program that could not be started.
constexpr int kProgramNotStarted = -1001;

// Starts the Windows command line `line` with its standard output and error in the two files and
// waits for its end; gives its exit code, or kProgramNotStarted with the reason in `errors`.
int RunProgramToEnd(std::wstring line, const std::filesystem::path& output, const std::filesystem::path& errors);
#endif

class ProgramRun
{
public:
    // Starts `program` with `arguments`; its output goes to `<outputStem>.out` and `.err`.
    ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& outputStem)
        : output_(std::filesystem::path(outputStem).concat(".out")),
          errors_(std::filesystem::path(outputStem).concat(".err"))
    {
#ifdef _WIN32
        std::wstring line = Quote(program.wstring());
        for (const std::string& argument : arguments)
            line += L" " + Quote(Platform::FromNarrow(argument).wstring());
        exit_ = std::async(std::launch::async,
                           [line, output = output_, errors = errors_] { return RunProgramToEnd(line, output, errors); });
#else
        std::string line = Quote(program.string());
        for (const std::string& argument : arguments)
            line += " " + Quote(argument);
        line += " >" + Quote(output_.string()) + " 2>" + Quote(errors_.string());
        exit_ = std::async(std::launch::async, [line] { return ExitCode(std::system(line.c_str())); });
#endif
    }
    ~ProgramRun()
    {
        if (exit_.valid())
            exit_.wait();
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // True when the program has ended within `timeout`.
    bool WaitFor(std::chrono::milliseconds timeout) const
    {
        return code_ || exit_.wait_for(timeout) == std::future_status::ready;
    }
    // The exit code as the program returned it (-1 stays -1); waits for the end.
    int ExitCode()
    {
        if (!code_)
            code_ = exit_.get();
        return *code_;
    }

    // Lines end in "\n" on every system (a Windows program's text streams write "\r\n").
    std::string Output() const
    {
        return WithoutCarriageReturns(ReadWholeFile(output_));
    }
    std::string Errors() const
    {
        return WithoutCarriageReturns(ReadWholeFile(errors_));
    }

private:
    static std::string WithoutCarriageReturns(std::string text)
    {
        std::erase(text, '\r');
        return text;
    }

#ifdef _WIN32
    // One argument of a Windows command line, as the C runtime splits it: in double quotes, with
    // the backslashes before a quote (and before the closing one) doubled and the quote escaped.
    static std::wstring Quote(const std::wstring& text)
    {
        std::wstring quoted = L"\"";
        size_t backslashes = 0;
        for (const wchar_t c : text)
        {
            if (c == L'\\')
            {
                ++backslashes;
                continue;
            }
            quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            quoted += c;
        }
        quoted.append(2 * backslashes, L'\\');
        return quoted + L"\"";
    }
#else
    // One argument for the shell: in single quotes (with any single quote closed, escaped and
    // reopened), where nothing is special.
    static std::string Quote(const std::string& text)
    {
        std::string quoted = "'";
        for (const char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    static int ExitCode(int status)
    {
        if (!WIFEXITED(status))
            return -1000; // killed by a signal
        return static_cast<int8_t>(WEXITSTATUS(status));
    }
#endif

    std::filesystem::path output_;
    std::filesystem::path errors_;
    std::future<int> exit_;
    std::optional<int> code_;
};

} // namespace HalvoViewer::Testing
