/*
 * Checks Context through its public calls: finding subsystems by type record, measuring frame
 * time, converting counter readings and keeping the graphics API number. Most clock tests pass in
 * a counter that is moved by hand, so the expected times follow from tick counts; the last one
 * uses the platform counter and can only check bounds. In both, Update closes an interval and
 * ResetTimer starts a new one, so each expectation depends on the calls made before it.
 */
#include "engine/core/Context.h"

#include "engine/core/BinaryFile.h"
#include "engine/core/ResourceManager.h"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>

using namespace HalvoViewer::Engine::Core;
using HalvoViewer::Platform::PerformanceCounterReading;

namespace
{

class FakeService : public Subsystem
{
    HALVO_TYPE()

public:
    using Subsystem::Subsystem;
};

HALVO_DEFINE_TYPE(FakeService, "FakeService", Subsystem)

// A subclass of an added class, itself never added.
class NarrowerService : public FakeService
{
    HALVO_TYPE()

public:
    using FakeService::FakeService;
};

HALVO_DEFINE_TYPE(NarrowerService, "NarrowerService", FakeService)

// Carries the name of an added class's record, but records are told apart by address.
class Namesake : public Subsystem
{
    HALVO_TYPE()

public:
    using Subsystem::Subsystem;
};

HALVO_DEFINE_TYPE(Namesake, "FakeService", Subsystem)

// A counter that the test moves by hand.
struct ManualCounter
{
    // Ticks since an arbitrary start. At the default frequency one tick is 100 ns, so adding
    // 1'000'000 moves time on by 0.1 s.
    int64_t count = 0;
    int64_t frequency = 10'000'000;

    Context::CounterSource Source()
    {
        // The lambda holds the address of this object, not a copy of its fields, so later changes
        // to count reach the Context. The counter must therefore outlive the Context and stay
        // where it is.
        return [this] { return PerformanceCounterReading{count, frequency}; };
    }
};

} // namespace

