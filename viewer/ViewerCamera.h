#pragma once

// The viewer's own orbit camera: a lens, a target, an eye and an up vector, from which it builds a
// right-handed view matrix and a perspective projection for the Viewer's viewport.

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace HalvoViewer::Engine::Scene
{
struct BoundingBox;
}

namespace HalvoViewer::Viewer
{

class Viewer;

class ViewerCamera
{
public:
    // Radius used to frame a scene that has nothing to measure (no meshes): three of them away
    // from the origin, instead of an eye at infinity.
    static constexpr float kDefaultRadius = 1.0f;

    // Recomputes view and projection from the Viewer's viewport and graphics API.
    void UpdateMatrices(const Viewer& viewer);
    const glm::mat4& GetViewMatrix() const { return view_; }
    const glm::mat4& GetProjectionMatrix() const { return projection_; }

    // Length of target - eye.
    float GetDistance() const;
    // Looks down -Z at the box centre from three radii in front of it.
    void FitToBounds(const Engine::Scene::BoundingBox& bounds, uint32_t width, uint32_t height);
    // Moves the eye along the eye-target line; positive amounts move it away.
    void Dolly(float amount);
    // Moves target and eye together across the view.
    void Pan(float horizontal, float vertical);
    // Takes over the pose of a camera whose view matrix is given; the target lies `distance` ahead.
    void SetFromViewMatrix(const glm::mat4& view, float distance);
    void SetAspect(uint32_t width, uint32_t height);
    void SetFov(float degrees) { fov_ = degrees; }
    void SetNear(float value) { near_ = value; }
    void SetFar(float value) { far_ = value; }

    float GetFov() const { return fov_; }
    float GetAspect() const { return aspect_; }
    float GetNear() const { return near_; }
    float GetFar() const { return far_; }
    const glm::vec3& GetTarget() const { return target_; }
    const glm::vec3& GetEye() const { return eye_; }
    const glm::vec3& GetUp() const { return up_; }
    float GetDistanceScale() const { return distanceScale_; }

private:
    float fov_ = 40.0f;
    float aspect_ = 1.0f;
    float near_ = 0.1f;
    float far_ = 10000.0f;
    glm::vec3 target_{0.0f, 0.0f, 0.0f};
    glm::vec3 eye_{0.0f, 0.0f, 1.0f};
    glm::vec3 up_{0.0f, 1.0f, 0.0f};
    float distanceScale_ = 1.0f;
    glm::mat4 view_{1.0f};
    glm::mat4 projection_{1.0f};
};

} // namespace HalvoViewer::Viewer
