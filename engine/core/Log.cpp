/*
 * Sets up the "halvo" console logger as spdlog's default.
 */
#include "engine/core/Log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace HalvoViewer::Engine::Core
{

void InitializeLogger(LogLevel level)
{
    // Reusing a registered logger allows repeated calls; creating the name twice would throw.
    auto logger = spdlog::get("halvo");
    if (!logger)
        logger = spdlog::stdout_color_mt("halvo");
    logger->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
    spdlog::set_default_logger(logger);
    SetLogLevel(level);
}

void SetLogLevel(LogLevel level)
{
    // The cast needs LogLevel's values to match spdlog's numbering.
    spdlog::set_level(static_cast<spdlog::level::level_enum>(level));
}

} // namespace HalvoViewer::Engine::Core
