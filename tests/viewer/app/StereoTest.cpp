#include "viewer/app/Stereo.h"

#include "tests/support/LogCapture.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

using namespace HalvoViewer::Viewer;

namespace
{

constexpr float kPi = 3.14159265358979f;

void ExpectNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
}

void ExpectNear(const glm::mat3& actual, const glm::mat3& expected, float tolerance)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Applies the nine stored values read as rows [[a, b, c], [e, f, k], [g, h, 1]].
glm::vec2 Apply(const glm::mat3& homography, glm::vec2 point)
{
    const float* m = glm::value_ptr(homography);
    const float w = m[6] * point.x + m[7] * point.y + m[8];
    return {(m[0] * point.x + m[1] * point.y + m[2]) / w, (m[3] * point.x + m[4] * point.y + m[5]) / w};
}

glm::vec3 Transform(const glm::mat4& m, const glm::vec3& p)
{
    const glm::vec4 r = m * glm::vec4(p, 1.0f);
    return glm::vec3(r) / r.w;
}

Pose MakePose(const glm::quat& orientation, const glm::vec3& position)
{
    return Pose{{orientation.x, orientation.y, orientation.z, orientation.w},
                {position.x, position.y, position.z}};
}

const PanelGeometry kPanel = PanelFromSpec(DisplaySpec{});

} // namespace

TEST(EyeViewTest, PoseBecomesTheInverseOfTheEyeInThePanelFrame)
{
    struct Case
    {
        const char* name;
        glm::quat orientation;
        glm::vec3 position; // runtime frame, metres
    };
    const Case cases[] = {
        {"identity", glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(0.0f)},
        {"translation", glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(0.032f, 0.25f, -0.55f)},
        {"turn about vertical", glm::angleAxis(0.3f, glm::vec3(0.0f, 1.0f, 0.0f)),
         glm::vec3(-0.03f, 0.3f, -0.6f)},
        {"tilt", glm::angleAxis(-0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, 0.1f))),
         glm::vec3(0.0f, 0.4f, -0.5f)},
    };
    const glm::mat3 k(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f),
                      glm::vec3(0.0f, 0.0f, -1.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const glm::mat4 view = EyeViewMatrix(MakePose(c.orientation, c.position));
        // The eye sits at the mirrored position in centimetres and turns by the mirrored rotation.
        const glm::vec3 eyeInPanel = 100.0f * (k * c.position);
        ExpectNear(Transform(view, eyeInPanel), glm::vec3(0.0f), 1e-3f);
        const glm::mat3 expectedRotation = glm::transpose(k * glm::mat3_cast(c.orientation) * k);
        ExpectNear(glm::mat3(view), expectedRotation, 1e-5f);
    }
    ExpectNear(EyeViewMatrix(MakePose(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(0.0f))), glm::mat4(1.0f),
               0.0f);
}

TEST(EyeProjectionTest, FrustumEdgesAndDepthPlanesLandOnTheClipBorders)
{
    const FovAngles fovs[] = {
        {-0.6f, 0.6f, 0.4f, -0.4f},  // around the axis
        {-0.2f, 0.7f, 0.5f, -0.1f},  // off-axis, as for an eye beside the panel's centre
        {0.1f, 0.5f, -0.05f, -0.6f}, // wholly to one side of the axis
    };
    for (const FovAngles& fov : fovs)
    {
        for (bool zeroToOne : {true, false})
        {
            SCOPED_TRACE(::testing::Message() << fov.left << " " << fov.right << " zeroToOne " << zeroToOne);
            const glm::mat4 projection = ProjectionFromFov(fov, kEyeNear, kEyeFar, zeroToOne);
            const float depth = 50.0f;
            const glm::vec3 leftEdge(depth * std::tan(fov.left), 0.0f, -depth);
            const glm::vec3 rightEdge(depth * std::tan(fov.right), 0.0f, -depth);
            const glm::vec3 topEdge(0.0f, depth * std::tan(fov.up), -depth);
            const glm::vec3 bottomEdge(0.0f, depth * std::tan(fov.down), -depth);
            EXPECT_NEAR(Transform(projection, leftEdge).x, -1.0f, 1e-4f);
            EXPECT_NEAR(Transform(projection, rightEdge).x, 1.0f, 1e-4f);
            EXPECT_NEAR(Transform(projection, topEdge).y, 1.0f, 1e-4f);
            EXPECT_NEAR(Transform(projection, bottomEdge).y, -1.0f, 1e-4f);
            EXPECT_NEAR(Transform(projection, glm::vec3(0.0f, 0.0f, -kEyeNear)).z, zeroToOne ? 0.0f : -1.0f,
                        1e-4f);
            EXPECT_NEAR(Transform(projection, glm::vec3(0.0f, 0.0f, -kEyeFar)).z, 1.0f, 1e-4f);
        }
    }
}

