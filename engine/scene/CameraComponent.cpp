#include "engine/scene/CameraComponent.h"

#include "engine/core/Context.h"
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <limits>

namespace HalvoViewer::Engine::Scene
{

HALVO_DEFINE_TYPE(CameraComponent, "CameraComponent", SceneComponent)

void CameraComponent::Update(Core::Context* context, SceneObject*)
{
    if (context != nullptr)
        graphicsAPI_ = context->GetGraphicsAPI();
}

glm::mat4 CameraComponent::GetProjection(float width, float height) const
{
    const float angle = fov_ * 0.017453292f * 0.5f;
    float f = std::cos(angle) / std::sin(angle);
    // A zero field of view would give an infinite focal factor; keep the matrix finite.
    constexpr float kLargestFocalFactor = 1e18f;
    if (!std::isfinite(f))
        f = std::copysign(kLargestFocalFactor, f);
    // The horizontal scale is f x h / w, multiplied before dividing: f x (h / w) rounds
    // differently for many viewport sizes. A width or height of 0 (or sizes that give no
    // finite aspect) keeps the vertical scale.
    const float aspect = height / width;
    float horizontal = f;
    if (std::isfinite(aspect) && aspect != 0.0f)
    {
        horizontal = f * height / width;
        // Only an absurd height overflows the product; the aspect first then stays finite.
        if (!std::isfinite(horizontal))
            horizontal = f * aspect;
    }
    // Equal near and far planes would divide by zero; separate them by a sliver.
    float range = far_ - near_;
    if (range == 0.0f)
        range = std::max(std::abs(far_) * std::numeric_limits<float>::epsilon(),
                         std::numeric_limits<float>::min());

    glm::mat4 projection(0.0f);
    projection[0][0] = horizontal;
    projection[1][1] = f;
    projection[2][3] = -1.0f;
    if (graphicsAPI_ == 1)
    {
        projection[2][2] = -(far_ + near_) / range;
        projection[3][2] = -(2.0f * far_ * near_) / range;
    }
    else
    {
        projection[2][2] = far_ / -range;
        projection[3][2] = -(far_ * near_) / range;
    }
    return projection;
}

glm::mat4 CameraComponent::GetView() const
{
    const SceneObject* owner = GetOwner();
    return owner != nullptr ? glm::inverse(owner->GetWorldMatrix()) : glm::mat4(1.0f);
}

} // namespace HalvoViewer::Engine::Scene
