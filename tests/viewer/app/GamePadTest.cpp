// Game pads: button states, the entries of the maker's pads (through the simulated pad library,
// loaded by full path on every poll) and of the system pad (a scripted device), and the actions
// both drive.

#include "platform/Platform.h"
#include "platform/SharedLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/viewer/app/InputTestSupport.h"

#include <array>
#include <functional>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

namespace HalvoViewer::Testing
{
namespace
{

using Viewer::ButtonHeld;
using Viewer::ButtonIdle;
using Viewer::ButtonPressed;
using Viewer::ButtonReleased;
using Viewer::MakerPadModel;
using Viewer::UserAdjustment;

// "<model> <18 numbers>": connected, twelve buttons, hat, left X/Y, right X/Y.
std::string ReportLine(const std::string& model, std::array<int, 12> buttons = {}, int hat = 8, int lx = 0,
                       int ly = 0, int rx = 0, int ry = 0)
{
    std::string line = model + " 1";
    for (int b : buttons)
        line += " " + std::to_string(b);
    for (int v : {hat, lx, ly, rx, ry})
        line += " " + std::to_string(v);
    return line + "\n";
}

std::array<int, 12> Button(int number) // 1 to 12
{
    std::array<int, 12> buttons{};
    buttons[static_cast<size_t>(number - 1)] = 1;
    return buttons;
}

TEST(ButtonStateTest, FollowsPressHoldAndRelease)
{
    const struct
    {
        const char* name;
        std::vector<bool> downs;
        std::vector<int32_t> states;
    } cases[] = {
        {"press, hold, release", {true, true, true, false, false}, {1, 2, 2, 3, 0}},
        {"one-poll press", {true, false}, {1, 0}},
        {"pressed again right after a release", {true, true, false, true, false}, {1, 2, 3, 2, 3}},
        {"idle", {false, false}, {0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t state = ButtonIdle;
        for (size_t i = 0; i < c.downs.size(); ++i)
        {
            state = Viewer::NextButtonState(state, c.downs[i]);
            EXPECT_EQ(state, c.states[i]) << "poll " << i;
        }
    }
}

TEST(MakerPadEntriesTest, HatDirectionsAndTheirDiagonals)
{
    // Entries 12 up-ish, 13 down-ish, 14 left-ish, 15 right-ish.
    const std::array<bool, 4> expected[] = {
        {true, false, false, false},  // 0 up
        {true, false, false, true},   // 1 up-right
        {false, false, false, true},  // 2 right
        {false, true, false, true},   // 3 down-right
        {false, true, false, false},  // 4 down
        {false, true, true, false},   // 5 down-left
        {false, false, true, false},  // 6 left
        {true, false, true, false},   // 7 up-left
        {false, false, false, false}, // 8 centred
        {false, false, false, false}, // 9: not a direction
    };
    for (uint8_t hat = 0; hat < std::size(expected); ++hat)
    {
        SCOPED_TRACE(int(hat));
        Viewer::PadReport report;
        report.connected = 1;
        report.hat = hat;
        const auto down = Viewer::MakerPadDownFlags(report);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(down[12 + i], expected[hat][i]) << "entry " << 12 + i;
    }
}

TEST(MakerPadEntriesTest, ButtonsAreDownAtExactlyOneAndSticksPastTheirThreshold)
{
    Viewer::PadReport report;
    report.buttons[0] = 1;
    report.buttons[1] = 2; // not exactly 1
    report.buttons[2] = 255;
    auto down = Viewer::MakerPadDownFlags(report);
    EXPECT_TRUE(down[0]);
    EXPECT_FALSE(down[1]);
    EXPECT_FALSE(down[2]);

    // Pairs of entries: (less than -25, at least 26) for left Y, left X, right Y, right X.
    const struct
    {
        int8_t value;
        bool low;
        bool high;
    } values[] = {{-26, true, false}, {-25, false, false}, {0, false, false}, {25, false, false},
                  {26, false, true},  {-128, true, false}, {127, false, true}};
    int8_t Viewer::PadReport::*axes[] = {&Viewer::PadReport::leftY, &Viewer::PadReport::leftX,
                                         &Viewer::PadReport::rightY, &Viewer::PadReport::rightX};
    for (size_t axis = 0; axis < 4; ++axis)
    {
        for (const auto& v : values)
        {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " value " << int(v.value));
            Viewer::PadReport stick;
            stick.*axes[axis] = v.value;
            down = Viewer::MakerPadDownFlags(stick);
            EXPECT_EQ(down[16 + 2 * axis], v.low);
            EXPECT_EQ(down[17 + 2 * axis], v.high);
        }
    }
}

TEST(GamePadEntriesTest, PointOfViewDiagonalsAndAxisThreshold)
{
    // Entries 13 up-ish, 14 down-ish, 15 left-ish, 16 right-ish.
    const struct
    {
        uint32_t pov;
        std::array<bool, 4> down;
    } hats[] = {
        {0, {true, false, false, false}},
        {4500, {true, false, false, true}},
        {9000, {false, false, false, true}},
        {13500, {false, true, false, true}},
        {18000, {false, true, false, false}},
        {22500, {false, true, true, false}},
        {27000, {false, false, true, false}},
        {31500, {true, false, true, false}},
        {Viewer::kPovCentred, {false, false, false, false}},
    };
    for (const auto& h : hats)
    {
        SCOPED_TRACE(h.pov);
        Viewer::JoystickState state;
        state.pov = h.pov;
        const auto down = Viewer::GamePadDownFlags(state);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(down[13 + i], h.down[i]) << "entry " << 13 + i;
    }

    // Pairs (below -200, above 200) for lY, lX, lRz, lZ.
    int32_t Viewer::JoystickState::*axes[] = {&Viewer::JoystickState::lY, &Viewer::JoystickState::lX,
                                              &Viewer::JoystickState::lRz, &Viewer::JoystickState::lZ};
    const struct
    {
        int32_t value;
        bool low;
        bool high;
    } values[] = {{-201, true, false}, {-200, false, false}, {200, false, false}, {201, false, true}};
    for (size_t axis = 0; axis < 4; ++axis)
    {
        for (const auto& v : values)
        {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " value " << v.value);
            Viewer::JoystickState state;
            state.*axes[axis] = v.value;
            const auto down = Viewer::GamePadDownFlags(state);
            EXPECT_EQ(down[17 + 2 * axis], v.low);
            EXPECT_EQ(down[18 + 2 * axis], v.high);
        }
    }

    // Buttons 0-12 by their high bit; 13 and later are ignored.
    Viewer::JoystickState state;
    state.buttons[12] = 0x80;
    state.buttons[3] = 0x7F;
    state.buttons[13] = 0x80;
    const auto down = Viewer::GamePadDownFlags(state);
    EXPECT_TRUE(down[12]);
    EXPECT_FALSE(down[3]);
    EXPECT_FALSE(down[13]);
}

// One action of the pad table: what the entry must do to a start state.
struct PadActionCase
{
    const char* name;
    int button;                                            // maker pad button 1-12, or 0
    int hat;                                               // maker pad hat
    std::array<int, 4> sticks;                             // LX, LY, RX, RY
    std::function<void(Viewer::JoystickState&)> systemPad; // the same entry on the system pad
    bool held;                                             // acts on its second poll, and again on the third
    std::function<void(UserAdjustment&)> expect;           // one action's effect
};

const std::vector<PadActionCase>& PadActionCases()
{
    static const std::vector<PadActionCase> cases = {
        {"clip mode",
         1,
         8,
         {},
         [](auto& s) { s.buttons[0] = 0x80; },
         false,
         [](UserAdjustment& a) { a.userClipMode = 1 - a.userClipMode; }},
        {"offset z up",
         5,
         8,
         {},
         [](auto& s) { s.buttons[4] = 0x80; },
         true,
         [](UserAdjustment& a) { a.offset.z += 0.01f; }},
        {"offset z down",
         6,
         8,
         {},
         [](auto& s) { s.buttons[5] = 0x80; },
         true,
         [](UserAdjustment& a) { a.offset.z -= 0.01f; }},
        {"rotation z down",
         7,
         8,
         {},
         [](auto& s) { s.buttons[6] = 0x80; },
         true,
         [](UserAdjustment& a) { a.rotation.z -= 1.0f; }},
        {"rotation z up",
         8,
         8,
         {},
         [](auto& s) { s.buttons[7] = 0x80; },
         true,
         [](UserAdjustment& a) { a.rotation.z += 1.0f; }},
        {"reset",
         10,
         8,
         {},
         [](auto& s) { s.buttons[9] = 0x80; },
         false,
         [](UserAdjustment& a)
         {
             a.offset = a.rotation = glm::vec3(0.0f);
             a.scale = glm::vec3(1.0f);
             a.resetPending = true;
         }},
        {"guide",
         12,
         8,
         {},
         [](auto& s) { s.buttons[11] = 0x80; },
         false,
         [](UserAdjustment& a) { a.guideVisible = 1 - a.guideVisible; }},
        {"scale up",
         0,
         0,
         {},
         [](auto& s) { s.pov = 0; },
         true,
         [](UserAdjustment& a) { a.scale += glm::vec3(0.01f); }},
        {"scale down",
         0,
         4,
         {},
         [](auto& s) { s.pov = 18000; },
         true,
         [](UserAdjustment& a) { a.scale -= glm::vec3(0.01f); }},
        {"offset y up",
         0,
         8,
         {0, -60, 0, 0},
         [](auto& s) { s.lY = -1000; },
         true,
         [](UserAdjustment& a) { a.offset.y += 0.01f; }},
        {"offset y down",
         0,
         8,
         {0, 60, 0, 0},
         [](auto& s) { s.lY = 1000; },
         true,
         [](UserAdjustment& a) { a.offset.y -= 0.01f; }},
        {"offset x down",
         0,
         8,
         {-60, 0, 0, 0},
         [](auto& s) { s.lX = -1000; },
         true,
         [](UserAdjustment& a) { a.offset.x -= 0.01f; }},
        {"offset x up",
         0,
         8,
         {60, 0, 0, 0},
         [](auto& s) { s.lX = 1000; },
         true,
         [](UserAdjustment& a) { a.offset.x += 0.01f; }},
        {"rotation x down",
         0,
         8,
         {0, 0, 0, -60},
         [](auto& s) { s.lRz = -1000; },
         true,
         [](UserAdjustment& a) { a.rotation.x -= 1.0f; }},
        {"rotation x up",
         0,
         8,
         {0, 0, 0, 60},
         [](auto& s) { s.lRz = 1000; },
         true,
         [](UserAdjustment& a) { a.rotation.x += 1.0f; }},
        {"rotation y down",
         0,
         8,
         {0, 0, -60, 0},
         [](auto& s) { s.lZ = -1000; },
         true,
         [](UserAdjustment& a) { a.rotation.y -= 1.0f; }},
        {"rotation y up",
         0,
         8,
         {0, 0, 60, 0},
         [](auto& s) { s.lZ = 1000; },
         true,
         [](UserAdjustment& a) { a.rotation.y += 1.0f; }},
        {"button 3 (no action)",
         3,
         8,
         {},
         [](auto& s) { s.buttons[2] = 0x80; },
         false,
         [](UserAdjustment&) {}},
    };
    return cases;
}

// What three polls of a pad held on one entry give: a press acts once, a hold from the second
// poll on.
UserAdjustment ExpectedAfterThreePolls(const PadActionCase& c)
{
    UserAdjustment expected = ActionStart();
    for (int poll = 0; poll < 3; ++poll)
    {
        if (c.held ? poll >= 1 : poll == 0)
            c.expect(expected);
    }
    return expected;
}

using MakerPadTest = InputTest;

TEST_F(MakerPadTest, EachEntryDrivesItsActionOnBothModels)
{
    for (MakerPadModel model : {MakerPadModel::Trivox4, MakerPadModel::Quellix})
    {
        const std::string name = model == MakerPadModel::Trivox4 ? "Trivox4" : "Quellix";
        for (const PadActionCase& c : PadActionCases())
        {
            SCOPED_TRACE(name + " " + c.name);
            Viewer::ResetMakerPadStates();
            Adjustment() = ActionStart();
            ScriptPads(ReportLine(name, c.button ? Button(c.button) : std::array<int, 12>{}, c.hat,
                                  c.sticks[0], c.sticks[1], c.sticks[2], c.sticks[3]));
            for (int poll = 0; poll < 3; ++poll)
            {
                if (model == MakerPadModel::Trivox4)
                    Viewer::PollTrivoxPad(input_);
                else
                    Viewer::PollQuellixPad(input_);
            }
            ExpectAdjustment(Adjustment(), ExpectedAfterThreePolls(c));
        }
    }
}

TEST_F(MakerPadTest, NotConnectedByDefaultAndOnlyTheScriptedModelIsConnected)
{
    EXPECT_FALSE(Viewer::ReadPadReport(MakerPadModel::Trivox4));
    EXPECT_FALSE(Viewer::IsMakerPadConnected());

    ScriptPads(ReportLine("Quellix", Button(2), 1, -3, 4, 5, -6));
    EXPECT_FALSE(Viewer::ReadPadReport(MakerPadModel::Trivox4));
    EXPECT_TRUE(Viewer::ReadPadReport(MakerPadModel::Quellix));
    EXPECT_TRUE(Viewer::IsMakerPadConnected());
    // The report as the library gave it, copied before the library was unloaded.
    const Viewer::PadReport& report = Viewer::GetMakerPadState(MakerPadModel::Quellix).lastReport;
    EXPECT_EQ(report.connected, 1);
    EXPECT_EQ(report.buttons[1], 1);
    EXPECT_EQ(report.hat, 1);
    EXPECT_EQ(report.leftX, -3);
    EXPECT_EQ(report.leftY, 4);
    EXPECT_EQ(report.rightX, 5);
    EXPECT_EQ(report.rightY, -6);
    EXPECT_EQ(Viewer::GetMakerPadState(MakerPadModel::Quellix).states[1], ButtonPressed);
}

TEST_F(MakerPadTest, UnpluggedWhileHeldKeepsTheStateAndActsOnNothing)
{
    ScriptPads(ReportLine("Trivox4", Button(5)));
    Viewer::PollTrivoxPad(input_);
    Viewer::PollTrivoxPad(input_);
    EXPECT_EQ(Viewer::GetMakerPadState(MakerPadModel::Trivox4).states[4], ButtonHeld);
    const float offset = Adjustment().offset.z;

    ScriptPads("Trivox4 0 1 0 0 0 1 0 0 0 0 0 0 0 8 0 0 0 0\n"); // not connected, bytes still set
    Viewer::PollTrivoxPad(input_);
    Viewer::PollTrivoxPad(input_);
    EXPECT_EQ(Viewer::GetMakerPadState(MakerPadModel::Trivox4).states[4], ButtonHeld);
    EXPECT_EQ(Adjustment().offset.z, offset);
    EXPECT_FALSE(Viewer::IsMakerPadConnected());

    // Reconnected with the button up: released.
    ScriptPads(ReportLine("Trivox4"));
    Viewer::PollTrivoxPad(input_);
    EXPECT_EQ(Viewer::GetMakerPadState(MakerPadModel::Trivox4).states[4], ButtonReleased);
    EXPECT_EQ(Adjustment().offset.z, offset);
}

TEST_F(MakerPadTest, AFaultyOrMissingLibraryMeansNotConnected)
{
    ScriptPads(ReportLine("Trivox4", Button(1)));
    ASSERT_TRUE(Viewer::ReadPadReport(MakerPadModel::Trivox4));

    // A null report: not connected, the states as they were.
    ScriptPads("Trivox4 null\n");
    EXPECT_FALSE(Viewer::ReadPadReport(MakerPadModel::Trivox4));
    EXPECT_EQ(Viewer::GetMakerPadState(MakerPadModel::Trivox4).lastReport.connected, 0);
    EXPECT_EQ(Viewer::GetMakerPadState(MakerPadModel::Trivox4).states[0], ButtonPressed);

    // A malformed report line: not connected.
    ScriptPads("Trivox4 1 2 3\n");
    EXPECT_FALSE(Viewer::ReadPadReport(MakerPadModel::Trivox4));

    // No library in the program's folder.
    ScriptPads(ReportLine("Trivox4", Button(1)));
    Viewer::SetPadLibraryFolder(folder_.Path() / "empty");
    EXPECT_FALSE(Viewer::ReadPadReport(MakerPadModel::Trivox4));
    EXPECT_FALSE(Viewer::IsMakerPadConnected());
}

TEST_F(MakerPadTest, TheLibraryIsLoadedFromTheProgramsFolderOnly)
{
    const std::filesystem::path programFolder = Platform::GetExecutablePath().parent_path();
    EXPECT_EQ(Viewer::GetPadLibraryPath(), programFolder / Platform::SharedLibraryFileName("padsvc"));

    // A library in the current folder is not the program's: with none beside the "program", no pad.
    const std::filesystem::path current = folder_.Path() / "current";
    std::filesystem::create_directories(current);
    std::filesystem::copy_file(Viewer::GetPadLibraryPath(),
                               current / Platform::SharedLibraryFileName("padsvc"));
    Viewer::SetPadLibraryFolder(folder_.Path() / "program");
    ScriptPads(ReportLine("Trivox4"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(current);
    const bool connected = Viewer::ReadPadReport(MakerPadModel::Trivox4);
    std::filesystem::current_path(previous);
    EXPECT_FALSE(connected);
}

class SystemPadTest : public InputTest
{
protected:
    ScriptedJoystick* Connect()
    {
        auto device = std::make_unique<ScriptedJoystick>();
        ScriptedJoystick* raw = device.get();
        EXPECT_TRUE(pad_.Initialize(std::move(device)));
        return raw;
    }
};

TEST_F(SystemPadTest, EachEntryDrivesItsAction)
{
    for (const PadActionCase& c : PadActionCases())
    {
        SCOPED_TRACE(c.name);
        Adjustment() = ActionStart();
        ScriptedJoystick* device = Connect();
        ScriptedJoystick::Read read;
        c.systemPad(read.state);
        device->reads.assign(3, read);
        for (int poll = 0; poll < 3; ++poll)
            Viewer::PollDirectInputPad(input_, pad_);
        ExpectAdjustment(Adjustment(), ExpectedAfterThreePolls(c));
        pad_.Release();
    }
}

TEST_F(SystemPadTest, AFailedReadActsOnNothingEvenWhenTheReacquireSucceeds)
{
    ScriptedJoystick* device = Connect();
    ScriptedJoystick::Read guide;
    guide.state.buttons[11] = 0x80;
    ScriptedJoystick::Read failed;
    failed.ok = false;
    failed.state.buttons[11] = 0x80;
    device->reads = {guide, failed, failed};

    Viewer::PollDirectInputPad(input_, pad_);
    EXPECT_EQ(Adjustment().guideVisible, 0);
    // The re-acquire succeeds: the states stay as they were, but the press must not fire again.
    for (int poll = 0; poll < 2; ++poll)
    {
        Viewer::PollDirectInputPad(input_, pad_);
        EXPECT_EQ(Adjustment().guideVisible, 0) << "failed read " << poll;
        EXPECT_TRUE(pad_.IsPressed(11));
    }

    // The re-acquire fails: every state goes back to idle.
    device->acquireSucceeds = false;
    device->reads = {failed};
    Viewer::PollDirectInputPad(input_, pad_);
    EXPECT_FALSE(pad_.IsPressed(11));
    EXPECT_EQ(Adjustment().guideVisible, 0);
}

TEST_F(SystemPadTest, APadThatCannotBeAcquiredStillCountsAsConnected)
{
    LogCapture log;
    auto device = std::make_unique<ScriptedJoystick>();
    device->acquireSucceeds = false;
    ScriptedJoystick* raw = device.get();
    EXPECT_TRUE(pad_.Initialize(std::move(device)));
    EXPECT_TRUE(pad_.IsConnected());
    EXPECT_EQ(raw->acquires, 5);
    EXPECT_EQ(log.Texts(4),
              std::vector<std::string>(5, "StartGamePadControl(): device->Acquire() is failed."));

    pad_.Release();
    EXPECT_FALSE(pad_.IsConnected());
    // A released pad is not polled.
    Viewer::PollDirectInputPad(input_, pad_);
    EXPECT_EQ(Adjustment().guideVisible, 1);
}

TEST_F(SystemPadTest, NoPadOnThisMachine)
{
    // Neither the test machine nor Wine has a game controller.
    LogCapture log;
    Viewer::GamePad pad;
    pad.SetWindow(nullptr);
    EXPECT_FALSE(pad.Initialize());
    EXPECT_FALSE(pad.IsConnected());
    EXPECT_TRUE(log.Contains(2, "CreateGamePadDevice(): Device not detected."));
    Viewer::PollDirectInputPad(input_, pad);
    EXPECT_EQ(Adjustment().guideVisible, 1);
}

} // namespace
} // namespace HalvoViewer::Testing
