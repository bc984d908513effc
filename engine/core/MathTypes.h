#pragma once

// Value types of the reflected vector and rotation properties. They are plain records,
// layout-compatible with the glm types the scene code computes with; the conversions
// below copy member by member.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace HalvoViewer::Engine::Core
{

template <typename T, int N>
struct VectorT;

template <>
struct VectorT<float, 3>
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const VectorT&) const = default;
};

using Vector3 = VectorT<float, 3>;

struct Quaternion
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    bool operator==(const Quaternion&) const = default;
};

static_assert(sizeof(Vector3) == sizeof(glm::vec3));
static_assert(sizeof(Quaternion) == sizeof(glm::quat));

inline glm::vec3 ToGlm(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

inline Vector3 FromGlm(const glm::vec3& v)
{
    return {v.x, v.y, v.z};
}

inline glm::quat ToGlm(const Quaternion& q)
{
    return glm::quat(q.w, q.x, q.y, q.z); // glm's constructor takes w first
}

inline Quaternion FromGlm(const glm::quat& q)
{
    return {q.x, q.y, q.z, q.w};
}

} // namespace HalvoViewer::Engine::Core