TEST(PanelScaleTest, AimLengthAndRealScaleFitTheViewOntoThePanel)
{
    const glm::mat4 camera = glm::perspective(glm::radians(40.0f), 16.0f / 9.0f, 1.0f, 1000.0f);
    const float half = kPanel.heightCm / 2.0f;

    const PanelScale fitted = ComputePanelScale(camera, 100.0f, kPanel.heightCm, false);
    EXPECT_NEAR(fitted.tanHalfFov, 0.36397f, 1e-5f);
    EXPECT_NEAR(fitted.scale, half / 36.397f, 1e-5f);
    EXPECT_NEAR(fitted.clipHalfSize, 25.737f, 1e-3f);

    const PanelScale real = ComputePanelScale(camera, 100.0f, kPanel.heightCm, true);
    EXPECT_FLOAT_EQ(real.scale, 1.0f);
    EXPECT_FLOAT_EQ(real.clipHalfSize, half);
}

TEST(DisplayTransformTest, AimPointGoesToThePanelCentreAndTheViewsTopToItsTopEdge)
{
    // A camera somewhere in the scene, looking at a target 80 units away.
    const glm::vec3 eye(30.0f, 20.0f, 60.0f);
    const glm::vec3 forward = glm::normalize(glm::vec3(-0.3f, -0.2f, -1.0f));
    const float aim = 80.0f;
    const glm::mat4 view = glm::lookAt(eye, eye + forward, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 camera = glm::perspective(glm::radians(40.0f), 1.5f, 1.0f, 1000.0f);
    const PanelScale scale = ComputePanelScale(camera, aim, kPanel.heightCm, false);
    const glm::mat4 display = DisplayTransform(view, scale.scale, aim, kPanel);

    const glm::vec3 aimPoint = eye + aim * forward;
    const glm::vec3 panelCentre(0.0f, 0.5f * std::sin(kPanel.tilt) * kPanel.heightCm,
                                -0.5f * std::cos(kPanel.tilt) * kPanel.heightCm);
    ExpectNear(Transform(display, aimPoint), panelCentre, 1e-3f);

    // The top of what the camera sees at the aim distance lands on the top edge's centre.
    const glm::vec3 up =
        glm::normalize(glm::cross(glm::cross(forward, glm::vec3(0.0f, 1.0f, 0.0f)), forward));
    const glm::vec3 viewTop = aimPoint + scale.tanHalfFov * aim * up;
    const std::array<glm::vec3, 4> corners = PanelCorners(kPanel);
    ExpectNear(Transform(display, viewTop), 0.5f * (corners[0] + corners[2]), 1e-3f);

    // The clip box is centred on the aim point.
    ExpectNear(Transform(ClipBoxMatrix(view, aim, scale.clipHalfSize), aimPoint), glm::vec3(0.0f), 1e-4f);
}

TEST(HomographyTest, MapsTheUnitSquareOntoTheQuadAndInvertsExactly)
{
    struct Case
    {
        const char* name;
        glm::vec2 uv[4];
    };
    const Case cases[] = {
        {"unit square", {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}},
        {"shifted rectangle", {{0.1f, 0.2f}, {0.1f, 0.9f}, {0.8f, 0.2f}, {0.8f, 0.9f}}},
        {"trapezoid of a tilted panel", {{0.2f, 0.1f}, {0.05f, 0.95f}, {0.8f, 0.1f}, {0.95f, 0.95f}}},
        {"general quad", {{0.13f, 0.07f}, {0.02f, 0.81f}, {0.91f, 0.18f}, {0.76f, 0.99f}}},
    };
    const glm::vec2 square[4] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const glm::mat3 h = HomographyFromQuad(c.uv[0], c.uv[1], c.uv[2], c.uv[3]);
        for (int i = 0; i < 4; ++i)
        {
            const glm::vec2 mapped = Apply(h, square[i]);
            EXPECT_NEAR(mapped.x, c.uv[i].x, 1e-5f) << "corner " << i;
            EXPECT_NEAR(mapped.y, c.uv[i].y, 1e-5f) << "corner " << i;
        }
        // A projective map keeps the crossing of the diagonals: the square's centre goes there.
        const glm::vec2 d1 = c.uv[3] - c.uv[0];
        const glm::vec2 d2 = c.uv[1] - c.uv[2];
        const glm::vec2 between = c.uv[2] - c.uv[0];
        const float along = (between.x * d2.y - between.y * d2.x) / (d1.x * d2.y - d1.y * d2.x);
        const glm::vec2 crossing = c.uv[0] + along * d1;
        const glm::vec2 centre = Apply(h, {0.5f, 0.5f});
        EXPECT_NEAR(centre.x, crossing.x, 1e-5f);
        EXPECT_NEAR(centre.y, crossing.y, 1e-5f);

        ExpectNear(InverseHomography(h) * h, glm::mat3(1.0f), 1e-5f);
        const glm::vec2 back = Apply(InverseHomography(h), c.uv[3]);
        EXPECT_NEAR(back.x, 1.0f, 1e-4f);
        EXPECT_NEAR(back.y, 1.0f, 1e-4f);
    }
    ExpectNear(HomographyFromQuad(square[0], square[1], square[2], square[3]), glm::mat3(1.0f), 0.0f);
}

