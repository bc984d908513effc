#pragma once

// Helpers of the channel tests: addresses of their own for tests that run at the same time, a
// recorder for the five log callbacks of the channel's ends, and waiting for something to happen.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace HalvoViewer::Testing
{

// A named pipe with a random name on Windows, a socket in a fresh private folder under the temporary
// folder elsewhere (kept short: socket paths have a small limit). The folder goes with the instance.
class IpcTestAddress
{
public:
    IpcTestAddress()
    {
        std::random_device device;
        const std::string suffix = std::to_string(device()) + "-" + std::to_string(device());
#ifdef _WIN32
        address_ = "ipc://halvo-test-" + suffix;
#else
        folder_ = std::filesystem::temp_directory_path() / ("halvo-ipc-" + suffix);
        std::filesystem::create_directory(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        address_ = "ipc://" + (folder_ / "channel").string();
#endif
    }
    ~IpcTestAddress()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    IpcTestAddress(const IpcTestAddress&) = delete;
    IpcTestAddress& operator=(const IpcTestAddress&) = delete;

    const char* c_str() const
    {
        return address_.c_str();
    }
    // The socket's file and its folder (empty on Windows).
    std::filesystem::path SocketPath() const
    {
        return folder_.empty() ? folder_ : folder_ / "channel";
    }
    const std::filesystem::path& Folder() const
    {
        return folder_;
    }

private:
    std::filesystem::path folder_;
    std::string address_;
};

struct RecordedLine
{
    int level = 0; // 0 trace ... 4 error, as the callbacks are given
    std::string text;

    bool operator==(const RecordedLine&) const = default;
};

// Records what the five callbacks receive, from any thread.
class LogRecorder
{
public:
    using Callback = std::function<void(const char*)>;

    Callback At(int level)
    {
        return [this, level](const char* text)
        {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, text});
        };
    }
    // The five callbacks in the order the channel's ends take them.
    template <typename End> void Bind(End& end) { end.SetLogCallbacks(At(4), At(3), At(2), At(1), At(0)); }

    std::vector<RecordedLine> Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Texts(int level) const
    {
        std::vector<std::string> texts;
        for (const RecordedLine& line : Lines())
            if (line.level == level)
                texts.push_back(line.text);
        return texts;
    }
    bool Contains(int level, const std::string& text) const
    {
        for (const RecordedLine& line : Lines())
            if (line.level == level && line.text == text)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedLine> lines_;
};

// Polls `condition` until it holds or `timeout` has passed; the result is its last value.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace HalvoViewer::Testing
