#include "viewer/app/Stereo.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Viewer
{

namespace
{

// The unit-quaternion rotation of (x, y, z, w), set by field: the constructor's order depends on
// glm's configuration.
glm::mat3 RotationOf(float x, float y, float z, float w)
{
    glm::quat q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return glm::mat3_cast(q);
}

bool IsFinite(const glm::mat3& m)
{
    const float* values = glm::value_ptr(m);
    return std::all_of(values, values + 9, [](float value) { return std::isfinite(value); });
}

float LargestMagnitude(const glm::mat3& m)
{
    const float* values = glm::value_ptr(m);
    float largest = 0.0f;
    for (int i = 0; i < 9; ++i)
        largest = std::max(largest, std::fabs(values[i]));
    return largest;
}

const char* FaultText(WarpFault fault)
{
    switch (fault)
    {
    case WarpFault::CornerBehindEye:
        return "a panel corner lies behind the eye's image plane";
    case WarpFault::SingularHomography:
        return "the panel's image has no homography";
    case WarpFault::None:
        break;
    }
    return "";
}

} // namespace

glm::mat4 EyeViewMatrix(const Pose& pose)
{
    // K * R * K with K = diag(-1, 1, -1) is the rotation of the quaternion (-x, y, -z, w).
    const float* q = pose.orientation;
    const glm::mat3 rotation = RotationOf(-q[0], q[1], -q[2], q[3]);
    const glm::vec3 position =
        kCentimetresPerMetre * glm::vec3(-pose.position[0], pose.position[1], -pose.position[2]);
    glm::mat4 eyeToPanel(rotation);
    eyeToPanel[3] = glm::vec4(position, 1.0f);
    return glm::inverse(eyeToPanel);
}

glm::mat4 ProjectionFromFov(const FovAngles& fov, float nearPlane, float farPlane, bool depthZeroToOne)
{
    const float n = nearPlane;
    const float left = n * std::tan(fov.left);
    const float right = n * std::tan(fov.right);
    const float up = n * std::tan(fov.up);
    const float down = n * std::tan(fov.down);
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f * n / (right - left);
    m[1][1] = 2.0f * n / (up - down);
    m[2][0] = (right + left) / (right - left);
    m[2][1] = (up + down) / (up - down);
    m[2][3] = -1.0f;
    if (depthZeroToOne)
    {
        m[2][2] = farPlane / (nearPlane - farPlane);
        m[3][2] = -(nearPlane * farPlane) / (farPlane - nearPlane);
    }
    else
    {
        m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
        m[3][2] = -(2.0f * farPlane * nearPlane) / (farPlane - nearPlane);
    }
    return m;
}

PanelGeometry PanelFromSpec(const DisplaySpec& spec)
{
    return {kCentimetresPerMetre * spec.panelWidth, kCentimetresPerMetre * spec.panelHeight, spec.tilt};
}

PanelScale ComputePanelScale(const glm::mat4& cameraProjection, float aimLength, float panelHeightCm,
                             bool realScale)
{
    PanelScale result;
    result.tanHalfFov = 1.0f / cameraProjection[1][1];
    const float half = panelHeightCm / 2.0f;
    if (realScale)
    {
        result.scale = 1.0f;
        result.clipHalfSize = half;
    }
    else
    {
        result.scale = half / (result.tanHalfFov * aimLength);
        result.clipHalfSize = std::cos(kClipBoxTilt) * result.tanHalfFov * aimLength;
    }
    return result;
}

glm::mat4 ClipBoxMatrix(const glm::mat4& cameraView, float aimLength, float clipHalfSize)
{
    const glm::mat4 identity(1.0f);
    return glm::scale(identity, glm::vec3(1.0f / clipHalfSize)) *
           glm::rotate(identity, -kClipBoxTilt, glm::vec3(1.0f, 0.0f, 0.0f)) *
           glm::translate(identity, glm::vec3(0.0f, 0.0f, aimLength)) * cameraView;
}

glm::mat4 DisplayTransform(const glm::mat4& cameraView, float scale, float aimLength,
                           const PanelGeometry& panel)
{
    const glm::mat4 identity(1.0f);
    const float h = panel.heightCm;
    const glm::vec3 panelCentre(0.0f, 0.5f * std::sin(panel.tilt) * h, -0.5f * std::cos(panel.tilt) * h);
    return glm::translate(identity, panelCentre) *
           glm::rotate(identity, glm::half_pi<float>() - panel.tilt, glm::vec3(-1.0f, 0.0f, 0.0f)) *
           glm::translate(identity, glm::vec3(0.0f, 0.0f, scale * aimLength)) *
           glm::scale(identity, glm::vec3(scale)) * cameraView;
}

std::array<glm::vec3, 4> PanelCorners(const PanelGeometry& panel)
{
    const float halfWidth = panel.widthCm / 2.0f;
    const float topY = panel.heightCm * std::sin(panel.tilt);
    const float topZ = -panel.heightCm * std::cos(panel.tilt);
    return {glm::vec3(-halfWidth, topY, topZ), glm::vec3(-halfWidth, 0.0f, 0.0f),
            glm::vec3(halfWidth, topY, topZ), glm::vec3(halfWidth, 0.0f, 0.0f)};
}

std::optional<glm::vec2> ProjectPointToUV(const glm::mat4& viewProjection, const glm::vec3& point)
{
    const glm::vec4 clip = viewProjection * glm::vec4(point, 1.0f);
    if (!(clip.w > 0.0f))
        return std::nullopt;
    return glm::vec2((clip.x / clip.w + 1.0f) * 0.5f, 1.0f - (clip.y / clip.w + 1.0f) * 0.5f);
}

glm::mat3 HomographyFromQuad(const glm::vec2& uv0, const glm::vec2& uv1, const glm::vec2& uv2,
                             const glm::vec2& uv3)
{
    const glm::vec2 p0 = uv0;
    const glm::vec2 p1 = uv1;
    const glm::vec2 p2 = uv2;
    const glm::vec2 p3 = uv3;
    const float sumX = p0.x - p1.x - p2.x + p3.x;
    const float sumY = p0.y - p1.y - p2.y + p3.y;
    const float den = (p2.y - p3.y) * (p1.x - p3.x) - (p1.y - p3.y) * (p2.x - p3.x);
    const float h = ((p2.y - p3.y) * sumX - sumY * (p2.x - p3.x)) / den;
    const float g = ((p1.y - p3.y) * sumX - sumY * (p1.x - p3.x)) / (-den);
    const float stored[9] = {
        g * p2.x + (p2.x - p0.x),
        h * p1.x + (p1.x - p0.x),
        p0.x,
        g * p2.y + (p2.y - p0.y),
        h * p1.y + (p1.y - p0.y),
        p0.y,
        g,
        h,
        1.0f,
    };
    return glm::make_mat3(stored);
}

glm::mat3 InverseHomography(const glm::mat3& homography)
{
    return glm::inverse(homography);
}

PanelWarp ComputePanelWarp(const glm::mat4& eyeProjection, const glm::mat4& eyeView,
                           const PanelGeometry& panel)
{
    PanelWarp warp;
    const glm::mat4 viewProjection = eyeProjection * eyeView;
    const std::array<glm::vec3, 4> corners = PanelCorners(panel);
    std::array<glm::vec2, 4> uv;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const std::optional<glm::vec2> projected = ProjectPointToUV(viewProjection, corners[i]);
        if (!projected)
        {
            warp.fault = WarpFault::CornerBehindEye;
            return warp;
        }
        uv[i] = *projected;
    }
    const glm::mat3 homography = HomographyFromQuad(uv[0], uv[1], uv[2], uv[3]);
    // A determinant this small against the entries' size leaves no usable inverse in float.
    const float determinant = glm::determinant(homography);
    const float size = LargestMagnitude(homography);
    if (!IsFinite(homography) || !std::isfinite(determinant) ||
        std::fabs(determinant) <= 1e-6f * size * size * size)
    {
        warp.fault = WarpFault::SingularHomography;
        return warp;
    }
    const glm::mat3 inverse = InverseHomography(homography);
    if (!IsFinite(inverse))
    {
        warp.fault = WarpFault::SingularHomography;
        return warp;
    }
    warp.homography = homography;
    warp.inverse = inverse;
    return warp;
}

