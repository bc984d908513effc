#pragma once

// What the input tests share: a key source the test presses keys on, a scripted system pad, the
// simulated pad library's reports file, and a fixture that puts the process-wide input state back
// to its start.

#include "engine/core/Context.h"
#include "tests/importer/FbxTestSupport.h" // TempFolder
#include "viewer/Viewer.h"
#include "viewer/app/GamePad.h"
#include "viewer/app/Keyboard.h"
#include "viewer/app/UserAdjustment.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace HalvoViewer::Testing
{

// Keys the test has pressed since the last poll; each is reported once.
class ScriptedKeys : public Viewer::KeySource
{
public:
    bool IsViewerWindowActive() override { return active; }
    bool WasPressed(int32_t key) override { return pressed.erase(key) > 0; }

    bool active = true;
    std::set<int32_t> pressed;
};

// A system pad whose reads follow a script; an empty script reads a centred, idle pad.
class ScriptedJoystick : public Viewer::JoystickDevice
{
public:
    struct Read
    {
        bool ok = true;
        Viewer::JoystickState state;
    };

    bool Acquire() override
    {
        ++acquires;
        return acquireSucceeds;
    }
    void Unacquire() override {}
    bool NeedsPolling() override { return false; }
    bool Poll() override { return true; }
    bool ReadState(Viewer::JoystickState& state) override
    {
        if (reads.empty())
        {
            state = {};
            return true;
        }
        const Read read = reads.front();
        reads.pop_front();
        state = read.state;
        return read.ok;
    }

    bool acquireSucceeds = true;
    int acquires = 0;
    std::deque<Read> reads;
};

inline constexpr const char* kPadReportsVariable = "HALVO_PADSVC_REPORTS";

inline void SetVariable(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void ClearVariable(const char* name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// A state away from every start value, so that each action, a reset too, shows.
inline Viewer::UserAdjustment ActionStart()
{
    Viewer::UserAdjustment start;
    start.offset = glm::vec3(0.5f);
    start.rotation = glm::vec3(10.0f);
    start.scale = glm::vec3(2.0f);
    start.userClipMode = 0;
    return start;
}

// The values the actions change.
inline void ExpectAdjustment(const Viewer::UserAdjustment& actual, const Viewer::UserAdjustment& expected)
{
    EXPECT_EQ(actual.offset, expected.offset);
    EXPECT_EQ(actual.rotation, expected.rotation);
    EXPECT_EQ(actual.scale, expected.scale);
    EXPECT_EQ(actual.guideVisible, expected.guideVisible);
    EXPECT_EQ(actual.userClipMode, expected.userClipMode);
    EXPECT_EQ(actual.resetPending, expected.resetPending);
}

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Viewer::GetUserAdjustment() = Viewer::UserAdjustment{};
        Viewer::ResetMakerPadStates();
        Viewer::SetPadLibraryFolder({});
        Viewer::SetKeySource(&keys_);
        ClearVariable(kPadReportsVariable);
    }

    void TearDown() override
    {
        pad_.Release();
        Viewer::SetKeySource(nullptr);
        Viewer::SetPadLibraryFolder({});
        ClearVariable(kPadReportsVariable);
    }

    // Writes the pad library's reports file (lines "<model> <18 numbers>") and points the library
    // at it.
    void ScriptPads(const std::string& lines)
    {
        const std::filesystem::path path = folder_.Path() / "pads.txt";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << lines;
        SetVariable(kPadReportsVariable, path.string());
    }

    Viewer::UserAdjustment& Adjustment() { return Viewer::GetUserAdjustment(); }

    TempFolder folder_;
    std::shared_ptr<Engine::Core::Context> context_ = std::make_shared<Engine::Core::Context>();
    Viewer::Viewer viewer_{context_};
    Viewer::InputContext input_{&viewer_};
    ScriptedKeys keys_;
    Viewer::GamePad pad_;
};

} // namespace HalvoViewer::Testing
