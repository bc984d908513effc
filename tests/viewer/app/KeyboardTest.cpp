// The keyboard: each key's action on the adjustment values, the conditions some keys have, and
// the "pressed since the last poll" rule of the GLFW window's key events.

#include "tests/viewer/app/InputTestSupport.h"

#include <GLFW/glfw3.h>
#include <functional>
#include <glm/vec3.hpp>
#include <string>

namespace HalvoViewer::Testing
{
namespace
{

using Viewer::UserAdjustment;

struct KeyCase
{
    const char* name;
    int32_t key;
    std::function<void(UserAdjustment&)> expect; // applied to a start state: what the key must give
};

using KeyboardTest = InputTest;

TEST_F(KeyboardTest, EachKeyActsOnItsValue)
{
    const KeyCase cases[] = {
        {"Space", ' ', [](UserAdjustment& a) { a.guideVisible = 0; }},
        {"D", 'D', [](UserAdjustment& a) { a.offset.x += 0.01f; }},
        {"A", 'A', [](UserAdjustment& a) { a.offset.x -= 0.01f; }},
        {"E", 'E', [](UserAdjustment& a) { a.offset.y += 0.01f; }},
        {"Q", 'Q', [](UserAdjustment& a) { a.offset.y -= 0.01f; }},
        {"S", 'S', [](UserAdjustment& a) { a.offset.z += 0.01f; }},
        {"W", 'W', [](UserAdjustment& a) { a.offset.z -= 0.01f; }},
        {"I", 'I', [](UserAdjustment& a) { a.rotation.x += 1.0f; }},
        {"K", 'K', [](UserAdjustment& a) { a.rotation.x -= 1.0f; }},
        {"L", 'L', [](UserAdjustment& a) { a.rotation.y += 1.0f; }},
        {"J", 'J', [](UserAdjustment& a) { a.rotation.y -= 1.0f; }},
        {"U", 'U', [](UserAdjustment& a) { a.rotation.z += 1.0f; }},
        {"O", 'O', [](UserAdjustment& a) { a.rotation.z -= 1.0f; }},
        {"N", 'N', [](UserAdjustment& a) { a.scale += glm::vec3(0.01f); }},
        {"V", 'V', [](UserAdjustment& a) { a.scale -= glm::vec3(0.01f); }},
        {"R", 'R',
         [](UserAdjustment& a)
         {
             a.offset = a.rotation = glm::vec3(0.0f);
             a.scale = glm::vec3(1.0f);
             a.resetPending = true;
         }},
        {"C", 'C', [](UserAdjustment& a) { a.userClipMode = 1; }},
        {"X (no action)", 'X', [](UserAdjustment&) {}},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const UserAdjustment start = ActionStart();
        Adjustment() = start;
        UserAdjustment expected = start;
        c.expect(expected);

        keys_.pressed = {c.key};
        Viewer::PollKeyboard(input_);
        ExpectAdjustment(Adjustment(), expected);
    }
}

TEST_F(KeyboardTest, KeysActInTableOrderOncePerPoll)
{
    // R comes after D in the table: D's move is undone by the reset of the same poll.
    keys_.pressed = {'R', 'D'};
    Viewer::PollKeyboard(input_);
    EXPECT_EQ(Adjustment().offset.x, 0.0f);
    EXPECT_TRUE(Adjustment().resetPending);

    // Space toggles back and forth over polls.
    for (int32_t expected : {0, 1, 0})
    {
        keys_.pressed = {' '};
        Viewer::PollKeyboard(input_);
        EXPECT_EQ(Adjustment().guideVisible, expected);
    }
}

TEST_F(KeyboardTest, NothingWhileAnotherWindowIsActive)
{
    keys_.active = false;
    keys_.pressed = {'D', ' ', 'N'};
    Viewer::PollKeyboard(input_);
    ExpectAdjustment(Adjustment(), UserAdjustment{});
}

TEST_F(KeyboardTest, ScaleKeysStopAtTheirLimits)
{
    // V keeps a component that would reach 0 or below, and lowers the others.
    Adjustment().scale = glm::vec3(0.01f, 0.005f, 0.5f);
    keys_.pressed = {'V'};
    Viewer::PollKeyboard(input_);
    EXPECT_EQ(Adjustment().scale, glm::vec3(0.01f, 0.005f, 0.5f - 0.01f));

    // N and V do nothing while real scale is on.
    viewer_.SetRealScale(true);
    for (int32_t key : {'N', 'V'})
    {
        keys_.pressed = {key};
        Viewer::PollKeyboard(input_);
        EXPECT_EQ(Adjustment().scale, glm::vec3(0.01f, 0.005f, 0.49f));
    }
}

TEST_F(KeyboardTest, ClipKeySwitchesOnlyASwitchableMode)
{
    const struct
    {
        int32_t before;
        int32_t after;
    } cases[] = {{0, 1}, {1, 0}, {2, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.before);
        Adjustment().userClipMode = c.before;
        keys_.pressed = {'C'};
        Viewer::PollKeyboard(input_);
        EXPECT_EQ(Adjustment().userClipMode, c.after);
    }
}

TEST_F(KeyboardTest, RealScaleKeyNeedsTheZBrushHostAndAnEnabledRealScale)
{
    const struct
    {
        int32_t dccKind;
        bool enabled;
        bool flips;
    } cases[] = {{4, true, true}, {4, false, false}, {0, true, false}, {1, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.dccKind << " enabled " << c.enabled);
        Adjustment() = UserAdjustment{};
        Adjustment().dccKind = c.dccKind;
        Adjustment().offset.x = 0.3f;
        viewer_.SetRealScaleEnabled(c.enabled);
        viewer_.SetRealScale(false);
        keys_.pressed = {'T'};
        Viewer::PollKeyboard(input_);
        EXPECT_EQ(viewer_.IsRealScale(), c.flips);
        // A flip also resets the adjustments.
        EXPECT_EQ(Adjustment().offset.x, c.flips ? 0.0f : 0.3f);
        EXPECT_EQ(Adjustment().resetPending, c.flips);
    }
}

// The GLFW window's key source counts key events between polls; the window's callbacks call
// OnKey and OnFocus exactly as the test does.
class GlfwKeysTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        Viewer::SetKeySource(&source_);
        source_.OnFocus(true);
    }
    float Poll()
    {
        const float before = Adjustment().offset.x;
        Viewer::PollKeyboard(input_);
        return Adjustment().offset.x - before;
    }

