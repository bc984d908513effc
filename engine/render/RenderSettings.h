#pragma once

// What one render of a scene needs, gathered in one place: viewport size, scenes, the mesh,
// camera and light components found in them, one record per camera and per light in world
// terms, a free camera and a default light. Every component pointer is borrowed from the
// scenes in the scene list.

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

namespace HalvoViewer::Engine::Scene
{
class CameraComponent;
class LightComponent;
class MeshComponent;
class Scene;
class SceneObject;
} // namespace HalvoViewer::Engine::Scene

namespace HalvoViewer::Engine::Render
{

struct RenderCameraSettings
{
    Scene::CameraComponent* camera = nullptr; // null in the free-camera record
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
};

struct RenderLightSettings
{
    Scene::LightComponent* light = nullptr; // null in the default light
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f}; // not normalised
};

class RenderSettings
{
public:
    RenderSettings();

    void AddScene(std::shared_ptr<Scene::Scene> scene);
    // Releases the scenes and, with them, everything collected from them.
    void Clear();
    void SetViewportSize(uint32_t width, uint32_t height);

    // Rebuilds the component lists and the records from the scene list.
    void AddRenderCameraSettings();
    void CollectComponents(Scene::SceneObject* object);

    uint64_t GetMeshComponentCount() const { return meshComponents_.size(); }
    Scene::MeshComponent* GetMeshComponent(uint64_t index) const;
    uint64_t GetCameraCount() const { return cameraComponents_.size(); }
    Scene::CameraComponent* GetCamera(uint64_t index) const;

    // The record in use; never null. Callers may write through it.
    RenderCameraSettings* GetCameraSettings();
    uint64_t GetLightCount() const;
    const RenderLightSettings* GetLightSettings(uint64_t index) const;

    void SetFreeCameraSettings(const RenderCameraSettings& settings) { freeCamera_ = settings; }
    void SetCameraIndex(uint64_t index) { cameraIndex_ = index; }
    uint64_t GetCameraIndex() const { return cameraIndex_; }
    void SetFreeCamera(bool freeCamera) { freeCameraFlag_ = freeCamera; }
    bool IsFreeCamera() const { return freeCameraFlag_; }

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<std::shared_ptr<Scene::Scene>> scenes_;
    std::vector<Scene::MeshComponent*> meshComponents_;
    std::vector<Scene::CameraComponent*> cameraComponents_;
    std::vector<Scene::LightComponent*> lightComponents_;
    RenderCameraSettings freeCamera_;
    RenderLightSettings defaultLight_;
    std::vector<RenderCameraSettings> cameraRecords_;
    std::vector<RenderLightSettings> lightRecords_;
    bool freeCameraFlag_ = false;
    uint64_t cameraIndex_ = 0;
};

} // namespace HalvoViewer::Engine::Render
