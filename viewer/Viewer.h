#pragma once

// What the viewer shows: the current scene with its bounds, the free camera, the render settings,
// the small scene of the camera-aim plane, the running import with the options to apply when it
// ends, the load state the client polls, the real-scale flags and the stop flag. Everything runs on
// the owning thread; only the import inside the held importer runs on a thread of its own.

#include "engine/render/RenderSettings.h"
#include "engine/scene/BoundingBox.h"
#include "viewer/ViewerCamera.h"

#include <cstdint>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <string>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Render
{
class DepthStencil;
class Renderer;
class RenderTarget;
} // namespace HalvoViewer::Engine::Render

namespace HalvoViewer::Engine::Scene
{
class Scene;
class SceneObject;
} // namespace HalvoViewer::Engine::Scene

namespace HalvoViewer::Importer
{
class Importer;
}

namespace HalvoViewer::Viewer
{

// 0 idle, 1 loading, 2 scene ready, 3 exporting.
enum ViewerPhase : int32_t
{
    ViewerPhaseIdle = 0,
    ViewerPhaseLoading = 1,
    ViewerPhaseSceneReady = 2,
    ViewerPhaseExporting = 3,
};

// What to apply once a load has installed its scene: the scene camera to select (by the name of
// its object) and the aim length.
struct SceneLoadOptions
{
    std::optional<std::string> camera;
    std::optional<float> aimLength;
};

// An aim length every eye matrix can be built from: finite and above zero. Anything else (zero,
// negatives, infinity, NaN) must be refused by whoever is handed it.
bool IsValidAimLength(float length);

class Viewer
{
public:
    explicit Viewer(std::shared_ptr<Engine::Core::Context> context);
    // Waits for a running import without limit before anything is released.
    virtual ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Loading. The importer has already started; the old scene leaves the screen at once. A null
    // importer is refused with a warning and changes nothing.
    void OpenScene(std::unique_ptr<Importer::Importer> importer, SceneLoadOptions options);
    // True when no import runs; a negative time waits for the end, 0 only polls.
    bool WaitForLoad(int32_t milliseconds);
    // Per-frame step: installs a finished load, updates the scene and the aim plane.
    void Update();
    // Installs a load result; the handle may be empty (a failed load).
    void SetScene(std::shared_ptr<Engine::Scene::Scene> scene, const SceneLoadOptions& options);
    void StartExporting();

    // Rendering.
    void Render();
    void UpdateAndRender();
    void Resize(uint32_t width, uint32_t height);
    void SetRenderTarget(Engine::Render::RenderTarget* target) { renderTarget_ = target; }
    void SetDepthStencil(Engine::Render::DepthStencil* depthStencil) { depthStencil_ = depthStencil; }
    void ClearRenderTargets();
    void SetRenderer(std::shared_ptr<Engine::Render::Renderer> renderer);
    Engine::Render::Renderer* GetRenderer() const { return renderer_.get(); }
    glm::vec4& GetClearColor() { return clearColor_; }

    // Camera.
    ViewerCamera& GetCamera() { return camera_; }
    const ViewerCamera& GetCamera() const { return camera_; }
    Engine::Render::RenderSettings& GetSceneRenderSettings() { return sceneSettings_; }
    void UpdateFreeCamera();
    void ResetFreeCamera();

    // State.
    Engine::Core::Context* GetContext() const { return context_.get(); }
    Engine::Scene::Scene* GetScene() const { return scene_.get(); }
    const std::shared_ptr<Engine::Scene::Scene>& GetSceneHandle() const { return scene_; }
    const Engine::Scene::BoundingBox& GetBounds() const { return bounds_; }
    Importer::Importer* GetImporter() const { return importer_.get(); }
    int32_t GetLoadingState() const { return loadingState_; }
    int32_t GetPhase() const { return phase_; }
    void SetPhase(int32_t phase) { phase_ = phase; }
    float GetCameraAimLength() const { return cameraAimLength_; }
    // Refuses, with a warning line, a length that IsValidAimLength rejects.
    void SetCameraAimLength(float length);
    bool IsCameraAimEditing() const { return cameraAimEditing_; }
    void SetCameraAimEditing(bool editing) { cameraAimEditing_ = editing; }
    bool IsRealScaleEnabled() const { return realScaleEnabled_; }
    void SetRealScaleEnabled(bool enabled) { realScaleEnabled_ = enabled; }
    bool IsRealScale() const { return realScale_; }
    void SetRealScale(bool realScale) { realScale_ = realScale; }
    void RequestStop() { stopRequested_ = true; }
    bool IsStopRequested() const { return stopRequested_; }
    uint32_t GetViewportWidth() const { return viewportWidth_; }
    uint32_t GetViewportHeight() const { return viewportHeight_; }

    // The aim scene and its plane object "camera_aim_plane".
    Engine::Scene::Scene* GetAimScene() const { return aimScene_.get(); }
    Engine::Scene::SceneObject* GetAimPlane() const { return aimPlane_; }
    Engine::Render::RenderSettings& GetAimRenderSettings() { return aimSettings_; }

private:
    void DestroyImporter();
    void UpdateAimPlane();

    std::shared_ptr<Engine::Core::Context> context_;
    std::shared_ptr<Engine::Scene::Scene> scene_;
    Engine::Scene::BoundingBox bounds_{glm::vec3(0.0f), glm::vec3(0.0f)};
    ViewerCamera camera_;
    Engine::Render::RenderSettings sceneSettings_;
    std::shared_ptr<Engine::Render::Renderer> renderer_;
    uint32_t viewportWidth_ = 0;
    uint32_t viewportHeight_ = 0;
    Engine::Render::RenderTarget* renderTarget_ = nullptr;
    Engine::Render::DepthStencil* depthStencil_ = nullptr;
    glm::vec4 clearColor_{0.2f, 0.2f, 0.2f, 1.0f};
    std::shared_ptr<Engine::Scene::Scene> aimScene_;
    Engine::Render::RenderSettings aimSettings_;
    bool cameraAimEditing_ = false;
    Engine::Scene::SceneObject* aimPlane_ = nullptr;
    float cameraAimLength_ = 100.0f;
    int32_t loadingState_ = 0;
    int32_t phase_ = ViewerPhaseIdle;
    std::unique_ptr<Importer::Importer> importer_;
    std::optional<SceneLoadOptions> pendingOptions_;
    bool realScaleEnabled_ = false;
    bool realScale_ = false;
    bool stopRequested_ = false;
};

} // namespace HalvoViewer::Viewer
