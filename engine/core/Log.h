#pragma once

// The process-wide logger. Engine code writes through spdlog's default logger with "{}"
// placeholders (spdlog::info, spdlog::warn, spdlog::error ...); this header only sets it up.

#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Core
{

// The system's level numbers, identical to spdlog's: 0 trace, 1 debug, 2 info, 3 warning, 4 error.
enum class LogLevel : int
{
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
};

// Makes the default logger write coloured lines to standard output at the given level.
void InitializeLogger(LogLevel level = LogLevel::Info);

void SetLogLevel(LogLevel level);

} // namespace HalvoViewer::Engine::Core
