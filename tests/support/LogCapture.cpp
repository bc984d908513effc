#include "tests/support/LogCapture.h"

#include <algorithm>

namespace HalvoViewer::Testing
{

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<LogLine> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        lines_.push_back({static_cast<int>(message.level), std::string(message.payload.begin(), message.payload.end())});
    }

    void flush_() override {}

private:
    std::vector<LogLine> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger())
{
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture()
{
    spdlog::set_default_logger(previous_);
}

std::vector<LogLine> LogCapture::Lines() const
{
    return sink_->Lines();
}

std::vector<std::string> LogCapture::Texts(int level) const
{
    std::vector<std::string> texts;
    for (const LogLine& line : sink_->Lines())
    {
        if (line.level == level)
            texts.push_back(line.text);
    }
    return texts;
}

bool LogCapture::Contains(int level, const std::string& text) const
{
    const auto lines = sink_->Lines();
    return std::find(lines.begin(), lines.end(), LogLine{level, text}) != lines.end();
}

void LogCapture::Clear()
{
    sink_->Clear();
}

} // namespace HalvoViewer::Testing
