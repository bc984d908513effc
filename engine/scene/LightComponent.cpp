/*
 * Registers the light types for reflection and derives a light's placement from its owner's world
 * matrix. Position and direction are both read from the columns of GetWorldTransform, so the
 * orientation flag is handled in one place.
 */
#include "engine/scene/LightComponent.h"

#include "engine/core/Property.h"
#include "engine/scene/SceneObject.h"

#include <glm/gtc/matrix_transform.hpp>

namespace HalvoViewer::Engine::Scene
{

HALVO_DEFINE_TYPE(LightComponent, "LightComponent", SceneComponent)
// The record's name is one letter short of the class name; kind queries rely on the record, not the name.
HALVO_DEFINE_TYPE(PunctualLightComponent, "PuctualLightComponent", LightComponent)
HALVO_DEFINE_TYPE(PunctualDirectionalLightComponent, "PunctualDirectionalLightComponent", PunctualLightComponent)
HALVO_DEFINE_TYPE(PunctualPointLightComponent, "PunctualPointLightComponent", PunctualLightComponent)

const Core::TypeRecord* PunctualSpotLightComponent::StaticType()
{
    // Static, because the record refers to these properties after the call has returned. They are
    // built on the first call.
    static const Core::PropertyT<PunctualSpotLightComponent, float> outer("CutoffOuterAngle", &Outer, &Outer);
    static const Core::PropertyT<PunctualSpotLightComponent, float> inner("CutoffInnerAngle", &Inner, &Inner);
    static const Core::Property* const properties[] = {&outer, &inner};
    static const Core::TypeRecord record("PunctualSpotLightComponent", PunctualLightComponent::StaticType(),
                                         properties, std::size(properties));
    return &record;
}

glm::mat4 LightComponent::GetWorldTransform() const
{
    const SceneObject* owner = GetOwner();
    glm::mat4 transform = owner != nullptr ? owner->GetWorldMatrix() : glm::mat4(1.0f);
    // The rotation is applied in the light's own space and turns its negative Z axis onto the
    // owner's negative Y axis. The translation column is unchanged, so the position does not
    // depend on the flag.
    if (orientationFlag_ == 1)
        transform = glm::rotate(transform, -1.5707964f, glm::vec3(1.0f, 0.0f, 0.0f));
    return transform;
}

glm::vec3 LightComponent::GetWorldPosition() const
{
    return glm::vec3(GetWorldTransform()[3]);
}

glm::vec3 LightComponent::GetWorldDirection() const
{
    // Scale in the owner's matrix carries over: a uniform scale of 2 gives a vector of length 2.
    return -glm::vec3(GetWorldTransform()[2]);
}

} // namespace HalvoViewer::Engine::Scene