StereoFrame ComputeStereoFrame(const Pose (&poses)[3], const FovAngles (&projections)[3],
                               const DisplaySpec& spec, const glm::mat4& cameraView,
                               const glm::mat4& cameraProjection, float aimLength, bool realScale,
                               bool depthZeroToOne)
{
    StereoFrame frame;
    frame.panel = PanelFromSpec(spec);
    frame.scale = ComputePanelScale(cameraProjection, aimLength, frame.panel.heightCm, realScale);
    frame.clipBox = ClipBoxMatrix(cameraView, aimLength, frame.scale.clipHalfSize);
    frame.display = DisplayTransform(cameraView, frame.scale.scale, aimLength, frame.panel);
    const int32_t tracked[2] = {kTrackLeftEye, kTrackRightEye};
    for (int eye = 0; eye < 2; ++eye)
    {
        frame.eyeView[eye] = EyeViewMatrix(poses[tracked[eye]]);
        frame.eyeProjection[eye] =
            ProjectionFromFov(projections[tracked[eye]], kEyeNear, kEyeFar, depthZeroToOne);
        frame.sceneView[eye] = frame.eyeView[eye] * frame.display;
        frame.warp[eye] = ComputePanelWarp(frame.eyeProjection[eye], frame.eyeView[eye], frame.panel);
    }
    return frame;
}

void WarpFaultLog::Note(int32_t eye, WarpFault fault)
{
    if (eye < 0 || eye >= static_cast<int32_t>(logged_.size()))
        return;
    bool& logged = logged_[static_cast<size_t>(eye)];
    if (fault == WarpFault::None)
    {
        logged = false;
        return;
    }
    if (logged)
        return;
    logged = true;
    spdlog::warn("Display warp of the {} eye: {}; its warped image is cleared.",
                 eye == kTrackLeftEye ? "left" : (eye == kTrackRightEye ? "right" : "head"),
                 FaultText(fault));
}

} // namespace HalvoViewer::Viewer
