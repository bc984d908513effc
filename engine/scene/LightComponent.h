/*
 * Declares the lights of a scene as components that take their placement from the owning object.
 * The base class supplies transform, position and direction, an intermediate class adds colour,
 * and the concrete classes distinguish directional, point and spot lights.
 */
#pragma once

#include "engine/scene/SceneComponent.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

namespace HalvoViewer::Engine::Scene
{

// A light placed by its object. It shines along the object's negative Z axis, or along
// its negative Y axis when the orientation flag is 1.
class LightComponent : public SceneComponent
{
    HALVO_TYPE()

public:
    explicit LightComponent(std::string_view name) : SceneComponent(name) {}

    // Only the value 1 turns the light; any other value behaves like 0.
    void SetOrientationFlag(int32_t flag) { orientationFlag_ = flag; }
    int32_t GetOrientationFlag() const { return orientationFlag_; }

    glm::mat4 GetWorldTransform() const;
    glm::vec3 GetWorldPosition() const;
    // Not normalised.
    glm::vec3 GetWorldDirection() const;

private:
    int32_t orientationFlag_ = 0;
};

// Common base of the directional, point and spot lights, holding the colour they share. The colour
// starts as white and has no setter here.
class PunctualLightComponent : public LightComponent
{
    HALVO_ABSTRACT_TYPE()

public:
    using LightComponent::LightComponent;
    const glm::vec3& GetColor() const { return color_; }

private:
    glm::vec3 color_{1.0f, 1.0f, 1.0f};
};

// Adds no data of its own; its type alone tells it apart from the other punctual lights.
class PunctualDirectionalLightComponent : public PunctualLightComponent
{
    HALVO_TYPE()

public:
    using PunctualLightComponent::PunctualLightComponent;
};

class PunctualPointLightComponent : public PunctualLightComponent
{
    HALVO_TYPE()

public:
    using PunctualLightComponent::PunctualLightComponent;
};

// Cut-off angles in degrees, reflected as "CutoffOuterAngle" and "CutoffInnerAngle".
class PunctualSpotLightComponent : public PunctualLightComponent
{
    HALVO_TYPE()

public:
    using PunctualLightComponent::PunctualLightComponent;

    float GetCutoffOuterAngle() const { return cutoffOuterAngle_; }
    void SetCutoffOuterAngle(float angle) { cutoffOuterAngle_ = angle; }
    float GetCutoffInnerAngle() const { return cutoffInnerAngle_; }
    void SetCutoffInnerAngle(float angle) { cutoffInnerAngle_ = angle; }

private:
    // Give reflection the address of the field, so a write through the pointer changes the angle
    // without passing through the setter.
    static float* Outer(PunctualSpotLightComponent* light) { return &light->cutoffOuterAngle_; }
    static float* Inner(PunctualSpotLightComponent* light) { return &light->cutoffInnerAngle_; }

    // Both angles start equal, and the setters store each one without comparing it with the other.
    float cutoffOuterAngle_ = 35.0f;
    float cutoffInnerAngle_ = 35.0f;
};

} // namespace HalvoViewer::Engine::Scene
