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

class ProgramRun
{
public:
    // Starts `program` with `arguments`; its output goes to `<outputStem>.out` and `.err`.
    ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& outputStem)
        : output_(outputStem.string() + ".out"), errors_(outputStem.string() + ".err")
    {
        std::string line = Quote(Platform::ToNarrow(program));
        for (const std::string& argument : arguments)
            line += " " + Quote(argument);
        line += " >" + Quote(Platform::ToNarrow(output_)) + " 2>" + Quote(Platform::ToNarrow(errors_));
#ifdef _WIN32
        // cmd.exe drops the outer quotes of a line that starts with a quote.
        line = "\"" + line + "\"";
#endif
        exit_ = std::async(std::launch::async, [line] { return ExitCode(std::system(line.c_str())); });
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

    // One argument for the system's shell: double quotes for cmd.exe, single quotes (with any single
    // quote closed, escaped and reopened) for a POSIX shell, where nothing inside them is special.
    static std::string Quote(const std::string& text)
    {
#ifdef _WIN32
        return "\"" + text + "\"";
#else
        std::string quoted = "'";
        for (const char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
#endif
    }

    static int ExitCode(int status)
    {
#ifdef _WIN32
        return status;
#else
        if (!WIFEXITED(status))
            return -1000; // killed by a signal
        return static_cast<int8_t>(WEXITSTATUS(status));
#endif
    }

    std::filesystem::path output_;
    std::filesystem::path errors_;
    std::future<int> exit_;
    std::optional<int> code_;
};

} // namespace HalvoViewer::Testing
