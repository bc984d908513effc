/*
 * Flattens the added scenes into lists of meshes, cameras and lights, and derives the camera and
 * light records a render reads. Scenes are held by shared ownership, while the lists only borrow
 * from them. Scenes and viewport size therefore come first, then AddRenderCameraSettings, then the
 * getters. A free camera and a default light stand in where the scenes offer none or the
 * free-camera flag is set.
 */
#include "engine/render/RenderSettings.h"

#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Render
{

RenderSettings::RenderSettings() = default;

void RenderSettings::AddScene(std::shared_ptr<Scene::Scene> scene)
{
    // Only stores the scene; its components show up after the next AddRenderCameraSettings. A null
    // scene is accepted here and skipped there.
    scenes_.push_back(std::move(scene));
}

void RenderSettings::Clear()
{
    // The lists and records borrow from the scenes: they go with them, so nothing points into
    // a released scene until the caller rebuilds.
    scenes_.clear();
    meshComponents_.clear();
    cameraComponents_.clear();
    lightComponents_.clear();
    cameraRecords_.clear();
    lightRecords_.clear();
    cameraIndex_ = 0;
    freeCameraFlag_ = false;
}

void RenderSettings::SetViewportSize(uint32_t width, uint32_t height)
{
    width_ = width;
    height_ = height;
}

// Rebuilds everything from scratch, so repeated calls do not pile up duplicates. Views,
// projections and light placements are read here, and a later SetViewportSize takes effect only at
// the next call.
void RenderSettings::AddRenderCameraSettings()
{
    meshComponents_.clear();
    cameraComponents_.clear();
    lightComponents_.clear();
    cameraRecords_.clear();
    lightRecords_.clear();

    for (const auto& scene : scenes_)
    {
        if (scene != nullptr)
            CollectComponents(scene->GetRoot());
    }

    for (Scene::CameraComponent* camera : cameraComponents_)
    {
        float width = static_cast<float>(width_);
        float height = static_cast<float>(height_);
        // One zero side replaces both, so 800 x 0 becomes 1 x 1 and the projection is not computed
        // from a zero size.
        if (width_ == 0 || height_ == 0)
        {
            spdlog::warn("RenderSettings::AddRenderCameraSettings(): width = {} height = {}", width_,
                         height_);
            width = 1.0f;
            height = 1.0f;
        }
        cameraRecords_.push_back({camera, camera->GetView(), camera->GetProjection(width, height)});
    }

    for (Scene::LightComponent* light : lightComponents_)
        lightRecords_.push_back({light, light->GetWorldPosition(), light->GetWorldDirection()});
}

// Walks depth first, parent before children, which fixes the indices the getters use. The three
// checks are independent: one object can add a mesh, a camera and a light.
void RenderSettings::CollectComponents(Scene::SceneObject* object)
{
    if (object == nullptr)
        return;
    if (auto* mesh =
            Core::Cast<Scene::MeshComponent>(object->GetComponent(Scene::MeshComponent::StaticType())))
        meshComponents_.push_back(mesh);
    if (auto* camera =
            Core::Cast<Scene::CameraComponent>(object->GetComponent(Scene::CameraComponent::StaticType())))
        cameraComponents_.push_back(camera);
    if (auto* light =
            Core::Cast<Scene::LightComponent>(object->GetComponent(Scene::LightComponent::StaticType())))
        lightComponents_.push_back(light);
    for (size_t i = 0; i < object->GetChildCount(); ++i)
        CollectComponents(object->GetChild(i));
}

Scene::MeshComponent* RenderSettings::GetMeshComponent(uint64_t index) const
{
    return index < meshComponents_.size() ? meshComponents_[index] : nullptr;
}

Scene::CameraComponent* RenderSettings::GetCamera(uint64_t index) const
{
    return index < cameraComponents_.size() ? cameraComponents_[index] : nullptr;
}

RenderCameraSettings* RenderSettings::GetCameraSettings()
{
    // An index past the end also selects the free camera, for example index 2 with two cameras.
    // The pointer into the records is valid only until the next rebuild or Clear.
    if (!freeCameraFlag_ && cameraIndex_ < cameraRecords_.size())
        return &cameraRecords_[cameraIndex_];
    return &freeCamera_;
}

// Reports 1 for the default light, using the same condition as GetLightSettings, so each index
// below this count yields a non-null record.
uint64_t RenderSettings::GetLightCount() const
{
    if (freeCameraFlag_ || lightRecords_.empty())
        return 1;
    return lightRecords_.size();
}

const RenderLightSettings* RenderSettings::GetLightSettings(uint64_t index) const
{
    if (!freeCameraFlag_ && !lightRecords_.empty())
        return index < lightRecords_.size() ? &lightRecords_[index] : nullptr;
    return index == 0 ? &defaultLight_ : nullptr;
}

} // namespace HalvoViewer::Engine::Render
