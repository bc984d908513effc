#pragma once

// Records what the process-wide logger writes, level and text, while an instance lives.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace HalvoViewer::Testing
{

struct LogLine
{
    int level = 0; // 0 trace ... 4 error
    std::string text;

    bool operator==(const LogLine&) const = default;
};

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    // Texts of the lines at the given level, in order.
    std::vector<std::string> Texts(int level) const;
    bool Contains(int level, const std::string& text) const;
    void Clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

} // namespace HalvoViewer::Testing
