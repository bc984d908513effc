#pragma once

// Scene data that the GPU side draws carries the GPU objects made for it as render
// components, so that they live exactly as long as the data they stand for. Both classes
// live here so that programs without a renderer can still link the scene model.

#include "engine/core/Object.h"

#include <memory>
#include <vector>

namespace HalvoViewer::Engine::Render
{

class RenderComponent : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    explicit RenderComponent(std::string_view name) : Object(name) {}
};

} // namespace HalvoViewer::Engine::Render

namespace HalvoViewer::Engine::Scene
{

class RenderObject : public Core::Object
{
public:
    explicit RenderObject(std::string_view name) : Object(name) {}

    void AddRenderComponent(std::shared_ptr<Render::RenderComponent> component);
    // The first render component, in the order added, that IsA the record.
    Render::RenderComponent* FindRenderComponent(const Core::TypeRecord* record) const;

private:
    std::vector<std::shared_ptr<Render::RenderComponent>> renderComponents_;
};

} // namespace HalvoViewer::Engine::Scene
