#include "viewer/ViewerCamera.h"

#include "engine/core/Context.h"
#include "engine/scene/BoundingBox.h"
#include "viewer/Viewer.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

namespace HalvoViewer::Viewer
{

void ViewerCamera::UpdateMatrices(const Viewer& viewer)
{
    view_ = glm::lookAtRH(eye_, target_, up_);

    const float halfFov = fov_ * 3.14159265358979323846f / 180.0f * 0.5f;
    const float h = std::cos(halfFov) / std::sin(halfFov);
    const auto width = static_cast<float>(viewer.GetViewportWidth());
    const auto height = static_cast<float>(viewer.GetViewportHeight());
    const Engine::Core::Context* context = viewer.GetContext();
    const bool openGL = context != nullptr && context->GetGraphicsAPI() == 1;

    projection_ = glm::mat4(0.0f);
    projection_[0][0] = h * height / width;
    projection_[1][1] = h;
    projection_[2][3] = -1.0f;
    if (openGL)
    {
        projection_[2][2] = -(far_ + near_) / (far_ - near_);
        projection_[3][2] = -(2.0f * far_ * near_) / (far_ - near_);
    }
    else
    {
        projection_[2][2] = far_ / (near_ - far_);
        projection_[3][2] = -(far_ * near_) / (far_ - near_);
    }
}

float ViewerCamera::GetDistance() const
{
    return glm::length(target_ - eye_);
}

void ViewerCamera::FitToBounds(const Engine::Scene::BoundingBox& bounds, uint32_t width, uint32_t height)
{
    glm::vec3 centre(0.0f);
    float radius = kDefaultRadius;
    if (!bounds.IsEmpty())
    {
        // Halves are summed so that a box as wide as the float range still has a finite centre.
        centre = bounds.min * 0.5f + bounds.max * 0.5f;
        radius = glm::length(bounds.max - centre);
    }
    // A scene without meshes (the empty box), a box of one point or one too large to measure would
    // put the eye onto the target or at infinity, and every matrix built from it would be NaN.
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
        centre = glm::vec3(0.0f);
    if (!std::isfinite(radius) || !(radius > 0.0f))
        radius = kDefaultRadius;

    target_ = centre;
    eye_ = centre + glm::vec3(0.0f, 0.0f, 3.0f * radius);
    up_ = glm::vec3(0.0f, 1.0f, 0.0f);
    SetAspect(width, height);
}

void ViewerCamera::Dolly(float amount)
{
    const glm::vec3 offset = eye_ - target_;
    const float distance = glm::length(offset);
    float wanted = distance * (1.0f + amount);
    wanted = std::max(wanted, 0.01f * distanceScale_);
    wanted = std::min(wanted, 10000.0f * distanceScale_);
    eye_ = target_ + offset / distance * wanted;
}

void ViewerCamera::Pan(float horizontal, float vertical)
{
    const float distance = glm::length(target_ - eye_);
    // The stored degree number goes to the tangent as it is; the adjustment steps are set for that.
    const float t = std::tan(fov_);
    const glm::vec3 back = glm::normalize(eye_ - target_);
    const glm::vec3 right = glm::normalize(glm::cross(up_, back));
    const glm::vec3 up = glm::normalize(glm::cross(back, right));
    const glm::vec3 offset = right * (horizontal * distance * t * aspect_) + up * (-vertical * distance * t);
    target_ += offset;
    eye_ += offset;
}

void ViewerCamera::SetFromViewMatrix(const glm::mat4& view, float distance)
{
    const glm::mat4 world = glm::inverse(view);
    eye_ = glm::vec3(world[3]);
    const glm::vec3 forward = -glm::normalize(glm::vec3(world[2]));
    target_ = eye_ + forward * distance;
    up_ = glm::normalize(glm::vec3(world[1]));
}

void ViewerCamera::SetAspect(uint32_t width, uint32_t height)
{
    aspect_ = static_cast<float>(width) / static_cast<float>(height);
}

} // namespace HalvoViewer::Viewer
