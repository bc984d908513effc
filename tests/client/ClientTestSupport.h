#pragma once

// A private scratch folder for one test, the lines a step printed on standard output, and what the
// tests that start programs share.

#include "platform/Platform.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace HalvoViewer::Testing
{

class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& stem)
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                (stem + "-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

#ifdef _WIN32
inline constexpr const char* kExecutableSuffix = ".exe";
#else
inline constexpr const char* kExecutableSuffix = "";
#endif

inline std::string UniqueName(const std::string& stem)
{
    std::random_device random;
    return stem + std::to_string(random() % 100000000u);
}

// Polls `condition` until it holds or `limit` has passed; the result is its last value.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Ends a process at once, as a user or the system may end a program.
inline void Kill(uint32_t process)
{
    if (process == 0)
        return; // never the whole process group
#ifdef _WIN32
    const HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, process);
    if (handle)
    {
        TerminateProcess(handle, 9);
        CloseHandle(handle);
    }
#else
    kill(static_cast<pid_t>(process), SIGKILL);
#endif
}

// The small program the process tests start under names of their choosing (ProcessProbe.cpp),
// built beside the test programs.
inline std::filesystem::path ProbeProgram()
{
    return Platform::GetExecutablePath().parent_path() /
           (std::string("halvo_process_probe") + kExecutableSuffix);
}

} // namespace HalvoViewer::Testing
