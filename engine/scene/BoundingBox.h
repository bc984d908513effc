#pragma once

#include <glm/vec3.hpp>

#include <limits>

namespace HalvoViewer::Engine::Scene
{

// Axis-aligned box. The empty box has min at the largest float and max at its negation,
// so that growing it by any point gives that point.
struct BoundingBox
{
    static constexpr float kLargest = std::numeric_limits<float>::max();

    glm::vec3 min{kLargest};
    glm::vec3 max{-kLargest};

    static BoundingBox Empty() { return {}; }
    bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
};

} // namespace HalvoViewer::Engine::Scene
