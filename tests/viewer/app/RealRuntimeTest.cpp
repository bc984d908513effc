// The binding and the session against the simulated display runtime the build installs, with its
// faults chosen through its settings file and its calls read back from its call log.

#include "platform/Platform.h"
#include "tests/viewer/app/RuntimeTestSupport.h"
#include "viewer/app/DisplaySession.h"
#include "viewer/app/Stereo.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace HalvoViewer::Viewer;
namespace fs = std::filesystem;

namespace
{

const fs::path kInstallFolder = BuildPath(HALVO_TEST_DISPLAY_RUNTIME_DIR);

// True when `expected` appears in `entries` in this order (other entries may come between).
bool CalledInOrder(const std::vector<std::string>& entries, const std::vector<std::string>& expected)
{
    auto at = entries.begin();
    for (const std::string& entry : expected)
    {
        at = std::find(at, entries.end(), entry);
        if (at == entries.end())
            return false;
        ++at;
    }
    return true;
}

bool Called(const std::vector<std::string>& entries, const std::string& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

std::string Joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += entry + " ";
    return text;
}

class RealRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallRuntimeTable(nullptr);
        CurrentDisplaySession() = DisplaySessionState{};
        registered_.Register(kInstallFolder);
        ASSERT_EQ(LoadRuntime(registered_.productKey.c_str()), 0) << Utf8(kInstallFolder);
    }

    void TearDown() override { InstallRuntimeTable(nullptr); }

    // Starts with the standard output of the failure lines kept out of the test's output.
    bool Start()
    {
        testing::internal::CaptureStdout();
        const bool started = StartDisplaySession();
        output = testing::internal::GetCapturedStdout();
        return started;
    }

    void End()
    {
        testing::internal::CaptureStdout();
        EndDisplaySession();
        output = testing::internal::GetCapturedStdout();
    }

    RegisteredRuntime registered_;
    RuntimeSettings settings{registered_.root};
    MessageBoxRecorder boxes;
    std::string output;
};

} // namespace

TEST_F(RealRuntimeTest, EveryEntryResolvesAndTheVersionMatches)
{
    EXPECT_NE(LoadRuntimeLibrary(registered_.productKey.c_str()), nullptr);
    const RuntimeVersionCheck check = CheckRuntimeVersion(registered_.productKey.c_str());
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.message, "");
}

TEST_F(RealRuntimeTest, SessionRunsOnTheSimulatedDisplayAndClosesInOrder)
{
    settings.Write("monitor_rect = 10 20 650 380");
    ASSERT_TRUE(Start()) << output;
    const DisplaySessionState& state = CurrentDisplaySession();
    EXPECT_EQ(state.displayRect.left, 10);
    EXPECT_EQ(state.displayRect.top, 20);
    EXPECT_EQ(state.displayWidth, 640);
    EXPECT_EQ(state.displayHeight, 360);

    EyeTracking tracking{};
    const char* failed = nullptr;
    EXPECT_EQ(QueryEyeTracking(state.session, tracking, &failed), 0);
    EXPECT_EQ(failed, nullptr);
    End();
    EXPECT_EQ(output, "Session disconnected.\n");
    EXPECT_TRUE(boxes.shown.empty());

    const std::vector<std::string> calls = settings.CalledEntries();
    EXPECT_TRUE(CalledInOrder(calls, {"EnumerateDevices", "CreateSession", "BeginSession", "GetSessionState",
                                      "EnableStereo", "UpdateTrackingResultCache", "GetCachedPose",
                                      "GetProjection", "EnableStereo", "EndSession", "DestroySession"}))
        << Joined(calls);
}