TEST(PanelWarpTest, AnEyeSquareToThePanelCentreGivesTheIdentityWarp)
{
    // The eye on the panel's normal through its centre, its frustum through the four corners.
    const float distance = 60.0f;
    const glm::vec3 panelUp(0.0f, std::sin(kPanel.tilt), -std::cos(kPanel.tilt));
    const glm::vec3 normal(0.0f, std::cos(kPanel.tilt), std::sin(kPanel.tilt));
    const glm::vec3 centre = 0.5f * kPanel.heightCm * panelUp;
    const glm::mat4 view = glm::lookAt(centre + distance * normal, centre, panelUp);
    const float halfWidth = std::atan(0.5f * kPanel.widthCm / distance);
    const float halfHeight = std::atan(0.5f * kPanel.heightCm / distance);
    for (bool zeroToOne : {true, false})
    {
        const glm::mat4 projection =
            ProjectionFromFov({-halfWidth, halfWidth, halfHeight, -halfHeight}, kEyeNear, kEyeFar, zeroToOne);
        const PanelWarp warp = ComputePanelWarp(projection, view, kPanel);
        ASSERT_EQ(warp.fault, WarpFault::None);
        ExpectNear(warp.homography, glm::mat3(1.0f), 1e-4f);
        ExpectNear(warp.inverse, glm::mat3(1.0f), 1e-4f);
    }
}

TEST(PanelWarpTest, DegenerateViewsAreReportedInsteadOfGivingNaN)
{
    const glm::mat4 projection = ProjectionFromFov({-0.8f, 0.8f, 0.6f, -0.6f}, kEyeNear, kEyeFar, false);
    const glm::vec3 panelUp(0.0f, std::sin(kPanel.tilt), -std::cos(kPanel.tilt));
    const glm::vec3 top = kPanel.heightCm * panelUp;
    struct Case
    {
        const char* name;
        glm::mat4 view;
        WarpFault fault;
    };
    const Case cases[] = {
        {"eye turned away from the panel",
         glm::lookAt(glm::vec3(0.0f, 30.0f, 40.0f), glm::vec3(0.0f, 30.0f, 100.0f),
                     glm::vec3(0.0f, 1.0f, 0.0f)),
         WarpFault::CornerBehindEye},
        {"two corners behind the eye",
         glm::lookAt(glm::vec3(0.0f, 10.0f, -5.0f), glm::vec3(0.0f, 10.0f, -6.0f),
                     glm::vec3(0.0f, 1.0f, 0.0f)),
         WarpFault::CornerBehindEye},
        {"eye in the panel's plane", glm::lookAt(2.0f * top, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f)),
         WarpFault::SingularHomography},
        {"every corner on one point",
         glm::scale(glm::lookAt(glm::vec3(0.0f, 30.0f, 40.0f), glm::vec3(0.0f, 10.0f, -10.0f),
                                glm::vec3(0.0f, 1.0f, 0.0f)),
                    glm::vec3(0.0f, 0.0f, 0.0f)),
         WarpFault::SingularHomography},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PanelWarp warp = ComputePanelWarp(projection, c.view, kPanel);
        EXPECT_EQ(warp.fault, c.fault);
        ExpectNear(warp.homography, glm::mat3(1.0f), 0.0f);
        ExpectNear(warp.inverse, glm::mat3(1.0f), 0.0f);
    }
}

TEST(PanelWarpTest, FaultsAreLoggedOncePerEyeUntilAGoodWarpRearms)
{
    HalvoViewer::Testing::LogCapture log;
    WarpFaultLog faults;
    faults.Note(kTrackLeftEye, WarpFault::CornerBehindEye);
    faults.Note(kTrackLeftEye, WarpFault::CornerBehindEye);
    faults.Note(kTrackRightEye, WarpFault::SingularHomography);
    faults.Note(kTrackRightEye, WarpFault::SingularHomography);
    faults.Note(kTrackLeftEye, WarpFault::None);
    faults.Note(kTrackLeftEye, WarpFault::CornerBehindEye);
    const std::vector<std::string> expected = {
        "Display warp of the left eye: a panel corner lies behind the eye's image plane; its warped image is "
        "cleared.",
        "Display warp of the right eye: the panel's image has no homography; its warped image is cleared.",
        "Display warp of the left eye: a panel corner lies behind the eye's image plane; its warped image is "
        "cleared.",
    };
    EXPECT_EQ(log.Texts(3), expected);
}

