/*
 * Keeps shared render components on a scene data object and finds them again by type record,
 * scanning in insertion order.
 */
#include "engine/scene/RenderObject.h"

namespace HalvoViewer::Engine::Render
{

HALVO_DEFINE_TYPE(RenderComponent, "RenderComponent", Core::Object)

} // namespace HalvoViewer::Engine::Render

namespace HalvoViewer::Engine::Scene
{

void RenderObject::AddRenderComponent(std::shared_ptr<Render::RenderComponent> component)
{
    renderComponents_.push_back(std::move(component));
}

Render::RenderComponent* RenderObject::FindRenderComponent(const Core::TypeRecord* record) const
{
    for (const auto& component : renderComponents_)
    {
        // AddRenderComponent stores null pointers too, so each entry is tested first.
        if (component != nullptr && component->IsA(record))
            return component.get();
    }
    return nullptr;
}

} // namespace HalvoViewer::Engine::Scene
