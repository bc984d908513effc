// The simulated display runtime through its exported entry points: the exports, the default
// display, the session's progression, the tracked eyes and their frusta (checked with math of the
// test's own), every fault the settings can ask for, and malformed settings.
#include "tests/standins/RuntimeLibrary.h"

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace HalvoViewer::Testing;

namespace
{

// One pose as the tests use it, still in the runtime's own frame. PanelView or a sign change on X
// and Z brings it into the panel frame before it is compared with panel geometry.
struct PoseRecord
{
    glm::quat orientation; // w, x, y, z as glm holds it
    glm::vec3 position;
};

PoseRecord ReadPose(const uint8_t* bytes)
{
    PoseRecord p;
    // The runtime's bytes hold x, y, z, w, with w at byte 12, while the glm::quat constructor
    // takes w first. Passing them in byte order would give a different rotation without any error.
    p.orientation = glm::quat(ReadAt<float>(bytes, 12), ReadAt<float>(bytes, 0), ReadAt<float>(bytes, 4),
                              ReadAt<float>(bytes, 8));
    p.position = {ReadAt<float>(bytes, 16), ReadAt<float>(bytes, 20), ReadAt<float>(bytes, 24)};
    return p;
}

// Four signed angles in radians, measured from the viewing axis, so left and down are negative
// when the axis passes through the inside of the frustum. The record's order is left, right, up,
// down, which is not the order glm::frustum wants.
struct Fov
{
    float left, right, up, down;
};

Fov ReadFov(const uint8_t* bytes)
{
    return {ReadAt<float>(bytes, 0), ReadAt<float>(bytes, 4), ReadAt<float>(bytes, 8),
            ReadAt<float>(bytes, 12)};
}

// The eye's view in the panel frame: the runtime's frame turned half round the vertical axis.
glm::mat4 PanelView(const PoseRecord& pose)
{
    // A half turn about Y, which negates X and Z: (0.1, 0.2, -0.3) becomes (-0.1, 0.2, 0.3). The
    // matrix is its own inverse, so the same k serves in both directions.
    const glm::mat3 k(glm::vec3(-1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, -1));
    // The left k takes the result from the runtime's frame to the panel frame. The right k turns
    // the eye's own axes as well, so that an eye looking along its +Z in the runtime's convention
    // looks along -Z, as an OpenGL style view does.
    const glm::mat3 rotation = k * glm::mat3_cast(pose.orientation) * k;
    const glm::vec3 position = k * pose.position;
    glm::mat4 eyeToPanel(rotation);
    eyeToPanel[3] = glm::vec4(position, 1);
    // What was built places the eye in the panel frame; a view matrix goes the other way, from
    // panel to eye.
    return glm::inverse(eyeToPanel);
}

// The four panel corners in the panel frame (metres): top left, bottom left, top right, bottom right.
std::array<glm::vec3, 4> PanelCorners(float width, float height, float tilt)
{
    // The bottom edge lies on the X axis through the origin, and the top edge is raised by height
    // * sin(tilt) and set back by height * cos(tilt). The tilt is therefore measured from the
    // horizontal. The default panel, 0.1936224 m high at 0.785398 rad, has its top edge about
    // 0.137 m up and 0.137 m back.
    const glm::vec3 top(0, height * std::sin(tilt), -height * std::cos(tilt));
    return {top + glm::vec3(-width / 2, 0, 0), glm::vec3(-width / 2, 0, 0), top + glm::vec3(width / 2, 0, 0),
            glm::vec3(width / 2, 0, 0)};
}

// Adds pose and frustum reading to RuntimeTest, whose session_ and devices_ the tests here share.
// Track needs a running session, so StartSession must have returned 8 first.
class HoloRuntimeTest : public RuntimeTest
{
protected:
    // Reads the three poses and frusta after one tracking update.
    void Track(std::array<PoseRecord, 3>& poses, std::array<Fov, 3>& fovs)
    {
        // The update comes before the queries, so the three poses and frusta belong to the same
        // step of the viewer's path. Results go out through references because gtest's ASSERT
        // macros need a function that returns void.
        ASSERT_EQ(rt().UpdateTrackingResultCache(session_), 0);
        for (int i = 0; i < 3; ++i)
        {
            // Index 0 is the head, 1 the left eye and 2 the right eye; the tracking test checks
            // this order.
            uint8_t pose[kPoseSize];
            uint8_t fov[kFovSize];
            uint8_t flag = 0;
            ASSERT_EQ(rt().GetCachedPose(session_, i, pose, &flag), 0);
            ASSERT_EQ(rt().GetProjection(session_, i, fov), 0);
            poses[size_t(i)] = ReadPose(pose);
            fovs[size_t(i)] = ReadFov(fov);
        }
    }
};

TEST_F(HoloRuntimeTest, ExportsAllTwentyFourEntryPoints)
{
    // EXPECT rather than ASSERT, so one run names each missing export instead of stopping at the
    // first.
    for (const char* name : EntryNames())
        EXPECT_NE(FindLibrarySymbol(RuntimeLibrary(), name), nullptr) << name;
}

TEST_F(HoloRuntimeTest, InstalledLibraryReportsTheVersionTheViewerExpects)
{
    EXPECT_EQ(RuntimeLibraryVersion(), "0,12,0,0");
}

TEST_F(HoloRuntimeTest, DefaultDisplayIsTheOneTheViewerPresets)
{
    int32_t count = 0;
    ASSERT_EQ(rt().GetDeviceNum(kProductKey, &count), 0);
    EXPECT_EQ(count, 1);
    // The 3 is the number of records the caller has room for, not the number wanted. Only one
    // display exists, so one record is written.
    ASSERT_EQ(rt().EnumerateDevices(kProductKey, 3, devices_.data()), 0);
    // The monitor's rectangle sits at bytes 516 to 531 of a record as four 32-bit integers: left,
    // top, right, bottom. The check on the second record relies on devices_ starting out zeroed
    // there.
    const uint8_t* device = devices_.data();
    EXPECT_EQ(ReadAt<int32_t>(device, 516), 0);
    EXPECT_EQ(ReadAt<int32_t>(device, 520), 0);
    EXPECT_EQ(ReadAt<int32_t>(device, 524), 3840);
    EXPECT_EQ(ReadAt<int32_t>(device, 528), 2160);
    // Only one device: the second record is left alone.
    EXPECT_EQ(ReadAt<int32_t>(devices_.data() + kDeviceRecordSize, 516), 0);
    // Another product has no display.
    EXPECT_EQ(rt().EnumerateDevices("Other Display", 3, devices_.data()), -18);

    ASSERT_EQ(rt().CreateSession(kProductKey, devices_.data(), true, 0, &session_), 0);
    EXPECT_NE(session_, 0u);
    uint8_t spec[kDisplaySpecSize] = {};
    // The layout checked below is width and height in metres at bytes 0 and 4, width and height in
    // pixels at 8 and 12, the pixel total at 16 (3840 * 2160 = 8294400) and the tilt in radians at
    // 20.
    ASSERT_EQ(rt().GetDisplaySpec(session_, spec), 0);
    EXPECT_FLOAT_EQ(ReadAt<float>(spec, 0), 0.3442176f);
    EXPECT_FLOAT_EQ(ReadAt<float>(spec, 4), 0.1936224f);
    EXPECT_EQ(ReadAt<int32_t>(spec, 8), 3840);
    EXPECT_EQ(ReadAt<int32_t>(spec, 12), 2160);
    EXPECT_EQ(ReadAt<int32_t>(spec, 16), 8294400);
    EXPECT_FLOAT_EQ(ReadAt<float>(spec, 20), 0.785398f);
}

TEST_F(HoloRuntimeTest, SmallPanelFromTheSettings)
{
    // The rectangle is given by its edges, not by a size: 740 - 100 = 640 and 410 - 50 = 360 match
    // the panel's pixels. Values that all differ from the defaults show that each setting reaches
    // its own field.
    UseSettings("panel_width_px = 640\npanel_height_px = 360\npanel_width_m = 0.16\npanel_height_m = 0.09\n"
                "panel_tilt_rad = 1.0\nmonitor_rect = 100 50 740 410\n");
    // StartSession returns the last session state it saw. 8 means running, 4 means begun but not
    // running yet, and 1 means created but not begun.
    ASSERT_EQ(StartSession(), 8);
    EXPECT_EQ(ReadAt<int32_t>(devices_.data(), 516), 100);
    EXPECT_EQ(ReadAt<int32_t>(devices_.data(), 520), 50);
    EXPECT_EQ(ReadAt<int32_t>(devices_.data(), 524), 740);
    EXPECT_EQ(ReadAt<int32_t>(devices_.data(), 528), 410);
    uint8_t spec[kDisplaySpecSize] = {};
    ASSERT_EQ(rt().GetDisplaySpec(session_, spec), 0);
    EXPECT_FLOAT_EQ(ReadAt<float>(spec, 0), 0.16f);
    EXPECT_FLOAT_EQ(ReadAt<float>(spec, 4), 0.09f);
    EXPECT_EQ(ReadAt<int32_t>(spec, 8), 640);
    EXPECT_EQ(ReadAt<int32_t>(spec, 12), 360);
    EXPECT_EQ(ReadAt<int32_t>(spec, 16), 640 * 360);
    EXPECT_FLOAT_EQ(ReadAt<float>(spec, 20), 1.0f);
}

TEST_F(HoloRuntimeTest, SessionRunsAfterTheConfiguredPollsAndClosesInOrder)
{
    // The count starts at BeginSession, and the third poll is the first to report 8. The poll made
    // before the begin does not count, so the states seen afterwards are 4, 4, 8, 8.
    UseSettings("polls_until_running = 3\n");
    ASSERT_EQ(rt().EnumerateDevices(kProductKey, 3, devices_.data()), 0);
    ASSERT_EQ(rt().CreateSession(kProductKey, devices_.data(), true, 0, &session_), 0);
    uint64_t second = 0;
    // Only one session can be open at a time; a second create gives -6 while the first handle
    // stays usable.
    EXPECT_EQ(rt().CreateSession(kProductKey, devices_.data(), true, 0, &second), -6);
    int32_t state = -1;
    ASSERT_EQ(rt().GetSessionState(session_, &state), 0);
    EXPECT_EQ(state, 1);
    // Nothing to track or show before the session runs.
    EXPECT_EQ(rt().UpdateTrackingResultCache(session_), -13);
    ASSERT_EQ(rt().BeginSession(session_), 0);
    // A second begin is refused with -8 and does not restart the poll count, as the 4, 4, 8, 8
    // below shows.
    EXPECT_EQ(rt().BeginSession(session_), -8);
    for (int32_t expected : {4, 4, 8, 8})
    {
        ASSERT_EQ(rt().GetSessionState(session_, &state), 0);
        EXPECT_EQ(state, expected);
    }
    EXPECT_EQ(rt().EnableStereo(session_, true), 0);
    // A number the runtime did not hand out as this session's handle gives -5, even while a
    // session is running.
    EXPECT_EQ(rt().GetSessionState(session_ + 1, &state), -5);
    EXPECT_EQ(rt().DestroySession(&session_), -14); // still running
    EXPECT_EQ(rt().EnableStereo(session_, false), 0);
    // The session has to be ended before it can be destroyed: the same DestroySession call gave
    // -14 above and succeeds after this.
    ASSERT_EQ(rt().EndSession(session_), 0);
    // The handle is passed by address because a successful destroy also sets it to zero.
    ASSERT_EQ(rt().DestroySession(&session_), 0);
    EXPECT_EQ(session_, 0u);
}

struct TrackingCase
{
    const char* name;
    const char* settings;
    // These repeat by hand what the settings text asks for, or the runtime's defaults where it is
    // silent. The test does not ask the runtime for the panel's size, so a change to a default or
    // to a settings string must be made here too.
    float width, height, tilt;
    // Where the head is: the offset along the panel's right and up axes and the distance from the
    // panel's centre along its normal (metres). Not checked for a moving viewer.
    bool still;
    glm::vec2 headOffset;
    // Checked for a moving viewer as well, as the eye's distance from the panel's plane: the paths
    // move the eyes parallel to the panel.
    float distance;
    // Where the eyes look: 0 square to the panel, 1 at its centre, 2 along `direction`.
    int gaze;
    // Given in the panel frame and read only when gaze is 2. It need not have length 1, since the
    // test normalizes it.
    glm::vec3 direction;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failures instead of
// the raw bytes of the struct.
void PrintTo(const TrackingCase& c, std::ostream* out)
{
    *out << c.name;
}

class HoloRuntimeTrackingTest : public HoloRuntimeTest, public ::testing::WithParamInterface<TrackingCase>
{
};

// The eyes are never at identity, sit 64 mm apart where the settings put the head, look where they
// are told to, and each eye's frustum is the smallest one that holds the panel's four corners: each
// image border touches a corner. For eyes square to the panel the corners land on the image's corners
// (the viewer's warp is then the identity); turned eyes see the panel as a general quadrilateral.
TEST_P(HoloRuntimeTrackingTest, EyesSitWhereTheSettingsPutThemAndTheirFrustaHoldThePanel)
{
    const TrackingCase& c = GetParam();
    UseSettings(c.settings);
    ASSERT_EQ(StartSession(), 8);
    const std::array<glm::vec3, 4> corners = PanelCorners(c.width, c.height, c.tilt);
    // The axes come from the corner order of PanelCorners (0 top left, 1 bottom left, 2 top right,
    // 3 bottom right); changing that order would turn or mirror them.
    const glm::vec3 right = glm::normalize(corners[2] - corners[0]);
    const glm::vec3 up = glm::normalize(corners[0] - corners[1]);
    // With this order of operands the normal points out of the panel towards the viewer, (0,
    // cos(tilt), sin(tilt)), so a positive distance puts the head in front of the panel.
    const glm::vec3 normal = glm::cross(right, up);
    const glm::vec3 centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0f;
    // Same order as PanelCorners, with v growing downwards: the top left corner is (0, 0) and the
    // bottom left one (0, 1).
    const glm::vec2 imageCorners[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

    // Four updates take the swaying viewer, with a period of 4, through a whole cycle and the
    // circling one, with a period of 3, past its starting point.
    for (int update = 0; update < 4; ++update)
    {
        SCOPED_TRACE("update " + std::to_string(update));
        std::array<PoseRecord, 3> poses;
        std::array<Fov, 3> fovs;
        Track(poses, fovs);
        // For the defaults the centre is about (0, 0.068, -0.068), and 0.6 m along the normal adds
        // (0, 0.424, 0.424), which puts the head near (0, 0.493, 0.356).
        const glm::vec3 head = centre + c.distance * normal + c.headOffset.x * right + c.headOffset.y * up;
        // Half of the 64 mm lies on each side of the head. The eyes are spread along the panel's
        // right axis whatever the gaze, so turning the eyes does not move them.
        const glm::vec3 expected[3] = {head, head - 0.032f * right, head + 0.032f * right};
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE("index " + std::to_string(i));
            const PoseRecord& pose = poses[size_t(i)];
            // mat3_cast in PanelView gives a pure rotation only for a quaternion of length 1.
            EXPECT_NEAR(glm::length(pose.orientation), 1.0f, 1e-5f);
            // Both quaternions that stand for no rotation, w = 1 and w = -1, have x, y and z at
            // zero, so looking at these three parts catches either sign.
            EXPECT_GT(std::abs(pose.orientation.x) + std::abs(pose.orientation.y) +
                          std::abs(pose.orientation.z),
                      0.01f)
                << "identity orientation";
            // The position in the panel frame.
            const glm::vec3 eye = glm::vec3(-pose.position.x, pose.position.y, -pose.position.z);
            if (c.still)
            {
                EXPECT_NEAR(glm::distance(eye, expected[i]), 0.0f, 1e-5f);
            }
            else
            {
                // Any point of the panel's plane would do in place of corners[1]. The dot product
                // with the normal drops movement within the plane, so the sway or circle itself
                // does not disturb the check.
                EXPECT_NEAR(glm::dot(eye - corners[1], normal), c.distance, 1e-4f);
            }
            const glm::mat4 view = PanelView(pose);
            // The third column of the eye-to-panel matrix is the eye's +Z axis, and the view looks
            // along -Z, hence the minus sign.
            const glm::vec3 forward = -glm::vec3(glm::inverse(view)[2]);
            // For a gaze at the centre the direction is worked out from this eye's own position,
            // so the two eyes turn inwards by different rotations rather than sharing the head's.
            const glm::vec3 wanted =
                c.gaze == 0 ? -normal : glm::normalize(c.gaze == 1 ? centre - eye : c.direction);
            // A dot product within 1e-5 of 1 allows an angle of about 0.0045 rad, roughly a
            // quarter of a degree.
            EXPECT_NEAR(glm::dot(forward, wanted), 1.0f, 1e-5f);

            const Fov& f = fovs[size_t(i)];
            const float n = 0.01f;
            // The tangents are scaled by the near distance because glm::frustum takes its borders
            // on the near plane. The value of n cancels out in the projected x and y, and the far
            // distance affects only depth, which is not checked. Note that down goes before up
            // here.
            const glm::mat4 projection = glm::frustum(n * std::tan(f.left), n * std::tan(f.right),
                                                      n * std::tan(f.down), n * std::tan(f.up), n, 10.0f);
            // Starting values far outside the image on the wrong side, so the first corner
            // replaces both.
            glm::vec2 least(1e9f), most(-1e9f);
            for (size_t k = 0; k < 4; ++k)
            {
                const glm::vec4 clip = projection * view * glm::vec4(corners[k], 1);
                // clip.w is the corner's distance in front of the eye along the viewing axis. At
                // zero or below, the division that follows would give a meaningless or mirrored
                // position, so the test stops here.
                ASSERT_GT(clip.w, 0) << "corner " << k << " behind the eye";
                // Maps -1..1 to 0..1 and flips the vertical, so that 0 is the top of the image: a
                // point at (0.5, 0.5) after the division becomes (0.75, 0.25).
                const glm::vec2 uv((clip.x / clip.w + 1) / 2, 1 - (clip.y / clip.w + 1) / 2);
                least = glm::min(least, uv);
                most = glm::max(most, uv);
                if (c.gaze == 0)
                {
                    EXPECT_NEAR(uv.x, imageCorners[k].x, 1e-3f) << "corner " << k;
                    EXPECT_NEAR(uv.y, imageCorners[k].y, 1e-3f) << "corner " << k;
                }
            }
            // A least value of 0 together with a most value of 1 on both axes means the frustum
            // neither cuts off a corner nor leaves a margin. A frustum that is too wide fails as
            // surely as one that is too narrow.
            EXPECT_NEAR(least.x, 0.0f, 1e-3f);
            EXPECT_NEAR(least.y, 0.0f, 1e-3f);
            EXPECT_NEAR(most.x, 1.0f, 1e-3f);
            EXPECT_NEAR(most.y, 1.0f, 1e-3f);
        }
        // These stay in the runtime's frame. The half turn keeps lengths, so the distances below
        // need no conversion; only the left and right comparison has to negate X.
        const glm::vec3 left(poses[1].position), rightEye(poses[2].position);
        EXPECT_NEAR(glm::distance(left, rightEye), 0.064f, 1e-5f);
        // The left eye is on the left (panel X is the runtime's X negated).
        EXPECT_LT(-left.x, -rightEye.x);
        EXPECT_NEAR(glm::distance((left + rightEye) / 2.0f, poses[0].position), 0.0f, 1e-5f);
    }
}

// 20 and 70 degrees in radians. The settings strings below spell out the same numbers as text, so
// each pair must be changed together.
constexpr float kTilt20 = 0.34906585f;
constexpr float kTilt70 = 1.2217305f;

// An empty settings string means the runtime's defaults. In the text, eye_gaze = centre goes with
// gaze 1, three numbers go with gaze 2 and the same vector in direction, and no eye_gaze line goes
// with gaze 0.
INSTANTIATE_TEST_SUITE_P(
    Panels, HoloRuntimeTrackingTest,
    ::testing::Values(
        TrackingCase{"defaults", "", 0.3442176f, 0.1936224f, 0.785398f, true, {0, 0}, 0.6f, 0, {}},
        TrackingCase{"small steep panel", "panel_width_m = 0.16\npanel_height_m = 0.09\npanel_tilt_rad = 1.2\n",
                     0.16f, 0.09f, 1.2f, true, {0, 0}, 0.6f, 0, {}},
        TrackingCase{"swaying viewer", "viewer_path = sway\npath_period_updates = 4\npath_amplitude_m = 0.1\n",
                     0.3442176f, 0.1936224f, 0.785398f, false, {0, 0}, 0.6f, 0, {}},
        TrackingCase{"circling viewer", "viewer_path = circle\npath_period_updates = 3\n", 0.3442176f,
                     0.1936224f, 0.785398f, false, {0, 0}, 0.6f, 0, {}},
        TrackingCase{"off centre and near, looking at the centre, flat panel",
                     "panel_tilt_rad = 0.34906585\nhead_offset_m = 0.12 -0.05\neye_distance_m = 0.35\n"
                     "eye_gaze = centre\n",
                     0.3442176f, 0.1936224f, kTilt20, true, {0.12f, -0.05f}, 0.35f, 1, {}},
        TrackingCase{"far, looking sideways and down, steep panel",
                     "panel_tilt_rad = 1.2217305\nhead_offset_m = -0.2 0.1\neye_distance_m = 0.9\n"
                     "eye_gaze = 0.25 -0.4 -1\n",
                     0.3442176f, 0.1936224f, kTilt70, true, {-0.2f, 0.1f}, 0.9f, 2, {0.25f, -0.4f, -1.0f}},
        TrackingCase{"moving viewer looking at the centre",
                     "viewer_path = circle\npath_period_updates = 3\neye_gaze = centre\n", 0.3442176f,
                     0.1936224f, 0.785398f, false, {0, 0}, 0.6f, 1, {}}),
    [](const auto& param)
    {
        std::string name = param.param.name;
        // gtest accepts only letters, digits and underscores in a parameter's name, so "small
        // steep panel" becomes small_steep_panel. Names must still differ after this, because
        // gtest refuses duplicates. The cast is needed because std::isalnum is undefined for
        // negative char values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(HoloRuntimeTest, ScriptedPathMovesTheEyes)
{
    UseSettings("viewer_path = sway\npath_period_updates = 8\n");
    ASSERT_EQ(StartSession(), 8);
    std::array<PoseRecord, 3> first, second;
    std::array<Fov, 3> fovFirst, fovSecond;
    Track(first, fovFirst);
    Track(second, fovSecond);
    // Each Track makes one tracking update, so the two readings are neighbouring steps of an
    // eight-step path.
    EXPECT_GT(glm::distance(first[1].position, second[1].position), 0.01f);
    // With the eyes square to the panel, a sideways step changes the angle to the panel's left
    // edge, so the frustum has to be worked out anew for each update rather than once per session.
    EXPECT_NE(fovFirst[1].left, fovSecond[1].left);
}

// Faults on demand: each settings line makes exactly that call fail with the code asked for.
struct FaultCase
{
    // Used unchanged as the gtest parameter name, so only letters, digits and underscores are
    // allowed, and no two cases may share one.
    const char* name;
    // Must end with a newline, because the test appends its call_log line directly to it.
    const char* settings;
    // Runs the calls up to the failing one and checks it.
    void (*check)(HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session,
                  std::vector<uint8_t>& devices);
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// The using declaration makes StartSession callable from the case functions, which are not
// members. They receive a HoloRuntimeTest and cast it down, which is valid because the test body
// passes itself and is of this class.
class HoloRuntimeFaultTest : public HoloRuntimeTest, public ::testing::WithParamInterface<FaultCase>
{
public:
    using HoloRuntimeTest::StartSession;
};

TEST_P(HoloRuntimeFaultTest, FaultFromTheSettingsFile)
{
    // Each case gets a call log, so a check can also read what the runtime wrote about the fault.
    UseSettings(std::string(GetParam().settings) + "call_log = " + CallLogPath().string() + "\n");
    // The session and the device buffer go by reference, so a session opened inside a case is held
    // in the fixture's own session_.
    GetParam().check(*this, rt(), session_, devices_);
}

// Leaves a session that is created but not begun, for cases whose fault lies before StartSession
// would finish. The device record is filled first because CreateSession takes it as an argument.
void Open(const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>& devices)
{
    ASSERT_EQ(rt.EnumerateDevices(kProductKey, 3, devices.data()), 0);
    ASSERT_EQ(rt.CreateSession(kProductKey, devices.data(), true, 0, &session), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HoloRuntimeFaultTest,
    ::testing::Values(
        FaultCase{
            "no_device", "no_device = true\n",
            [](HoloRuntimeTest&, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>& devices)
            {
                // Starting from -1 tells a count of 0 written by the runtime from one it left
                // untouched.
                int32_t count = -1;
                EXPECT_EQ(rt.GetDeviceNum(kProductKey, &count), 0);
                EXPECT_EQ(count, 0);
                EXPECT_EQ(rt.EnumerateDevices(kProductKey, 3, devices.data()), -18);
                // With no display, the create is refused with the same -18 as the enumeration, so
                // a caller that skips the count still gets an error.
                EXPECT_EQ(rt.CreateSession(kProductKey, devices.data(), true, 0, &session), -18);
            }},
        FaultCase{
            "named_entry", "fail = corvane_tlBeginSession -3\nfail = CreateSession 7\n",
            [](HoloRuntimeTest&, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>& devices)
            {
                // The two fail lines name entries in the long form with the corvane_tl prefix and
                // in the short form. Both may stand in one file, and only the create fault is
                // reached by the calls here.
                ASSERT_EQ(rt.EnumerateDevices(kProductKey, 3, devices.data()), 0);
                EXPECT_EQ(rt.CreateSession(kProductKey, devices.data(), true, 0, &session), 7);
                EXPECT_EQ(session, 0u);
            }},
        FaultCase{
            "begin", "fail = BeginSession -3\n",
            [](HoloRuntimeTest&, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>& devices)
            {
                Open(rt, session, devices);
                EXPECT_EQ(rt.BeginSession(session), -3);
                int32_t state = -1;
                EXPECT_EQ(rt.GetSessionState(session, &state), 0);
                EXPECT_EQ(state, 1); // the failed call did nothing
            }},
        FaultCase{"never_running", "never_running = true\n",
                  [](HoloRuntimeTest& test, const RuntimeEntries&, uint64_t&, std::vector<uint8_t>&)
                  { EXPECT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(200), 4); }},
        FaultCase{
            "pose", "fail_pose = 1 -15\n",
            [](HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>&)
            {
                ASSERT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(), 8);
                uint8_t pose[kPoseSize];
                uint8_t flag = 0;
                EXPECT_EQ(rt.UpdateTrackingResultCache(session), 0);
                EXPECT_EQ(rt.GetCachedPose(session, 0, pose, &flag), 0);
                // fail_pose takes an index and a code. The fault is tied to that index alone: the
                // poses before and after it and the projection of the same index still succeed.
                EXPECT_EQ(rt.GetCachedPose(session, 1, pose, &flag), -15);
                EXPECT_EQ(rt.GetCachedPose(session, 2, pose, &flag), 0);
                uint8_t fov[kFovSize];
                EXPECT_EQ(rt.GetProjection(session, 1, fov), 0);
            }},
        FaultCase{
            "projection", "fail_projection = 2 -16\n",
            [](HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>&)
            {
                ASSERT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(), 8);
                uint8_t fov[kFovSize];
                EXPECT_EQ(rt.GetProjection(session, 0, fov), 0);
                EXPECT_EQ(rt.GetProjection(session, 1, fov), 0);
                // The mirror image of the pose fault: only index 2 of GetProjection fails, and the
                // pose of index 2 is still delivered.
                EXPECT_EQ(rt.GetProjection(session, 2, fov), -16);
                uint8_t pose[kPoseSize];
                uint8_t flag = 0;
                EXPECT_EQ(rt.GetCachedPose(session, 2, pose, &flag), 0);
            }},
        FaultCase{
            "display_spec", "fail = GetDisplaySpec -3\n",
            [](HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>&)
            {
                ASSERT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(), 8);
                uint8_t spec[kDisplaySpecSize] = {};
                // A value put in beforehand shows that a failing call leaves the caller's buffer
                // alone.
                WriteAt<int32_t>(spec, 8, 3840);
                EXPECT_EQ(rt.GetDisplaySpec(session, spec), -3);
                EXPECT_EQ(ReadAt<int32_t>(spec, 8), 3840); // left as pre-set
            }},
        FaultCase{
            "display_spec_unwritten", "display_spec_unwritten = true\npanel_tilt_rad = 1.2\n",
            [](HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>&)
            {
                ASSERT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(), 8);
                uint8_t spec[kDisplaySpecSize];
                // Here the call reports success yet writes nothing. Filling the buffer with a
                // fixed pattern first lets the loop prove that for each byte.
                std::memset(spec, 0xA5, sizeof(spec));
                EXPECT_EQ(rt.GetDisplaySpec(session, spec), 0);
                for (uint8_t byte : spec)
                    EXPECT_EQ(byte, 0xA5);
            }},
        FaultCase{
            // The viewer checks the state twice a frame: the fifth running poll is the second check
            // of its second frame.
            "leave_running_at_poll", "leave_running_at_poll = 5\n",
            [](HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>&)
            {
                ASSERT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(), 8); // running poll 1
                int32_t state = -1;
                // StartSession has used up running poll 1, so three more 8s are polls 2 to 4 and
                // the fifth gives 10. The state then stays at 10 instead of going back to 8.
                for (int32_t expected : {8, 8, 8, 10, 10})
                {
                    ASSERT_EQ(rt.GetSessionState(session, &state), 0);
                    EXPECT_EQ(state, expected);
                }
                // Tracking is refused with the same -13 as before the session ran.
                EXPECT_EQ(rt.UpdateTrackingResultCache(session), -13);
                // A new begin runs again, and counts again from its own first running poll.
                ASSERT_EQ(rt.EndSession(session), 0);
                ASSERT_EQ(rt.BeginSession(session), 0);
                // state still holds 10 from the first run, so the loop polls before it tests. It
                // stops on the first 8, which is running poll 1 of the new run, and gives up after
                // 20 polls.
                int polls = 0;
                do
                    ASSERT_EQ(rt.GetSessionState(session, &state), 0);
                while (state != 8 && ++polls < 20);
                // Polls 2 to 4 and then the fifth, exactly as in the first run, so the count was
                // reset by the new begin.
                for (int32_t expected : {8, 8, 8, 10})
                {
                    ASSERT_EQ(rt.GetSessionState(session, &state), 0);
                    EXPECT_EQ(state, expected);
                }
            }},
        FaultCase{
            "eye_gaze_behind", "eye_gaze = 0 0 1\neye_distance_m = 0.5\n",
            [](HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>&)
            {
                // Looking away from the panel cannot hold its corners: the eyes look at its centre.
                ASSERT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(), 8);
                // The gaze 0 0 1 points along the panel frame's +Z, towards the viewer's side. The
                // runtime treats this as a fallback and not as a failure, so the call returns 0
                // and only the log tells of the change.
                EXPECT_EQ(rt.UpdateTrackingResultCache(session), 0);
                uint8_t pose[kPoseSize];
                uint8_t flag = 0;
                ASSERT_EQ(rt.GetCachedPose(session, 0, pose, &flag), 0);
                const PoseRecord head = ReadPose(pose);
                const glm::vec3 eye(-head.position.x, head.position.y, -head.position.z);
                const std::array<glm::vec3, 4> corners = PanelCorners(0.3442176f, 0.1936224f, 0.785398f);
                // In a rectangle the middle of one diagonal, top left to bottom right, is the same
                // point as the mean of all four corners.
                const glm::vec3 centre = (corners[0] + corners[3]) / 2.0f;
                const glm::vec3 forward = -glm::vec3(glm::inverse(PanelView(head))[2]);
                EXPECT_NEAR(glm::dot(forward, glm::normalize(centre - eye)), 1.0f, 1e-5f);
                EXPECT_NE(test.ReadCallLog().find("corvane_tlUpdateTrackingResultCache 0 (eye_gaze leaves a panel "
                                                  "corner behind an eye: the eyes look at the panel's centre)"),
                          std::string::npos);
            }},
        FaultCase{
            "end_session", "fail = EndSession -13\n",
            [](HoloRuntimeTest& test, const RuntimeEntries& rt, uint64_t& session, std::vector<uint8_t>&)
            {
                ASSERT_EQ(static_cast<HoloRuntimeFaultTest&>(test).StartSession(), 8);
                // The injected code is returned without ending anything, which the refused destroy
                // then confirms.
                EXPECT_EQ(rt.EndSession(session), -13);
                // The session still runs, so it cannot be destroyed.
                EXPECT_EQ(rt.DestroySession(&session), -14);
            }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(HoloRuntimeTest, FaultsAreWrittenToTheCallLog)
{
    UseSettings("fail = BeginSession -3\ncall_log = " + CallLogPath().string() + "\n");
    ASSERT_EQ(rt().EnumerateDevices(kProductKey, 3, devices_.data()), 0);
    ASSERT_EQ(rt().CreateSession(kProductKey, devices_.data(), true, 0, &session_), 0);
    EXPECT_EQ(rt().BeginSession(session_), -3);
    const std::string log = ReadCallLog();
    // The log writes the rectangle in the record's order: left, top, right, bottom.
    EXPECT_NE(log.find("corvane_tlEnumerateDevices 0 count=1 rect=0,0,3840,2160\n"), std::string::npos)
        << log;
    // The search stops at 0x because the handle's value is not something the test fixes.
    EXPECT_NE(log.find("corvane_tlCreateSession 0 handle=0x"), std::string::npos) << log;
    EXPECT_NE(log.find("corvane_tlBeginSession -3 (fault from the settings)\n"), std::string::npos) << log;
}

TEST_F(HoloRuntimeTest, RepeatedCallsAreCountedInOneLogLine)
{
    UseSettings("never_running = true\ncall_log = " + CallLogPath().string() + "\n");
    // The argument limits the number of polls. The session never runs, so all 50 are made, and
    // each reports state 4.
    EXPECT_EQ(StartSession(50), 4);
    // A different call ends the run of identical entries. The log then holds the first poll,
    // "repeated 49 more times" for the other 49, and this call.
    EXPECT_EQ(rt().EnableStereo(session_, true), 0);
    const std::string log = ReadCallLog();
    EXPECT_NE(
        log.find(
            "corvane_tlGetSessionState 0 state=4\nrepeated 49 more times\ncorvane_tlEnableStereo 0 on\n"),
        std::string::npos)
        << log;
}

TEST_F(HoloRuntimeTest, MalformedSettingsAreReportedAndTheRestApplies)
{
    const std::string settings = "# a comment\n"
                                 "panel_width_px = 640\n"
                                 "panel_height_px = lots\n"
                                 "no equals sign here\n"
                                 "unknown_key = 3\n"
                                 "fail = NoSuchEntry -3\n"
                                 "fail_pose = 5\n"
                                 "panel_tilt_rad = 2.5\n"
                                 "\x01\xff\xfe garbage = \x80\n"
                                 "eye_gaze = 0 0 0\n"
                                 "head_offset_m = 0.1\n"
                                 "call_log = " +
                                 CallLogPath().string() + "\n";
    ::testing::internal::CaptureStderr();
    // Capture ends right after this call, so the messages must have been written by the time it
    // returns.
    UseSettings(settings);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string file = (RuntimeDir() / "runtime.ini").string();
    for (int line : {3, 4, 5, 6, 7, 8, 9, 10, 11})
    {
        const std::string start =
            "holo_runtime: settings file \"" + file + "\" line " + std::to_string(line) + ": ";
        EXPECT_NE(errors.find(start), std::string::npos) << "line " << line << "\n" << errors;
        EXPECT_NE(ReadCallLog().find(start), std::string::npos) << "line " << line;
    }
    EXPECT_NE(errors.find("line 3: expected a whole number of at least 1: panel_height_px = lots"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("line 5: unknown setting: unknown_key = 3"), std::string::npos) << errors;

    int32_t count = 0;
    ASSERT_EQ(rt().GetXrSystemErrorNum(&count), 0);
    EXPECT_EQ(count, 9);
    char text[512] = {};
    ASSERT_EQ(rt().GetXrSystemError(0, text, sizeof(text)), 0);
    EXPECT_NE(std::string(text).find("line 3"), std::string::npos) << text;

    // The good lines apply, the bad ones keep their defaults.
    ASSERT_EQ(StartSession(), 8);
    uint8_t spec[kDisplaySpecSize] = {};
    ASSERT_EQ(rt().GetDisplaySpec(session_, spec), 0);
    EXPECT_EQ(ReadAt<int32_t>(spec, 8), 640);
    // A bad value affects only its own setting: the height falls back to 2160 although the width
    // from the line before it is used.
    EXPECT_EQ(ReadAt<int32_t>(spec, 12), 2160);
    EXPECT_FLOAT_EQ(ReadAt<float>(spec, 20), 0.785398f);
}

TEST_F(HoloRuntimeTest, ArbitraryBytesAsSettingsNeverBreakTheRuntime)
{
    // A fixed seed gives the same bytes on each run, so a failing round can be repeated.
    std::mt19937 random(20261217);
    for (int round = 0; round < 20; ++round)
    {
        std::string text(size_t(random() % 4000), '\0');
        // About a quarter of the bytes are drawn from equals sign, space, newline and hash, so the
        // text breaks into lines, keys and comments and reaches more of the parser than plain
        // noise would.
        for (char& c : text)
            c = static_cast<char>(random() % 4 == 0 ? "= \n#"[random() % 4] : random() % 256);
        // The first round instead uses one line with a key and a value of 100000 characters each.
        // The random text was drawn all the same, so the later rounds do not depend on this
        // replacement.
        if (round == 0)
            text = std::string(100000, 'x') + " = " + std::string(100000, '9') + "\n";
        SCOPED_TRACE(round);
        ::testing::internal::CaptureStderr();
        UseSettings(text);
        ::testing::internal::GetCapturedStderr();
        int32_t count = -1;
        EXPECT_EQ(rt().GetDeviceNum(kProductKey, &count), 0);
        EXPECT_EQ(count, 1);
    }
    // And the runtime still works with good settings afterwards.
    UseSettings("polls_until_running = 1\n");
    // One poll is all that is allowed, and with polls_until_running = 1 that first poll must
    // already report 8.
    EXPECT_EQ(StartSession(1), 8);
}

TEST_F(HoloRuntimeTest, UnreadableSettingsFileLeavesTheDefaults)
{
    // Two ways to be unreadable: a path with no file behind it, and a directory where a file is
    // expected.
    for (const std::filesystem::path& file : {RuntimeDir() / "absent.ini", RuntimeDir()})
    {
        SCOPED_TRACE(file.string());
        // Sets the variable directly instead of calling UseSettings, since the point is a path
        // that has no settings text behind it.
        SetTestEnvironment(kSettingsVariable, file.string());
        ::testing::internal::CaptureStderr();
        int32_t count = 0;
        // The first runtime call after the change has to lie inside the capture, because the
        // message is expected by the time it returns.
        ASSERT_EQ(rt().GetDeviceNum(kProductKey, &count), 0);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("holo_runtime: settings file \"" + file.string() +
                              "\" cannot be read; the defaults are used"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(count, 1);
    }
}

TEST_F(HoloRuntimeTest, BadArgumentsAreRefused)
{
    // With the session running, a refusal below comes from the argument under test and not from
    // the session's state.
    ASSERT_EQ(StartSession(), 8);
    uint8_t pose[kPoseSize];
    uint8_t fov[kFovSize];
    // Valid indices are 0 to 2; 3 and -1 test just past both ends.
    EXPECT_EQ(rt().GetCachedPose(session_, 3, pose, nullptr), -2);
    EXPECT_EQ(rt().GetCachedPose(session_, -1, pose, nullptr), -2);
    EXPECT_EQ(rt().GetCachedPose(session_, 0, nullptr, nullptr), -2);
    EXPECT_EQ(rt().GetProjection(session_, 3, fov), -2);
    EXPECT_EQ(rt().GetDisplaySpec(session_, nullptr), -2);
    EXPECT_EQ(rt().GetSessionState(session_, nullptr), -2);
    EXPECT_EQ(rt().EnumerateDevices(kProductKey, 0, devices_.data()), -2);
    // A null product key is a bad argument, -2, while a key that names another product gives -18.
    EXPECT_EQ(rt().EnumerateDevices(nullptr, 3, devices_.data()), -2);
    EXPECT_EQ(rt().DestroySession(nullptr), -2);
    // The pose query works without the flag's address.
    EXPECT_EQ(rt().GetCachedPose(session_, 0, pose, nullptr), 0);
}

} // namespace
