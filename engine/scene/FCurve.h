#pragma once

#include "engine/core/MathTypes.h"

#include <cstdint>
#include <vector>

namespace HalvoViewer::Engine::Scene
{

// Keyframed float curve. Keys are appended in ascending time; evaluation clamps outside
// the keys and interpolates linearly between them.
class FloatFCurve
{
public:
    struct Key
    {
        int64_t time;
        float value;
    };

    void AddKey(const Key& key) { keys_.push_back(key); }
    // 0 for a curve without keys.
    float Evaluate(int64_t time) const;
    const std::vector<Key>& GetKeys() const { return keys_; }

private:
    std::vector<Key> keys_;
};

// The blend of two rotation keys a fraction u of the way from a to b, along the shorter arc (nearly
// equal keys blend linearly, unnormalised). What a rotation curve gives between its keys.
Core::Quaternion InterpolateRotation(const Core::Quaternion& a, Core::Quaternion b, float u);

// Keyframed rotation curve, interpolated along the shorter arc.
class QuaternionFCurve
{
public:
    struct Key
    {
        int64_t time;
        Core::Quaternion value;
    };

    void AddKey(const Key& key) { keys_.push_back(key); }
    // The identity for a curve without keys.
    Core::Quaternion Evaluate(int64_t time) const;
    const std::vector<Key>& GetKeys() const { return keys_; }

private:
    std::vector<Key> keys_;
};

} // namespace HalvoViewer::Engine::Scene
