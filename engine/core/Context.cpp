/*
 * Keeps a program's shared subsystems and measures frame time. Each clock step converts a raw
 * counter reading to nanoseconds and subtracts the previous one, which construction and ResetTimer
 * also set.
 */
#include "engine/core/Context.h"

#include <limits>

namespace HalvoViewer::Engine::Core
{

__extension__ using Int128 = __int128;

HALVO_DEFINE_TYPE(Subsystem, "Subsystem", Object)

Context::Context() : Context(&Platform::ReadPerformanceCounter)
{
}

// The counter is read at once, so an empty function throws here.
Context::Context(CounterSource counter) : counter_(std::move(counter))
{
    lastTime_ = Now();
}

void Context::AddSubsystem(std::shared_ptr<Subsystem> subsystem)
{
    subsystems_.push_back(std::move(subsystem));
}

Subsystem* Context::GetSubsystem(const TypeRecord* record) const
{
    for (const auto& subsystem : subsystems_)
    {
        if (subsystem != nullptr && subsystem->IsA(record))
            return subsystem.get();
    }
    return nullptr;
}

double Context::Update()
{
    const int64_t now = Now();
    // Widening first keeps the difference of two extreme readings from overflowing.
    deltaTime_ = static_cast<double>(static_cast<Int128>(now) - lastTime_) / 1e9;
    lastTime_ = now;
    return deltaTime_;
}

void Context::ResetTimer()
{
    lastTime_ = Now();
    deltaTime_ = 0.0;
}

int64_t Context::CounterToNanoseconds(int64_t count, int64_t frequency)
{
    // An unusable frequency gives time 0 instead of a division by zero.
    if (frequency <= 0)
        return 0;
    Int128 total;
    if (frequency == 10'000'000)
    {
        total = static_cast<Int128>(count) * 100;
    }
    else
    {
        // Whole seconds and remainder are scaled apart: count 7 at frequency 3 gives 2000000000 +
        // 333333333.
        const Int128 whole = static_cast<Int128>(count / frequency) * 1'000'000'000;
        total = whole + static_cast<Int128>(count % frequency) * 1'000'000'000 / frequency;
    }
    if (total > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (total < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(total);
}

int64_t Context::Now() const
{
    const Platform::PerformanceCounterReading reading = counter_();
    return CounterToNanoseconds(reading.count, reading.frequency);
}

} // namespace HalvoViewer::Engine::Core
