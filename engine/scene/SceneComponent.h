#pragma once

#include "engine/core/Object.h"

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Scene
{

class SceneObject;

// A part of a scene object (camera, light, mesh reference, animation player), updated
// with its object every frame.
class SceneComponent : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    explicit SceneComponent(std::string_view name) : Object(name) {}

    virtual void Update(Core::Context* context, SceneObject* owner);

    void SetOwner(SceneObject* owner) { owner_ = owner; }
    SceneObject* GetOwner() const { return owner_; }

private:
    SceneObject* owner_ = nullptr;
};

} // namespace HalvoViewer::Engine::Scene