TEST_F(RealRuntimeTest, FaultsFromTheSettingsShowTheirBoxAndLeaveNoSessionBehind)
{
    struct Case
    {
        const char* settings;
        const char* box;
        std::vector<std::string> calls;
        std::vector<std::string> notCalled;
    };
    const Case cases[] = {
        {"no_device = true",
         "There are no Orvel Displays.\n[Failed to find the device]\n",
         {"EnumerateDevices"},
         {"CreateSession"}},
        {"fail = CreateSession -3",
         "CreateSession Error.\n[Problems with XR Runtime]\n",
         {"EnumerateDevices", "CreateSession"},
         {"BeginSession"}},
        {"fail = BeginSession -9",
         "BeginSession Error.\n[A session is already running]\n",
         {"CreateSession", "BeginSession", "EndSession", "DestroySession"},
         {"EnableStereo"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        boxes.shown.clear();
        settings.Write(c.settings);
        EXPECT_FALSE(Start());
        EXPECT_EQ(boxes.shown,
                  std::vector<std::string>{"Halvo runtime error|Halvo runtime error occurred.\n" +
                                           std::string(c.box)});
        const std::vector<std::string> calls = settings.CalledEntries();
        EXPECT_TRUE(CalledInOrder(calls, c.calls)) << Joined(calls);
        for (const std::string& entry : c.notCalled)
            EXPECT_FALSE(Called(calls, entry)) << entry << ": " << Joined(calls);

        // Without the fault the next start succeeds: no session was left in the runtime.
        settings.Write("");
        ASSERT_TRUE(Start()) << output;
        End();
        EXPECT_EQ(boxes.shown.size(), 1u);
    }
}

TEST_F(RealRuntimeTest, AFailingPoseQueryIsNamed)
{
    settings.Write("fail_pose = 1");
    ASSERT_TRUE(Start()) << output;
    EyeTracking tracking{};
    const char* failed = nullptr;
    EXPECT_EQ(QueryEyeTracking(CurrentDisplaySession().session, tracking, &failed), -15);
    EXPECT_STREQ(failed, "GetCachedPose(LET_EYE) Error.");
    End();
}

TEST_F(RealRuntimeTest, TheRuntimesEyesSquareToThePanelGiveAnIdentityWarp)
{
    settings.Write("");
    ASSERT_TRUE(Start()) << output;
    EyeTracking tracking{};
    const char* failed = nullptr;
    ASSERT_EQ(QueryEyeTracking(CurrentDisplaySession().session, tracking, &failed), 0);
    DisplaySpec spec;
    ASSERT_EQ(GetDisplaySpec(CurrentDisplaySession().session, &spec), 0);
    const PanelGeometry panel = PanelFromSpec(spec);

    glm::vec3 eyes[3];
    for (int32_t eye : {kTrackLeftEye, kTrackRightEye})
    {
        SCOPED_TRACE(eye);
        const glm::mat4 view = EyeViewMatrix(tracking.poses[eye]);
        const PanelWarp warp = ComputePanelWarp(
            ProjectionFromFov(tracking.projections[eye], kEyeNear, kEyeFar, false), view, panel);
        ASSERT_EQ(warp.fault, WarpFault::None);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(warp.homography[c][r], c == r ? 1.0f : 0.0f, 1e-3f);
        eyes[eye] = glm::vec3(glm::inverse(view)[3]);
    }
    // The eyes sit in front of the panel, apart from each other.
    EXPECT_GT(eyes[kTrackLeftEye].z, 10.0f);
    EXPECT_LT(eyes[kTrackLeftEye].x, eyes[kTrackRightEye].x);
    EXPECT_GT(glm::distance(eyes[kTrackLeftEye], eyes[kTrackRightEye]), 3.0f);
    End();
}

#ifndef _WIN32
TEST_F(RealRuntimeTest, AnotherVersionIsReportedAndStillLoads)
{
    InstallRuntimeTable(nullptr);
    InstalledRuntime copy(kInstallFolder / "lib" / Platform::SharedLibraryFileName("holo_runtime"));
    copy.Register();
    copy.WriteVersion("0,13,0,0");
    const RuntimeVersionCheck check = CheckRuntimeVersion(copy.productKey.c_str());
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, "version mismatch.\n install version: 0,13,0,0\n wrapper version: 0,12,0,0");
    EXPECT_EQ(LoadRuntime(copy.productKey.c_str()), 0);
}
#endif

// Last: the runtime keeps the session it was not allowed to end.
TEST_F(RealRuntimeTest, AFailingEndKeepsTheSession)
{
    settings.Write("fail = EndSession -13");
    ASSERT_TRUE(Start()) << output;
    End();
    EXPECT_EQ(output, "Session disconnected.\nEndSession Error.\n");
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{"Halvo runtime error|Halvo runtime error occurred.\nEndSession "
                                       "Error.\n[A session is not running]\n"});
    const std::vector<std::string> calls = settings.CalledEntries();
    EXPECT_TRUE(CalledInOrder(calls, {"EnableStereo", "EndSession"})) << Joined(calls);
    EXPECT_FALSE(Called(calls, "DestroySession"));
}