TEST(ContextTest, SubsystemsAreFoundByRecordInTheOrderAdded)
{
    // The resource manager goes in first because the lookups for Subsystem and Object below match
    // all three entries and must give the earliest. The local pointers keep the objects alive for
    // the comparisons.
    Context context;
    auto resources = std::make_shared<ResourceManager>();
    auto first = std::make_shared<FakeService>("first");
    auto second = std::make_shared<FakeService>("second");
    context.AddSubsystem(resources);
    context.AddSubsystem(first);
    context.AddSubsystem(second);

    struct Case
    {
        const char* name;
        const TypeRecord* record;
        Subsystem* expected;
    };
    const Case cases[] = {
        {"null record", nullptr, nullptr},
        {"record of a class no subsystem belongs to", BinaryFile::StaticType(), nullptr},
        {"subclass of an added class", NarrowerService::StaticType(), nullptr},
        {"record named like an added class", Namesake::StaticType(), nullptr},
        {"Subsystem gives the earliest", Subsystem::StaticType(), resources.get()},
        {"Object gives the earliest", Object::StaticType(), resources.get()},
        {"own class", ResourceManager::StaticType(), resources.get()},
        {"two of a class: the first", FakeService::StaticType(), first.get()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Compares addresses, so the second FakeService would not pass for the first although both
        // have the same class.
        EXPECT_EQ(context.GetSubsystem(c.record), c.expected);
    }
    EXPECT_EQ(Cast<ResourceManager>(context.GetSubsystem(ResourceManager::StaticType())), resources.get());
}

TEST(ContextTest, FrameClockMeasuresBetweenUpdates)
{
    ManualCounter counter;
    // The counter starts away from zero so that the reading taken at construction matters.
    // Measured from zero, the first Update would give 0.6 s instead of 0.1 s.
    counter.count = 5'000'000;
    Context context(counter.Source());
    EXPECT_EQ(context.GetDeltaTime(), 0.0);

    counter.count += 1'000'000;
    EXPECT_EQ(context.Update(), 0.1);
    EXPECT_EQ(context.GetDeltaTime(), 0.1);

    // These 25 ms pass before the reset and must be dropped. The Update that follows with an
    // unmoved counter gives 0, which shows that the reset takes a new reading and does not merely
    // clear the stored delta.
    counter.count += 250'000;
    context.ResetTimer();
    EXPECT_EQ(context.GetDeltaTime(), 0.0);
    EXPECT_EQ(context.Update(), 0.0);

    // 20'000 ticks at 10 MHz are 2 ms, counted from the last Update and free of the 25 ms dropped
    // above.
    counter.count += 20'000;
    EXPECT_DOUBLE_EQ(context.Update(), 0.002);
}

TEST(ContextTest, CounterReadingsBecomeNanoseconds)
{
    struct Case
    {
        int64_t count;
        int64_t frequency;
        int64_t expected;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Fractions of a nanosecond are cut off, not rounded: 5 ticks at 3 Hz are 1'666'666'666.67 ns
    // and give ...666. Results too large for 64 bits stop at kMax, and a frequency of zero gives 0
    // instead of a division by zero.
    const Case cases[] = {
        {1'000'000, 10'000'000, 100'000'000},
        {3, 3, 1'000'000'000},
        {5, 3, 1'666'666'666},
        {123'456'789, 1'000'000'000, 123'456'789},
        // A remainder times 1e9 overflows 64 bits with an 18 GHz counter; the result must not.
        {17'999'999'999, 18'000'000'000, 999'999'999},
        {kMax, 1, kMax},
        {kMax / 2, 10'000'000, kMax}, // saturates rather than overflowing
        {42, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " @ " << c.frequency);
        EXPECT_EQ(Context::CounterToNanoseconds(c.count, c.frequency), c.expected);
    }
}

TEST(ContextTest, GraphicsApiStartsAsDirect3DAndKeepsWhatWasSetThroughClockSteps)
{
    ManualCounter counter;
    Context plain;
    Context counted(counter.Source());
    for (Context* context : {&plain, &counted})
    {
        SCOPED_TRACE(context == &plain ? "platform clock" : "own counter");
        EXPECT_EQ(context->GetGraphicsAPI(), 0);
        // Any integer is kept as it is: the camera treats every value but 1 as Direct3D 11.
        for (int32_t api : {1, 7, -1, 0, 1})
        {
            context->SetGraphicsAPI(api);
            // Moves time only for the context built on this counter; the plain one reads the
            // platform clock. Neither clock step may disturb the stored number.
            counter.count += 1'000;
            context->Update();
            context->ResetTimer();
            EXPECT_EQ(context->GetGraphicsAPI(), api);
        }
    }
}

TEST(ContextTest, PlatformClockMeasuresInSeconds)
{
    // The counter read around each step bounds what the Context may report; the sleep gives
    // the least. A Context without a clock reading at construction, in the wrong unit or on
    // another clock falls outside.
    using HalvoViewer::Platform::ReadPerformanceCounter;
    auto seconds = [](const PerformanceCounterReading& from, const PerformanceCounterReading& to)
    { return static_cast<double>(to.count - from.count) / static_cast<double>(to.frequency); };
    constexpr double kSleep = 0.02;

    const PerformanceCounterReading beforeConstruction = ReadPerformanceCounter();
    Context context;
    const PerformanceCounterReading afterConstruction = ReadPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSleep));
    const PerformanceCounterReading beforeUpdate = ReadPerformanceCounter();
    const double delta = context.Update();
    const PerformanceCounterReading afterUpdate = ReadPerformanceCounter();
    // The Context took its first reading no later than afterConstruction and its second no earlier
    // than beforeUpdate, so the delta must cover at least that inner span. The outer pair of
    // readings gives the upper limit in the same way.
    EXPECT_GE(delta, seconds(afterConstruction, beforeUpdate));
    EXPECT_GE(delta, kSleep);
    EXPECT_LE(delta, seconds(beforeConstruction, afterUpdate));
    EXPECT_EQ(context.GetDeltaTime(), delta);

    std::this_thread::sleep_for(std::chrono::duration<double>(kSleep));
    // Read after the second sleep, so a reset that kept the old starting point would report at
    // least kSleep and break the upper bound below.
    const PerformanceCounterReading beforeReset = ReadPerformanceCounter();
    context.ResetTimer();
    const double afterReset = context.Update();
    const PerformanceCounterReading end = ReadPerformanceCounter();
    EXPECT_GE(afterReset, 0.0);
    EXPECT_LE(afterReset, seconds(beforeReset, end));
}
