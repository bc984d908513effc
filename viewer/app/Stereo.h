#pragma once

// The stereo geometry of the display: eye poses and frustum angles from the runtime become view and
// projection matrices in the panel frame (centimetres: origin at the middle of the panel's bottom
// edge, X right, Y up, Z towards the viewer), the scene is placed on the tilted panel, and each eye
// image is warped by a homography into the image the panel must show. Pure functions.

#include "viewer/app/RuntimeBinding.h"

#include <array>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <string_view>

namespace HalvoViewer::Viewer
{

// Tracking indices of the runtime.
inline constexpr int32_t kTrackHead = 0;
inline constexpr int32_t kTrackLeftEye = 1;
inline constexpr int32_t kTrackRightEye = 2;

// Near and far planes of the eye projections, in centimetres.
inline constexpr float kEyeNear = 1.0f;
inline constexpr float kEyeFar = 1000.0f;

// Runtime metres to scene centimetres.
inline constexpr float kCentimetresPerMetre = 100.0f;

// The fixed tilt of the clip box (45 degrees), independent of the reported panel tilt.
inline constexpr float kClipBoxTilt = 0.7853982f;

// The eye's view matrix in the panel frame: the pose is turned half about the vertical axis (the
// runtime's frame faces the other way) and its position scaled to centimetres.
glm::mat4 EyeViewMatrix(const Pose& pose);

// The off-axis projection of an eye's frustum angles, with depth 0..1 (Direct3D) or -1..1 (OpenGL).
glm::mat4 ProjectionFromFov(const FovAngles& fov, float nearPlane, float farPlane, bool depthZeroToOne);

// The panel's size in centimetres and its tilt in radians.
struct PanelGeometry
{
    float widthCm = 0.0f;
    float heightCm = 0.0f;
    float tilt = 0.0f;
};

PanelGeometry PanelFromSpec(const DisplaySpec& spec);

// How the scene camera's view is fitted onto the panel.
struct PanelScale
{
    float tanHalfFov = 0.0f;   // t: tangent of half the camera's vertical field of view
    float scale = 1.0f;        // s: scene to panel
    float clipHalfSize = 0.0f; // c: half size of the clip box
};

// From the camera's projection (its [1][1] entry), the aim length and the panel height: with real
// scale one scene centimetre is one panel centimetre, otherwise what the camera sees at the aim
// distance fills the panel's height.
PanelScale ComputePanelScale(const glm::mat4& cameraProjection, float aimLength, float panelHeightCm,
                             bool realScale);

// S(1/c) * Rx(-45 degrees) * T(0, 0, a) * V.
glm::mat4 ClipBoxMatrix(const glm::mat4& cameraView, float aimLength, float clipHalfSize);

// Scene to panel frame: the camera's view scaled by s, the aim point moved to the origin, the
// camera's screen plane turned into the tilted panel and moved to the panel's centre.
glm::mat4 DisplayTransform(const glm::mat4& cameraView, float scale, float aimLength,
                           const PanelGeometry& panel);

// Top left, bottom left, top right, bottom right, in the panel frame.
std::array<glm::vec3, 4> PanelCorners(const PanelGeometry& panel);

// Where `point` lies in the image of `viewProjection` (u right, v down, 0..1 across the image);
// nothing when it lies on or behind the eye's image plane (w <= 0), where it has no image.
std::optional<glm::vec2> ProjectPointToUV(const glm::mat4& viewProjection, const glm::vec3& point);

// The projective map of the unit square with (0,0) -> uv0, (0,1) -> uv1, (1,0) -> uv2,
// (1,1) -> uv3. Its nine values in storage order are the rows [[a, b, c], [e, f, k], [g, h, 1]] of
// (x, y) = ((a u + b v + c) / (g u + h v + 1), (e u + f v + k) / (g u + h v + 1)).
glm::mat3 HomographyFromQuad(const glm::vec2& uv0, const glm::vec2& uv1, const glm::vec2& uv2,
                             const glm::vec2& uv3);

// The inverse on the same storage (adjugate over determinant).
glm::mat3 InverseHomography(const glm::mat3& homography);

enum class WarpFault
{
    None,
    // A panel corner projects onto or behind the eye's image plane.
    CornerBehindEye,
    // The corners' images do not span a quadrilateral: no homography or no inverse.
    SingularHomography,
};

// The warp of one eye: the homography from panel coordinates into the eye image, its inverse, and
// whether they can be used. With a fault both matrices are the identity and must not be drawn:
// the caller clears the warped target instead.
struct PanelWarp
{
    WarpFault fault = WarpFault::None;
    glm::mat3 homography{1.0f};
    glm::mat3 inverse{1.0f};
};

// M = P_eye * V_eye projects the panel's corners into the eye image.
PanelWarp ComputePanelWarp(const glm::mat4& eyeProjection, const glm::mat4& eyeView,
                           const PanelGeometry& panel);

// Everything one stereo frame needs from the tracking data, the display specification and the
// scene camera (its view and projection, and the Viewer's aim length). Index 0 is the left eye,
// 1 the right eye.
struct StereoFrame
{
    PanelGeometry panel;
    PanelScale scale;
    glm::mat4 clipBox{1.0f};
    // Scene to panel frame.
    glm::mat4 display{1.0f};
    glm::mat4 eyeView[2]{glm::mat4(1.0f), glm::mat4(1.0f)};
    glm::mat4 eyeProjection[2]{glm::mat4(1.0f), glm::mat4(1.0f)};
    // The view each eye renders the scene with: eyeView * display.
    glm::mat4 sceneView[2]{glm::mat4(1.0f), glm::mat4(1.0f)};
    PanelWarp warp[2];
};

// `poses` and `projections` are indexed by tracking index (0 head, 1 left eye, 2 right eye).
// `depthZeroToOne` for Direct3D 11.
StereoFrame ComputeStereoFrame(const Pose (&poses)[3], const FovAngles (&projections)[3],
                               const DisplaySpec& spec, const glm::mat4& cameraView,
                               const glm::mat4& cameraProjection, float aimLength, bool realScale,
                               bool depthZeroToOne);

// Logs a warp fault once while it lasts: the first faulty warp of an eye writes one warning, later
// faulty warps of that eye write nothing until a good one re-arms it.
class WarpFaultLog
{
public:
    // `eye`: kTrackLeftEye or kTrackRightEye.
    void Note(int32_t eye, WarpFault fault);

private:
    std::array<bool, 3> logged_{};
};

} // namespace HalvoViewer::Viewer