    Viewer::GlfwKeySource source_;
};

TEST_F(GlfwKeysTest, APressCountsOncePerPollWhileTheKeyIsDown)
{
    source_.OnKey('D', GLFW_PRESS);
    EXPECT_FLOAT_EQ(Poll(), 0.01f);
    // Held without repeats: not pressed again since the last poll.
    EXPECT_FLOAT_EQ(Poll(), 0.0f);
    // The key repeating while held counts as a new press.
    source_.OnKey('D', GLFW_REPEAT);
    EXPECT_FLOAT_EQ(Poll(), 0.01f);
    // Released and pressed again.
    source_.OnKey('D', GLFW_RELEASE);
    EXPECT_FLOAT_EQ(Poll(), 0.0f);
    source_.OnKey('D', GLFW_PRESS);
    EXPECT_FLOAT_EQ(Poll(), 0.01f);
    // A tap that is over before the poll is not down any more when asked.
    source_.OnKey('D', GLFW_RELEASE);
    source_.OnKey('D', GLFW_PRESS);
    source_.OnKey('D', GLFW_RELEASE);
    EXPECT_FLOAT_EQ(Poll(), 0.0f);
}

TEST_F(GlfwKeysTest, KeysOfAnotherWindowAreIgnoredAlsoWhenStillDownOnReturn)
{
    source_.OnFocus(false);
    source_.OnKey('D', GLFW_PRESS);
    EXPECT_FLOAT_EQ(Poll(), 0.0f);
    // Still held when the viewer's window becomes active again.
    source_.OnFocus(true);
    EXPECT_FLOAT_EQ(Poll(), 0.0f);
    // Pressed and then the window lost: gone with the focus.
    source_.OnKey('D', GLFW_PRESS);
    source_.OnFocus(false);
    source_.OnFocus(true);
    EXPECT_FLOAT_EQ(Poll(), 0.0f);
}

TEST_F(GlfwKeysTest, KeysOutsideTheTableAndUnknownKeysDoNothing)
{
    source_.OnKey(GLFW_KEY_UNKNOWN, GLFW_PRESS);
    source_.OnKey(GLFW_KEY_LAST, GLFW_PRESS);
    source_.OnKey('Z', GLFW_PRESS);
    Viewer::PollKeyboard(input_);
    ExpectAdjustment(Adjustment(), UserAdjustment{});
}

} // namespace
} // namespace HalvoViewer::Testing
