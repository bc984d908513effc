#include "viewer/app/DisplaySession.h"

#include "platform/Platform.h"
#include "tests/viewer/app/RuntimeTestSupport.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace HalvoViewer::Viewer;

namespace
{

// A display runtime inside the test: one session at a time, as the real one keeps it; results chosen
// per entry; every call recorded.
struct FakeRuntime
{
    // Device 0's monitor rectangle.
    int32_t rect[4] = {1920, 0, 1920 + 640, 360};
    std::map<std::string, int32_t> results;
    std::vector<std::string> calls;
    bool sessionExists = false;
    bool sessionBegun = false;
    int32_t pollsUntilRunning = 2;
    int32_t polls = 0;
    std::vector<int32_t> failingPoseIndices;

    int32_t Call(const std::string& name)
    {
        calls.push_back(name);
        auto found = results.find(name);
        return found == results.end() ? 0 : found->second;
    }
};

FakeRuntime* fake = nullptr;

std::unique_ptr<RuntimeFunctionTable> FakeTable()
{
    auto table = std::make_unique<RuntimeFunctionTable>();
    table->EnumerateDevices = [](const char*, int32_t capacity, DeviceRecord* records)
    {
        const int32_t code = fake->Call("EnumerateDevices");
        if (code == 0 && capacity > 0)
        {
            records[0].left = fake->rect[0];
            records[0].top = fake->rect[1];
            records[0].right = fake->rect[2];
            records[0].bottom = fake->rect[3];
        }
        return code;
    };
    table->CreateSession = [](const char*, const DeviceRecord* device, bool, int32_t, SessionHandle* out)
    {
        if (fake->sessionExists)
        {
            fake->calls.push_back("CreateSession");
            return -6;
        }
        const int32_t code = fake->Call("CreateSession");
        if (code == 0)
        {
            fake->sessionExists = true;
            *out = 0x1234'5678'9abc'def0ull + static_cast<SessionHandle>(device->right);
        }
        return code;
    };
    table->BeginSession = [](SessionHandle)
    {
        const int32_t code = fake->Call("BeginSession");
        fake->sessionBegun = code == 0;
        return code;
    };
    table->GetSessionState = [](SessionHandle, int32_t* state)
    {
        const int32_t code = fake->Call("GetSessionState");
        *state = ++fake->polls >= fake->pollsUntilRunning && fake->pollsUntilRunning > 0 ? 8 : 3;
        return code;
    };
    table->EnableStereo = [](SessionHandle, bool enable)
    { return fake->Call(enable ? "EnableStereo(on)" : "EnableStereo(off)"); };
    table->EndSession = [](SessionHandle)
    {
        const int32_t code = fake->Call("EndSession");
        if (code == 0 && !fake->sessionBegun)
            return -13;
        if (code == 0)
            fake->sessionBegun = false;
        return code;
    };
    table->DestroySession = [](SessionHandle* session)
    {
        const int32_t code = fake->Call("DestroySession");
        if (code == 0)
        {
            fake->sessionExists = false;
            *session = 0;
        }
        return code;
    };
    table->UpdateTrackingResultCache = [](SessionHandle) { return fake->Call("UpdateTrackingResultCache"); };
    table->GetCachedPose = [](SessionHandle, int32_t index, Pose*, uint8_t*)
    { return fake->Call("GetCachedPose(" + std::to_string(index) + ")"); };
    table->GetProjection = [](SessionHandle, int32_t index, FovAngles* out)
    {
        *out = {-0.5f, 0.5f, 0.4f, -0.4f};
        return fake->Call("GetProjection(" + std::to_string(index) + ")");
    };
    return table;
}

class DisplaySessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = &runtime;
        InstallRuntimeTable(FakeTable());
        CurrentDisplaySession() = DisplaySessionState{};
    }

    void TearDown() override
    {
        InstallRuntimeTable(nullptr);
        fake = nullptr;
    }

    static std::string Box(const std::string& text) { return "Halvo runtime error|" + text; }

    FakeRuntime runtime;
    MessageBoxRecorder boxes;
};

} // namespace

