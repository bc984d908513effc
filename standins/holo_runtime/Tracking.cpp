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

constexpr double kPi = 3.14159265358979323846;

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

    double along = 0;
    double across = 0;
    if (s.path != ViewerPath::Still)
    {
        const double phase =
            2 * kPi * static_cast<double>(updates % s.pathPeriodUpdates) / s.pathPeriodUpdates;
        along = s.pathAmplitudeMetres * std::sin(phase);
        if (s.path == ViewerPath::Circle)
            across = s.pathAmplitudeMetres * (std::cos(phase) - 1);
    }
    const Vec3 head =
        centre + normal * static_cast<double>(s.eyeDistanceMetres) + right * along + up * across;
    const double half = s.eyeSeparationMetres / 2.0;
    const Vec3 positions[3] = {head, head - right * half, head + right * half};

    // The eye's orientation is the panel's: a turn about X by (tilt - pi/2) in the panel frame.
    // In the runtime's frame (X and Z negated) the turn's quaternion has its x part negated.
    const double turn = tilt - kPi / 2;
    const float qx = static_cast<float>(-std::sin(turn / 2));
    const float qw = static_cast<float>(std::cos(turn / 2));

    const Vec3 corners[4] = {up * h - right * (w / 2), right * (-w / 2), up * h + right * (w / 2),
                             right * (w / 2)};

    TrackedViewer viewer;
    for (int i = 0; i < 3; ++i)
    {
        const Vec3 p = positions[i];
        viewer.poses[i] = Pose{{qx, 0, 0, qw},
                               {static_cast<float>(-p.x), static_cast<float>(p.y), static_cast<float>(-p.z)}};
        double l = 1e30, r = -1e30, b = 1e30, t = -1e30;
        for (const Vec3& c : corners)
        {
            const Vec3 d = c - p;
            const double depth = -Dot(d, normal); // distance in front of the eye, > 0
            const double x = Dot(d, right) / depth;
            const double y = Dot(d, up) / depth;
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
