#include "standins/holo_runtime/Tracking.h"

#include <algorithm>
#include <cmath>

namespace HoloRuntime
{

namespace
{

struct Vec3
{
    double x = 0, y = 0, z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Normalised(Vec3 a)
{
    return a * (1.0 / std::sqrt(Dot(a, a)));
}

constexpr double kPi = 3.14159265358979323846;

// An eye's axes in the panel frame: x right, y up, z backwards (the eye looks along -z).
struct EyeAxes
{
    Vec3 x, y, z;
};

// Looking along `forward` with the panel's up as the upward hint (its normal when they are parallel).
EyeAxes LookAlong(Vec3 forward, Vec3 up, Vec3 normal)
{
    const Vec3 f = Normalised(forward);
    Vec3 x = Cross(f, up);
    if (Dot(x, x) < 1e-12)
        x = Cross(f, normal);
    x = Normalised(x);
    return {x, Cross(x, f), f * -1.0};
}

bool SeesAllCorners(const EyeAxes& axes, Vec3 eye, const Vec3 (&corners)[4])
{
    for (const Vec3& c : corners)
        if (-Dot(c - eye, axes.z) < 1e-4)
            return false;
    return true;
}

// The pose in the runtime's frame (the panel frame with X and Z negated): position and the
// quaternion (x, y, z, w) of the eye's rotation K * [x y z] * K, K = diag(-1, 1, -1).
Pose PoseOf(const EyeAxes& axes, Vec3 p)
{
    // m[row][column] of K * R * K: the entries of R with the sign of (row flipped) * (column flipped).
    const Vec3 columns[3] = {axes.x, axes.y, axes.z};
    const double sign[3] = {-1, 1, -1};
    double m[3][3];
    for (int c = 0; c < 3; ++c)
    {
        const double values[3] = {columns[c].x, columns[c].y, columns[c].z};
        for (int r = 0; r < 3; ++r)
            m[r][c] = sign[r] * sign[c] * values[r];
    }
    double x, y, z, w;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0)
    {
        const double k = 2 * std::sqrt(1 + trace);
        w = k / 4;
        x = (m[2][1] - m[1][2]) / k;
        y = (m[0][2] - m[2][0]) / k;
        z = (m[1][0] - m[0][1]) / k;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const double k = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        w = (m[2][1] - m[1][2]) / k;
        x = k / 4;
        y = (m[0][1] + m[1][0]) / k;
        z = (m[0][2] + m[2][0]) / k;
    }
    else if (m[1][1] > m[2][2])
    {
        const double k = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        w = (m[0][2] - m[2][0]) / k;
        x = (m[0][1] + m[1][0]) / k;
        y = k / 4;
        z = (m[1][2] + m[2][1]) / k;
    }
    else
    {
        const double k = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        w = (m[1][0] - m[0][1]) / k;
        x = (m[0][2] + m[2][0]) / k;
        y = (m[1][2] + m[2][1]) / k;
        z = k / 4;
    }
    return Pose{{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)},
                {static_cast<float>(-p.x), static_cast<float>(p.y), static_cast<float>(-p.z)}};
}

} // namespace

TrackedViewer TrackViewer(const Settings& s, int64_t updates)
{
    const double tilt = s.tiltRadians;
    const double w = s.panelWidthMetres;
    const double h = s.panelHeightMetres;
    // The panel's axes in the panel frame: right, up along the panel, and its normal to the viewer.
    const Vec3 right{1, 0, 0};
    const Vec3 up{0, std::sin(tilt), -std::cos(tilt)};
    const Vec3 normal{0, std::cos(tilt), std::sin(tilt)};
    const Vec3 centre = up * (h / 2);

    double along = s.headOffsetRightMetres;
    double across = s.headOffsetUpMetres;
    if (s.path != ViewerPath::Still)
    {
        const double phase =
            2 * kPi * static_cast<double>(updates % s.pathPeriodUpdates) / s.pathPeriodUpdates;
        along += s.pathAmplitudeMetres * std::sin(phase);
        if (s.path == ViewerPath::Circle)
            across += s.pathAmplitudeMetres * (std::cos(phase) - 1);
    }
    const Vec3 head =
        centre + normal * static_cast<double>(s.eyeDistanceMetres) + right * along + up * across;
    const double half = s.eyeSeparationMetres / 2.0;
    const Vec3 positions[3] = {head, head - right * half, head + right * half};

    const Vec3 corners[4] = {up * h - right * (w / 2), right * (-w / 2), up * h + right * (w / 2),
                             right * (w / 2)};

    TrackedViewer viewer;
    for (int i = 0; i < 3; ++i)
    {
        const Vec3 p = positions[i];
        EyeAxes axes = {right, up, normal};
        if (s.gaze != EyeGaze::Square)
        {
            const Vec3 forward = s.gaze == EyeGaze::Centre
                                     ? centre - p
                                     : Vec3{s.gazeDirection[0], s.gazeDirection[1], s.gazeDirection[2]};
            axes = LookAlong(forward, up, normal);
            if (!SeesAllCorners(axes, p, corners))
            {
                // An eye cannot have a frustum through corners behind it: it looks at the centre.
                axes = LookAlong(centre - p, up, normal);
                viewer.gazeRefused = true;
            }
        }
        viewer.poses[i] = PoseOf(axes, p);
        double l = 1e30, r = -1e30, b = 1e30, t = -1e30;
        for (const Vec3& c : corners)
        {
            const Vec3 d = c - p;
            const double depth = -Dot(d, axes.z); // distance in front of the eye, > 0
            const double x = Dot(d, axes.x) / depth;
            const double y = Dot(d, axes.y) / depth;
            l = std::min(l, x);
            r = std::max(r, x);
            b = std::min(b, y);
            t = std::max(t, y);
        }
        viewer.frusta[i] = FovAngles{static_cast<float>(std::atan(l)), static_cast<float>(std::atan(r)),
                                     static_cast<float>(std::atan(t)), static_cast<float>(std::atan(b))};
    }
    return viewer;
}

} // namespace HoloRuntime
