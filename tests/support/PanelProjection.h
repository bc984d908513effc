#pragma once

// Where a person sees a point on a flat display panel: the ray from the eye through the point meets
// the panel's plane, and the meeting point is told in the panel's own coordinates. Plain ray
// geometry from the panel's corners and the eye's position, in any one frame and unit.

#include <glm/glm.hpp>
#include <optional>

namespace HalvoViewer::Testing
{

// The corners of a rectangular panel as it stands in space.
struct PanelQuad
{
    glm::dvec3 topLeft, bottomLeft, topRight, bottomRight;
};

// u from the left edge (0) to the right edge (1), v from the top edge (0) to the bottom edge (1);
// outside 0..1 off the panel. Nothing when the ray runs along the panel's plane or meets it behind
// the eye.
inline std::optional<glm::dvec2> PanelPointSeen(const PanelQuad& panel, const glm::dvec3& eye,
                                                const glm::dvec3& point)
{
    const glm::dvec3 across = panel.topRight - panel.topLeft;
    const glm::dvec3 down = panel.bottomLeft - panel.topLeft;
    const glm::dvec3 normal = glm::cross(across, down);
    const glm::dvec3 ray = point - eye;
    const double facing = glm::dot(ray, normal);
    if (std::abs(facing) < 1e-12 * glm::length(ray) * glm::length(normal))
        return std::nullopt;
    const double along = glm::dot(panel.topLeft - eye, normal) / facing;
    if (along <= 0.0)
        return std::nullopt;
    const glm::dvec3 offset = eye + along * ray - panel.topLeft;
    return glm::dvec2(glm::dot(offset, across) / glm::dot(across, across),
                      glm::dot(offset, down) / glm::dot(down, down));
}

} // namespace HalvoViewer::Testing
