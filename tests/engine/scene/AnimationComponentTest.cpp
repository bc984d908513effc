/*
 * Checks how an animation component turns clock time into clip time, and what it shows for
 * looping, single frames, missing clips and extreme values. The tests own the clock: Frame() moves
 * a counter, the context measures the delta, and the scene update passes it on to the component.
 * The clip writes its own time into a box's x position, so the applied time can be compared with
 * the component's reported time. Two tables check the wrapping and double-to-tick conversions
 * directly.
 */
#include "engine/core/Context.h"
#include "engine/scene/AnimationClip.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/AnimationTime.h"
#include "engine/scene/Scene.h"

#include <gtest/gtest.h>

#include <limits>

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Scene;

namespace
{

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A scene whose root plays a clip that writes the played tick count into box.T.x, so the
// applied time can be read back from the object.
class AnimationComponentTest : public testing::Test
{
protected:
    AnimationComponentTest()
        : context_([this] { return HalvoViewer::Platform::PerformanceCounterReading{counter_, 10'000'000}; }),
          scene_("player")
    {
        box_ = scene_.GetRoot()->AddChild("box");
        auto component = std::make_shared<AnimationComponent>("");
        player_ = component.get();
        // The component is attached before any test calls SetClip(), since that call resolves the
        // path "box" from the owning object. player_ stays usable while the root holds the
        // component.
        scene_.GetRoot()->AddComponent(component);
    }

    // Every key's value equals its time, so the curve is the identity over the full 64-bit range.
    // The keys at 0 and 1,000,000 keep the times the tests read in a short span, where floats hold
    // whole ticks exactly. `start + length` must fit in 64 bits.
    std::shared_ptr<AnimationClip> MakeClip(int64_t start, int64_t length)
    {
        auto curve = std::make_shared<FloatFCurve>();
        curve->AddKey({kMin, static_cast<float>(kMin)});
        curve->AddKey({0, 0.0f});
        curve->AddKey({1'000'000, 1'000'000.0f});
        curve->AddKey({kMax, static_cast<float>(kMax)});
        auto clip = scene_.CreateAnimationClip();
        clip->SetStartTime(start);
        clip->SetLength(length);
        clip->SetEndTime(start + length);
        clip->AddCurve("box", ".T.x", curve);
        return clip;
    }

    // One frame of `seconds`, measured by the context's clock, then the scene update.
    void Frame(double seconds)
    {
        counter_ += static_cast<int64_t>(seconds * 10'000'000);
        // The context goes first, so that the scene sees this frame's delta and not the previous
        // one.
        context_.Update();
        scene_.Update(&context_);
    }

    float Shown() const { return box_->GetTranslation().x; }

    // Declared before context_, so it is already initialised if the context reads the clock while
    // being built.
    int64_t counter_ = 0;
    Core::Context context_;
    Scene::Scene scene_;
    SceneObject* box_;
    AnimationComponent* player_;
};

} // namespace

TEST_F(AnimationComponentTest, PlayShowsTheStartThenAdvancesByRoundedDeltas)
{
    player_->SetClip(MakeClip(0, 12000));
    EXPECT_EQ(player_->GetTime(), 0);
    player_->Play();

    // Moves the box off zero, so that the 0 expected below can only come from the clip being
    // applied.
    box_->SetTranslation({-1, 0, 0});
    Frame(1.0 / 60);
    EXPECT_EQ(player_->GetTime(), 0); // the first update shows the start without advancing
    EXPECT_EQ(Shown(), 0.0f);

    // The counter moves by 166,666, which at 12,000 ticks per second is 199.9992 ticks and rounds
    // to 200.
    Frame(1.0 / 60);
    EXPECT_EQ(player_->GetTime(), 200);
    EXPECT_EQ(Shown(), 200.0f);

    Frame(0.00004); // 0.48 ticks rounds down to nothing
    EXPECT_EQ(player_->GetTime(), 200);
    Frame(0.00005); // 0.6 ticks rounds up
    EXPECT_EQ(player_->GetTime(), 201);
}

TEST_F(AnimationComponentTest, LoopingWrapsIntoTheClipRange)
{
    player_->SetClip(MakeClip(0, 12000));
    player_->Play();
    player_->SetTime(11900);
    // Uses up the first update after Play(), which does not advance. The next one reaches 11900 +
    // 200 = 12100, and 12100 - 12000 = 100.
    Frame(0);
    EXPECT_EQ(player_->GetTime(), 11900);
    Frame(1.0 / 60);
    EXPECT_EQ(player_->GetTime(), 100);
    EXPECT_EQ(Shown(), 100.0f);
}

// The result is start plus the non-negative remainder of (time - start) by length. For 50 in
// 100+1000 the offset -50 becomes 950, giving 1050. A zero or negative length gives 0 and divides
// nothing. The rows at the 64-bit limits need an offset wider than 64 bits.
TEST_F(AnimationComponentTest, WrapTimeTable)
{
    struct Case
    {
        int64_t time;
        int64_t start;
        int64_t length;
        int64_t expected;
    };
    const Case cases[] = {
        {-300, 0, 1000, 700},
        {999, 0, 1000, 999},
        {1000, 0, 1000, 0},
        {2500, 0, 1000, 500},
        {50, 100, 1000, 1050},
        {1234, 0, 0, 0},
        {kMin, 0, 1000, 192},          // -9223372036854775808 mod 1000 = -808
        {kMax, kMax - 5, 10, kMax},    // start + length passes the 64-bit range
        {kMin, kMax - 5, 10, kMax - 5}, // the offset is -2^64 + 6, a multiple of 10
        {kMin, 0, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.time << " in " << c.start << "+" << c.length);
        EXPECT_EQ(AnimationComponent::WrapTime(c.time, c.start, c.length), c.expected);
    }
}

