/*
 * Checks that InitializeLogger installs a process-wide spdlog logger with its expected name, level
 * and single sink, and that SetLogLevel changes the level of that same logger. The default logger
 * is global state, so the test keeps the earlier one and puts it back at the end.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>

using namespace HalvoViewer::Engine::Core;

TEST(LogTest, ProcessLoggerWritesColouredLinesToStandardOutputAtInfo)
{
    const auto previous = spdlog::default_logger();
    InitializeLogger();
    const auto logger = spdlog::default_logger();
    EXPECT_EQ(logger->name(), "halvo");
    EXPECT_EQ(logger->level(), spdlog::level::info);
    // Stops the test here if the count is wrong, because the next line indexes the first sink.
    ASSERT_EQ(logger->sinks().size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<spdlog::sinks::stdout_color_sink_mt>(logger->sinks()[0]), nullptr);

    // The system's level numbers are spdlog's own.
    struct Case
    {
        LogLevel level;
        spdlog::level::level_enum expected;
    };
    const Case cases[] = {{LogLevel::Trace, spdlog::level::trace}, {LogLevel::Debug, spdlog::level::debug},
                          {LogLevel::Info, spdlog::level::info},   {LogLevel::Warning, spdlog::level::warn},
                          {LogLevel::Error, spdlog::level::err}};
    for (const Case& c : cases)
    {
        SetLogLevel(c.level);
        EXPECT_EQ(logger->level(), c.expected);
    }
    InitializeLogger(); // a second set-up reuses the logger
    EXPECT_EQ(spdlog::default_logger(), logger);
    spdlog::set_default_logger(previous);
}