TEST_F(DisplaySessionTest, StartOpensARunningStereoSessionOnDeviceZero)
{
    testing::internal::CaptureStdout();
    ASSERT_TRUE(StartDisplaySession());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::vector<std::string> expected = {"EnumerateDevices", "CreateSession",   "BeginSession",
                                               "GetSessionState",  "GetSessionState", "EnableStereo(on)"};
    EXPECT_EQ(runtime.calls, expected);
    EXPECT_TRUE(boxes.shown.empty());
    const DisplaySessionState& state = CurrentDisplaySession();
    EXPECT_EQ(state.session, 0x1234'5678'9abc'def0ull + 2560);
    EXPECT_EQ(state.displayRect.left, 1920);
    EXPECT_EQ(state.displayRect.right, 2560);
    EXPECT_EQ(state.displayWidth, 640);
    EXPECT_EQ(state.displayHeight, 360);
}

TEST_F(DisplaySessionTest, ARectangleBeyondTheIntegerRangeGivesSaturatedSizes)
{
    runtime.rect[0] = INT32_MIN;
    runtime.rect[1] = INT32_MAX;
    runtime.rect[2] = INT32_MAX;
    runtime.rect[3] = INT32_MIN;
    ASSERT_TRUE(StartDisplaySession());
    EXPECT_EQ(CurrentDisplaySession().displayWidth, INT32_MAX);
    EXPECT_EQ(CurrentDisplaySession().displayHeight, INT32_MIN);
}

TEST_F(DisplaySessionTest, AFailedStepShowsItsBoxAndLeavesNoSessionBehind)
{
    struct Case
    {
        const char* entry;
        int32_t code;
        const char* line;
        const char* box;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"EnumerateDevices",
         -18,
         "There are no Orvel Displays.",
         "Halvo runtime error occurred.\nThere are no Orvel Displays.\n[Failed to find the device]\n",
         {"EnumerateDevices"}},
        {"CreateSession",
         -6,
         "CreateSession Error.",
         "Halvo runtime error occurred.\nCreateSession Error.\n[A session is already created]\n",
         {"EnumerateDevices", "CreateSession"}},
        {"BeginSession",
         -3,
         "BeginSession Error.",
         "Halvo runtime error occurred.\nBeginSession Error.\n[Problems with XR Runtime]\n",
         {"EnumerateDevices", "CreateSession", "BeginSession", "EndSession", "DestroySession"}},
        {"GetSessionState",
         -5,
         "WaitUntilRunningState Error.",
         "Halvo runtime error occurred.\nWaitUntilRunningState Error.\n",
         {"EnumerateDevices", "CreateSession", "BeginSession", "GetSessionState", "EndSession",
          "DestroySession"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        runtime = FakeRuntime{};
        boxes.shown.clear();
        runtime.results[c.entry] = c.code;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(StartDisplaySession());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.line) + "\n");
        EXPECT_EQ(boxes.shown, std::vector<std::string>{Box(c.box)});
        EXPECT_EQ(runtime.calls, c.calls);
        // A session that was created is gone again, so the next start succeeds.
        EXPECT_FALSE(runtime.sessionExists);
        runtime.results.clear();
        runtime.calls.clear();
        testing::internal::CaptureStdout();
        EXPECT_TRUE(StartDisplaySession());
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(DisplaySessionTest, WithoutARuntimeTheStartReportsItIsNotFound)
{
    InstallRuntimeTable(nullptr);
    // A product key of its own, which the registry does not know.
    RegisteredRuntime unregistered;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(StartDisplaySession(unregistered.productKey.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime is not found.\n");
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{Box(
                  "Halvo runtime error occurred.\nRuntime is not found.\n[XR Runtime is not installed]\n")});
}

TEST_F(DisplaySessionTest, WaitEndsOnRunningOnFailureOrAfterFiveSeconds)
{
    static int64_t clock = 0;
    static int64_t step = 0;
    const NanosecondClock fakeClock = [] { return clock += step; };
    struct Case
    {
        const char* name;
        int32_t pollsUntilRunning;
        int32_t stateResult;
        int64_t step;
        bool running;
        int32_t polls;
    };
    const Case cases[] = {
        {"runs at the third poll", 3, 0, 1'000'000'000, true, 3},
        {"never runs", 0, 0, 1'000'000'000, false, 5},
        {"a poll exactly at five seconds still counts", 6, 0, 999'999'999, true, 6},
        {"state query fails", 1, -5, 1, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        runtime = FakeRuntime{};
        runtime.pollsUntilRunning = c.pollsUntilRunning;
        runtime.results["GetSessionState"] = c.stateResult;
        clock = 0;
        step = c.step;
        EXPECT_EQ(WaitUntilRunningState(7, fakeClock), c.running);
        EXPECT_EQ(runtime.polls, c.polls);
    }
}

TEST_F(DisplaySessionTest, EndDestroysOnlyAfterASuccessfulEnd)
{
    struct Case
    {
        const char* failing;
        int32_t code;
        std::vector<std::string> calls;
        std::vector<std::string> boxes;
        const char* output;
    };
    const Case cases[] = {
        {"", 0, {"EnableStereo(off)", "EndSession", "DestroySession"}, {}, "Session disconnected.\n"},
        {"EndSession",
         -13,
         {"EnableStereo(off)", "EndSession"},
         {Box("Halvo runtime error occurred.\nEndSession Error.\n[A session is not running]\n")},
         "Session disconnected.\nEndSession Error.\n"},
        {"DestroySession",
         -14,
         {"EnableStereo(off)", "EndSession", "DestroySession"},
         {Box("Halvo runtime error occurred.\nDestroySession Error.\n[A session is still used ]\n")},
         "Session disconnected.\nDestroySession Error.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        runtime = FakeRuntime{};
        boxes.shown.clear();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(StartDisplaySession());
        testing::internal::GetCapturedStdout();
        runtime.calls.clear();
        runtime.results[c.failing] = c.code;
        testing::internal::CaptureStdout();
        EndDisplaySession();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(runtime.calls, c.calls);
        EXPECT_EQ(boxes.shown, c.boxes);
        runtime.results.clear();
        if (runtime.sessionExists)
            EndDisplaySession();
    }
}

TEST_F(DisplaySessionTest, TrackingQueriesStopAtTheFirstFailureAndNameIt)
{
    struct Case
    {
        const char* failing;
        const char* step;
        size_t calls;
    };
    const Case cases[] = {
        {"", nullptr, 7},
        {"GetCachedPose(0)", "GetCachedPose(HEAD) Error.", 2},
        {"GetCachedPose(1)", "GetCachedPose(LET_EYE) Error.", 3},
        {"GetCachedPose(2)", "GetCachedPose(RIGHT_EYE) Error.", 4},
        {"GetProjection(0)", "GetProjection(HEAD) Error.", 5},
        {"GetProjection(1)", "GetProjection(LEFT_EYE) Error.", 6},
        {"GetProjection(2)", "GetProjection(RIGHT_EYE) Error.", 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        runtime = FakeRuntime{};
        runtime.results[c.failing] = -15;
        EyeTracking tracking;
        std::memset(&tracking, 0x7f, sizeof(tracking));
        const char* step = "unset";
        const int32_t code = QueryEyeTracking(5, tracking, &step);
        EXPECT_EQ(code, c.step == nullptr ? 0 : -15);
        if (c.step == nullptr)
            EXPECT_EQ(step, nullptr);
        else
            EXPECT_STREQ(step, c.step);
        EXPECT_EQ(runtime.calls.size(), c.calls);
        EXPECT_EQ(runtime.calls.front(), "UpdateTrackingResultCache");
        // The runtime fills nothing: the poses keep the identity they were given before the calls.
        for (const Pose& pose : tracking.poses)
        {
            EXPECT_EQ(pose.orientation[3], 1.0f);
            EXPECT_EQ(pose.orientation[0] + pose.orientation[1] + pose.orientation[2], 0.0f);
            EXPECT_EQ(pose.position[0] + pose.position[1] + pose.position[2], 0.0f);
        }
    }
}

TEST(RuntimeErrorTextTest, NamesTheStepAndTranslatesTheCode)
{
    struct Case
    {
        int32_t code;
        const char* message;
        const char* text;
    };
    const Case cases[] = {
        {-1, "Runtime is not found.",
         "Halvo runtime error occurred.\nRuntime is not found.\n[XR Runtime is not installed]\n"},
        {-11, "x", "Halvo runtime error occurred.\nx\n[A session is not created ]\n"},
        {-14, "x", "Halvo runtime error occurred.\nx\n[A session is still used ]\n"},
        {-9, "x", "Halvo runtime error occurred.\nx\n[A session is already running]\n"},
        {-17, "x", "Halvo runtime error occurred.\nx\n[Failed to access the file]\n"},
        {-18, "x", "Halvo runtime error occurred.\nx\n[Failed to find the device]\n"},
        {0, "Session state is NOT RUNNING.",
         "Halvo runtime error occurred.\nSession state is NOT RUNNING.\n"},
        {7, "x", "Halvo runtime error occurred.\nx\n[Unknown error(7)]\n"},
        {-19, "x", "Halvo runtime error occurred.\nx\n[Unknown error(-19)]\n"},
        {-2, nullptr, "Halvo runtime error occurred.\n[Invalid argument]\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuntimeErrorText(c.code, c.message), c.text) << c.code;
}

TEST(RuntimeErrorTextTest, ForwardersWithoutARuntimeReturnMinusOneAndMissingEntriesMinusFour)
{
    InstallRuntimeTable(nullptr);
    int32_t state = 0;
    EXPECT_EQ(GetSessionState(1, &state), -1);
    EXPECT_EQ(BeginSession(1), -1);
    InstallRuntimeTable(std::make_unique<RuntimeFunctionTable>());
    EXPECT_EQ(GetSessionState(1, &state), -4);
    EXPECT_EQ(SubmitOpengl(1, 2, 0, 3), -4);
    InstallRuntimeTable(nullptr);
}
