#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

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

// A counter that the test moves by hand.
struct ManualCounter
{
    int64_t count = 0;
    int64_t frequency = 10'000'000;

    Context::CounterSource Source()
    {
        return [this] { return PerformanceCounterReading{count, frequency}; };
    }
};

} // namespace

TEST(ContextTest, SubsystemsAreFoundByRecordInTheOrderAdded)
{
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
        {"record nobody answers", Object::StaticType()->GetParent(), nullptr},
        {"Subsystem gives the earliest", Subsystem::StaticType(), resources.get()},
        {"Object gives the earliest", Object::StaticType(), resources.get()},
        {"own class", ResourceManager::StaticType(), resources.get()},
        {"two of a class: the first", FakeService::StaticType(), first.get()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(context.GetSubsystem(c.record), c.expected);
    }
    EXPECT_EQ(Cast<ResourceManager>(context.GetSubsystem(ResourceManager::StaticType())), resources.get());
}

TEST(ContextTest, FrameClockMeasuresBetweenUpdates)
{
    ManualCounter counter;
    counter.count = 5'000'000;
    Context context(counter.Source());
    EXPECT_EQ(context.GetDeltaTime(), 0.0);

    counter.count += 1'000'000;
    EXPECT_EQ(context.Update(), 0.1);
    EXPECT_EQ(context.GetDeltaTime(), 0.1);

    counter.count += 250'000;
    context.ResetTimer();
    EXPECT_EQ(context.GetDeltaTime(), 0.0);
    EXPECT_EQ(context.Update(), 0.0);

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

TEST(ContextTest, GraphicsApiDefaultsToDirect3D)
{
    Context context;
    EXPECT_EQ(context.GetGraphicsAPI(), 0);
    context.SetGraphicsAPI(1);
    EXPECT_EQ(context.GetGraphicsAPI(), 1);
}

TEST(ContextTest, RealClockAdvances)
{
    Context context;
    const double delta = context.Update();
    EXPECT_GE(delta, 0.0);
    EXPECT_LT(delta, 10.0);
}
