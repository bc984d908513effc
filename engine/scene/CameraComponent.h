#pragma once

#include "engine/scene/SceneComponent.h"

#include <glm/mat4x4.hpp>

#include <cstdint>

namespace HalvoViewer::Engine::Scene
{

// A perspective camera looking along its object's negative Z axis, Y up.
class CameraComponent : public SceneComponent
{
    HALVO_TYPE()

public:
    explicit CameraComponent(std::string_view name) : SceneComponent(name) {}

    // Copies the graphics API, which decides the projection's depth range.
    void Update(Core::Context* context, SceneObject* owner) override;

    float GetFov() const { return fov_; }
    void SetFov(float fov) { fov_ = fov; }
    float GetNear() const { return near_; }
    void SetNear(float nearPlane) { near_ = nearPlane; }
    float GetFar() const { return far_; }
    void SetFar(float farPlane) { far_ = farPlane; }

    // Right-handed perspective; depth 0..1 for Direct3D 11, -1..1 for OpenGL.
    glm::mat4 GetProjection(float width, float height) const;
    // The inverse of the owner's world matrix (identity without an owner).
    glm::mat4 GetView() const;

private:
    float fov_ = 35.0f;
    float near_ = 0.1f;
    float far_ = 1000.0f;
    int32_t graphicsAPI_ = 0;
};

} // namespace HalvoViewer::Engine::Scene
