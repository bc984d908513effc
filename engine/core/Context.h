#pragma once

#include "engine/core/Subsystem.h"
#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace HalvoViewer::Engine::Core
{

class TypeRecord;

// What a program hands to everything that needs a shared service: its subsystems,
// the frame clock and the graphics API in use (0 Direct3D 11, 1 OpenGL).
class Context
{
public:
    using CounterSource = std::function<Platform::PerformanceCounterReading()>;

    Context();
    // Tests drive the frame clock through their own counter.
    explicit Context(CounterSource counter);

    void AddSubsystem(std::shared_ptr<Subsystem> subsystem);
    // The first subsystem, in the order added, that IsA the record; null when none does.
    Subsystem* GetSubsystem(const TypeRecord* record) const;

    // One clock step: the seconds since the previous step, also kept as the delta time.
    double Update();
    double GetDeltaTime() const { return deltaTime_; }
    void ResetTimer();

    int32_t GetGraphicsAPI() const { return graphicsAPI_; }
    void SetGraphicsAPI(int32_t api) { graphicsAPI_ = api; }

    // Nanoseconds of a counter reading, exact for a 10 MHz counter and free of overflow
    // in the intermediate product.
    static int64_t CounterToNanoseconds(int64_t count, int64_t frequency);

private:
    int64_t Now() const;

    std::vector<std::shared_ptr<Subsystem>> subsystems_;
    CounterSource counter_;
    int64_t lastTime_ = 0;
    double deltaTime_ = 0.0;
    int32_t graphicsAPI_ = 0;
};

} // namespace HalvoViewer::Engine::Core