TEST(PanelGeometryTest, CornersAndSizesFollowTheDisplaySpec)
{
    const PanelGeometry panel = PanelFromSpec(DisplaySpec{});
    EXPECT_NEAR(panel.widthCm, 34.42176f, 1e-4f);
    EXPECT_NEAR(panel.heightCm, 19.36224f, 1e-4f);
    EXPECT_NEAR(panel.tilt, kPi / 4.0f, 1e-5f);
    const std::array<glm::vec3, 4> corners = PanelCorners(panel);
    const float rise = 19.36224f * std::sin(0.785398f);
    const float back = -19.36224f * std::cos(0.785398f);
    ExpectNear(corners[0], glm::vec3(-17.21088f, rise, back), 1e-4f);
    ExpectNear(corners[1], glm::vec3(-17.21088f, 0.0f, 0.0f), 1e-4f);
    ExpectNear(corners[2], glm::vec3(17.21088f, rise, back), 1e-4f);
    ExpectNear(corners[3], glm::vec3(17.21088f, 0.0f, 0.0f), 1e-4f);
}

TEST(StereoFrameTest, TheAimPointLiesOnThePanelCentreForBothEyesAndNearerPointsCross)
{
    // Eyes 6.4 cm apart, 60 cm in front of the panel's centre, looking square at it, as a tracked
    // viewer does; their frusta pass through the panel's corners.
    const glm::vec3 panelUp(0.0f, std::sin(kPanel.tilt), -std::cos(kPanel.tilt));
    const glm::vec3 normal(0.0f, std::cos(kPanel.tilt), std::sin(kPanel.tilt));
    const glm::vec3 centre = 0.5f * kPanel.heightCm * panelUp;
    const glm::mat3 k(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f),
                      glm::vec3(0.0f, 0.0f, -1.0f));
    // Panel axes as the eye's axes: X right, Y along the panel, Z along its normal.
    const glm::quat squareToPanel =
        glm::quat_cast(k * glm::mat3(glm::vec3(1.0f, 0.0f, 0.0f), panelUp, normal) * k);
    Pose poses[3];
    FovAngles projections[3];
    const float offsets[3] = {0.0f, -3.2f, 3.2f};
    for (int i = 0; i < 3; ++i)
    {
        const glm::vec3 eye = centre + 60.0f * normal + glm::vec3(offsets[i], 0.0f, 0.0f);
        poses[i] = MakePose(squareToPanel, k * (eye / 100.0f));
        projections[i] = {std::atan((-0.5f * kPanel.widthCm - offsets[i]) / 60.0f),
                          std::atan((0.5f * kPanel.widthCm - offsets[i]) / 60.0f),
                          std::atan(0.5f * kPanel.heightCm / 60.0f),
                          std::atan(-0.5f * kPanel.heightCm / 60.0f)};
    }
    const glm::vec3 cameraEye(10.0f, 40.0f, 120.0f);
    const glm::vec3 forward = glm::normalize(glm::vec3(0.1f, -0.3f, -1.0f));
    const float aim = 120.0f;
    const glm::mat4 view = glm::lookAt(cameraEye, cameraEye + forward, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 camera = glm::perspective(glm::radians(40.0f), 1.6f, 1.0f, 1000.0f);
    const StereoFrame frame =
        ComputeStereoFrame(poses, projections, DisplaySpec{}, view, camera, aim, false, true);

    // Where a scene point appears on the panel (0..1 each way) as one eye sees it.
    auto onPanel = [&](int eye, const glm::vec3& point)
    {
        const std::optional<glm::vec2> uv =
            ProjectPointToUV(frame.eyeProjection[eye] * frame.sceneView[eye], point);
        EXPECT_TRUE(uv);
        return Apply(frame.warp[eye].inverse, uv.value_or(glm::vec2(0.0f)));
    };
    for (int eye = 0; eye < 2; ++eye)
    {
        SCOPED_TRACE(eye);
        ASSERT_EQ(frame.warp[eye].fault, WarpFault::None);
        const glm::vec2 aimPoint = onPanel(eye, cameraEye + aim * forward);
        EXPECT_NEAR(aimPoint.x, 0.5f, 1e-4f);
        EXPECT_NEAR(aimPoint.y, 0.5f, 1e-4f);
    }
    // A point nearer to the camera than the aim point stands out of the panel: the left eye sees it
    // further right than the right eye does.
    const glm::vec3 nearer = cameraEye + 0.6f * aim * forward;
    EXPECT_GT(onPanel(0, nearer).x, onPanel(1, nearer).x + 0.01f);
}
