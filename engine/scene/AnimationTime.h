#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace HalvoViewer::Engine::Scene
{

// Animation time is counted in signed 64-bit ticks of 1/12000 second.
inline constexpr int64_t kTicksPerSecond = 12000;

// A tick count computed in double precision, truncated toward zero. Values beyond the
// 64-bit range saturate and NaN gives 0, where a plain conversion would be undefined.
inline int64_t TicksFromDouble(double ticks)
{
    constexpr double kLimit = 9223372036854775808.0; // 2^63, exactly representable
    if (std::isnan(ticks))
        return 0;
    if (ticks >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (ticks <= -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ticks);
}

} // namespace HalvoViewer::Engine::Scene