TEST_F(AnimationComponentTest, SetFrameShowsExactlyThatTimeOnceAndStops)
{
    player_->SetClip(MakeClip(0, 1000));
    player_->SetTime(-300);
    // Asks for a single frame: the next update wraps -300 to 700, applies it and stops the player.
    player_->SetFrameMode();
    Frame(0.5);
    EXPECT_EQ(player_->GetTime(), 700);
    EXPECT_EQ(Shown(), 700.0f);
    EXPECT_EQ(player_->GetState(), AnimationComponent::kStopped);

    Frame(0.5); // stopped: nothing moves
    EXPECT_EQ(player_->GetTime(), 700);

    player_->Play(); // continues from the shown frame; the flag was cleared when it was shown
    Frame(1.0 / 60);
    EXPECT_EQ(player_->GetTime(), 900);
}

// With no clip, playing simply idles and stays in the playing state, while a requested frame still
// ends in the stopped state.
TEST_F(AnimationComponentTest, WithoutAClipOnlyTheFrameModeFallsBack)
{
    player_->Play();
    Frame(0.1);
    EXPECT_EQ(player_->GetState(), AnimationComponent::kPlaying);
    player_->SetFrameMode();
    Frame(0.1);
    EXPECT_EQ(player_->GetState(), AnimationComponent::kStopped);
    EXPECT_EQ(player_->GetTime(), 0);
}

TEST_F(AnimationComponentTest, EmptyClipDropsBindingsAndRewinds)
{
    player_->SetClip(MakeClip(500, 1000));
    EXPECT_EQ(player_->GetTime(), 500);
    player_->Play();
    Frame(0);
    player_->SetClip(nullptr);
    // SetClip() moves the time to the new clip's start, 500 above, or to 0 when there is no clip.
    // The playing state is kept, so a later clip would run without another Play().
    EXPECT_EQ(player_->GetTime(), 0);
    EXPECT_EQ(player_->GetBindings(), nullptr);
    EXPECT_EQ(player_->GetState(), AnimationComponent::kPlaying);
    box_->SetTranslation({-1, 0, 0});
    Frame(0.1);
    // The update ran while playing, yet the box keeps its marker position, so the old bindings are
    // really gone.
    EXPECT_EQ(Shown(), -1.0f);
}

TEST_F(AnimationComponentTest, ZeroLengthClipPinsTheTimeAtZero)
{
    player_->SetClip(MakeClip(300, 0));
    player_->Play();
    Frame(0);
    // The time is 0 and not the clip's start of 300, as WrapTime() returns 0 for an empty range.
    EXPECT_EQ(player_->GetTime(), 0);
    Frame(1);
    EXPECT_EQ(player_->GetTime(), 0);
    EXPECT_EQ(Shown(), 0.0f);
}

TEST_F(AnimationComponentTest, ClipOnADetachedComponentBindsNothing)
{
    AnimationComponent detached("");
    detached.SetClip(MakeClip(0, 1000));
    // Unlike a null clip, a clip without an owning object gives a binding set that exists but is
    // empty.
    ASSERT_NE(detached.GetBindings(), nullptr);
    EXPECT_TRUE(detached.GetBindings()->GetBindings().empty());
    detached.Play();
    detached.Update(&context_, nullptr);
    EXPECT_EQ(detached.GetTime(), 0);
}

TEST_F(AnimationComponentTest, AbsurdDeltasSaturateInsteadOfOverflowing)
{
    player_->SetClip(MakeClip(0, kMax));
    player_->Play();
    Frame(0);
    // The counter is set outright, not moved by seconds, so the two update calls of Frame() are
    // repeated here.
    counter_ = kMax / 2; // a clock jump of some 29 years at 10 MHz
    context_.Update();
    scene_.Update(&context_);
    EXPECT_GE(player_->GetTime(), 0);
    // Only the clip's half-open range from 0 to kMax is checked, not an exact tick.
    EXPECT_LT(player_->GetTime(), kMax);
}

// Fractions are cut towards zero, NaN becomes 0, and values beyond the 64-bit range stop at its
// ends. A plain cast of these last two kinds is undefined in C++. 2^63 is the tight case: kMax
// itself has no exact double and rounds up to it, while -2^63 is exactly kMin.
TEST(AnimationTimeTest, TicksFromDoubleIsDefinedEverywhere)
{
    struct Case
    {
        double ticks;
        int64_t expected;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {200.5, 200},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, kMax},
        {-1e300, kMin},
        {std::numeric_limits<double>::infinity(), kMax},
        {9223372036854775808.0, kMax},
        {-9223372036854775808.0, kMin},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(TicksFromDouble(c.ticks), c.expected);
    }
}
