/*
 * Evaluates keyframed curves at a tick time. Both curve types use the same search, which yields
 * either one key to return unchanged or two neighbours and a fraction; floats are then blended
 * linearly and rotations along an arc.
 */
#include "engine/scene/FCurve.h"

#include <algorithm>
#include <cmath>

namespace HalvoViewer::Engine::Scene
{

namespace
{

// Where `time` falls among the keys: the key to return as is, or the pair to blend.
template <typename Key>
struct Segment
{
    const Key* exact = nullptr;
    const Key* previous = nullptr;
    const Key* next = nullptr;
    float fraction = 0.0f;
};

// Needs at least one key, in ascending time; both callers handle the empty curve first. The result
// has either exact set or the previous and next pair, and its pointers refer into the key vector.
template <typename Key>
Segment<Key> Locate(const std::vector<Key>& keys, int64_t time)
{
    const auto found =
        std::lower_bound(keys.begin(), keys.end(), time, [](const Key& key, int64_t t) { return key.time < t; });
    if (found == keys.begin())
        return {&keys.front()};
    if (found == keys.end())
        return {&keys.back()};
    if (found->time == time)
        return {&*found};
    const Key& previous = *(found - 1);
    // Differences of extreme tick values do not fit 64 bits; take them wider.
    __extension__ using Wide = __int128;
    // For keys at 100 and 300, time 150 gives 50 / 200 = 0.25. The divisor is not zero, since
    // previous lies before the time and found after it.
    const float fraction = static_cast<float>(static_cast<Wide>(time) - previous.time) /
                           static_cast<float>(static_cast<Wide>(found->time) - previous.time);
    return {nullptr, &previous, &*found, fraction};
}

} // namespace

float FloatFCurve::Evaluate(int64_t time) const
{
    if (keys_.empty())
        return 0.0f;
    const Segment<Key> segment = Locate(keys_, time);
    if (segment.exact != nullptr)
        return segment.exact->value;
    const float a = segment.previous->value;
    const float b = segment.next->value;
    return a + segment.fraction * (b - a);
}

Core::Quaternion QuaternionFCurve::Evaluate(int64_t time) const
{
    if (keys_.empty())
        return {};
    const Segment<Key> segment = Locate(keys_, time);
    if (segment.exact != nullptr)
        return segment.exact->value;
    return InterpolateRotation(segment.previous->value, segment.next->value, segment.fraction);
}

Core::Quaternion InterpolateRotation(const Core::Quaternion& a, Core::Quaternion b, float u)
{
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0.0f)
    {
        // A quaternion and its negation are the same rotation; flipping b makes the blend take the
        // shorter way round.
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    if (d > 0.9999999f)
    {
        // Nearly equal keys: a linear blend, left unnormalised.
        const float wa = 1.0f - u;
        return {a.x * wa + b.x * u, a.y * wa + b.y * u, a.z * wa + b.z * u, a.w * wa + b.w * u};
    }
    // Here d lies between 0 and the threshold, so acos is defined and the division by sinTheta is
    // not by zero. Keys are expected to have unit length. At 90 degrees and u = 0.5 both weights
    // are about 0.707.
    const float theta = std::acos(d);
    const float sinTheta = std::sin(theta);
    const float wa = std::sin((1.0f - u) * theta);
    const float wb = std::sin(u * theta);
    return {(a.x * wa + b.x * wb) / sinTheta, (a.y * wa + b.y * wb) / sinTheta, (a.z * wa + b.z * wb) / sinTheta,
            (a.w * wa + b.w * wb) / sinTheta};
}

} // namespace HalvoViewer::Engine::Scene
