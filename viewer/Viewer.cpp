#include "viewer/Viewer.h"

#include "engine/core/Context.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderSubsystem.h"
#include "engine/render/Renderer.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "importer/Importer.h"

#include <cmath>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Viewer
{

namespace
{
const Engine::Scene::BoundingBox kZeroBounds{glm::vec3(0.0f), glm::vec3(0.0f)};
}

bool IsValidAimLength(float length)
{
    return std::isfinite(length) && length > 0.0f;
}

Viewer::Viewer(std::shared_ptr<Engine::Core::Context> context)
    : context_(std::move(context)), aimScene_(std::make_shared<Engine::Scene::Scene>(""))
{
    auto material = aimScene_->CreateMaterial<Engine::Scene::SimpleMaterial>();
    material->SetColor(0.2f, 0.2f, 0.8f, 0.5f);
    aimPlane_ =
        Engine::Scene::CreatePlaneMesh(aimScene_.get(), material, 1.0f, 1.0f, "camera_aim_plane", nullptr);
    aimSettings_.AddScene(aimScene_);
}

Viewer::~Viewer()
{
    DestroyImporter();
}

void Viewer::DestroyImporter()
{
    if (importer_ == nullptr)
        return;
    importer_->Wait(-1);
    importer_.reset();
}

void Viewer::OpenScene(std::unique_ptr<Importer::Importer> importer, SceneLoadOptions options)
{
    // Without an importer nothing would ever end the load, and the client would wait for it forever.
    if (importer == nullptr)
    {
        spdlog::warn("Viewer::OpenScene(): importer is nullptr.");
        return;
    }
    DestroyImporter();
    loadingState_ = 1;
    phase_ = ViewerPhaseLoading;
    importer_ = std::move(importer);
    pendingOptions_ = std::move(options);
    scene_.reset();
    bounds_ = kZeroBounds;
}

bool Viewer::WaitForLoad(int32_t milliseconds)
{
    if (importer_ == nullptr)
        return true;
    return importer_->Wait(milliseconds);
}

void Viewer::Update()
{
    if (importer_ != nullptr && importer_->Wait(0))
    {
        const SceneLoadOptions options = pendingOptions_.value_or(SceneLoadOptions{});
        SetScene(importer_->GetScene(), options);
        importer_.reset();
        pendingOptions_.reset();
    }

    if (scene_ != nullptr)
    {
        scene_->Update(context_.get());
        sceneSettings_.SetViewportSize(viewportWidth_, viewportHeight_);
        sceneSettings_.AddRenderCameraSettings();
    }

    UpdateAimPlane();
}

void Viewer::UpdateAimPlane()
{
    // [1][1] of a perspective projection is the cotangent of half the vertical field of view, so
    // the plane covers 90 % of the view at the aim distance.
    const float p = sceneSettings_.GetCameraSettings()->projection[1][1];
    const float aspect = static_cast<float>(viewportWidth_) / static_cast<float>(viewportHeight_);
    aimPlane_->SetTranslation(glm::vec3(0.0f, 0.0f, -cameraAimLength_));
    aimPlane_->SetScale(
        glm::vec3(2.0f * cameraAimLength_ / p * aspect * 0.9f, 2.0f * cameraAimLength_ / p * 0.9f, 1.0f));
    aimScene_->Update(context_.get());
    aimSettings_.SetViewportSize(viewportWidth_, viewportHeight_);
    aimSettings_.AddRenderCameraSettings();
}

void Viewer::SetScene(std::shared_ptr<Engine::Scene::Scene> scene, const SceneLoadOptions& options)
{
    sceneSettings_.Clear();
    scene_ = std::move(scene);

    if (scene_ == nullptr)
    {
        // The clear released the old scene: rebuild at once, so that no list or camera record
        // keeps a component of it for the next camera step to read.
        sceneSettings_.AddRenderCameraSettings();
        bounds_ = kZeroBounds;
        loadingState_ = 0;
        phase_ = ViewerPhaseIdle;
        return;
    }

    scene_->Update(context_.get());
    bounds_ = scene_->ComputeBounds();
    camera_.FitToBounds(bounds_, viewportWidth_, viewportHeight_);
    camera_.UpdateMatrices(*this);
    sceneSettings_.SetFreeCameraSettings({nullptr, camera_.GetViewMatrix(), camera_.GetProjectionMatrix()});
    cameraAimLength_ = camera_.GetDistance();
    context_->ResetTimer();
    loadingState_ = 0;
    phase_ = ViewerPhaseSceneReady;
    sceneSettings_.AddScene(scene_);
    sceneSettings_.AddRenderCameraSettings();

    if (options.camera.has_value())
    {
        for (uint64_t i = 0; i < sceneSettings_.GetCameraCount(); ++i)
        {
            const Engine::Scene::SceneObject* owner = sceneSettings_.GetCamera(i)->GetOwner();
            if (owner != nullptr && owner->GetName() == *options.camera)
            {
                sceneSettings_.SetCameraIndex(i);
                sceneSettings_.SetFreeCamera(false);
            }
        }
    }
    if (options.aimLength.has_value())
    {
        if (IsValidAimLength(*options.aimLength))
            cameraAimLength_ = *options.aimLength;
        else
            spdlog::warn("Viewer::SetScene(): aim_length {} is refused: it must be a finite number above 0",
                         *options.aimLength);
    }
}

void Viewer::StartExporting()
{
    phase_ = ViewerPhaseExporting;
    scene_.reset();
    bounds_ = kZeroBounds;
}

void Viewer::Render()
{
    auto* subsystem = Engine::Core::Cast<Engine::Render::RenderSubsystem>(
        context_->GetSubsystem(Engine::Render::RenderSubsystem::StaticType()));
    if (subsystem == nullptr)
        return;
    Engine::Render::RenderContext* renderContext = subsystem->GetRenderContext();
    if (renderContext == nullptr)
        return;

    renderContext->ClearRenderTarget(renderTarget_, clearColor_.r, clearColor_.g, clearColor_.b,
                                     clearColor_.a);
    renderContext->ClearDepthStencil(depthStencil_);

    if (renderer_ == nullptr || scene_ == nullptr)
        return;

    renderer_->SetRenderTarget(renderTarget_);
    renderer_->SetDepthStencil(depthStencil_);
    renderer_->Render(context_.get(), &sceneSettings_);

    if (cameraAimEditing_)
    {
        // The plane lives in camera space and is drawn over the scene with the scene camera's lens.
        *aimSettings_.GetCameraSettings() = {nullptr, glm::mat4(1.0f),
                                             sceneSettings_.GetCameraSettings()->projection};
        renderer_->Render(context_.get(), &aimSettings_);
    }

    renderer_->SetRenderTarget(nullptr);
    renderer_->SetDepthStencil(nullptr);
}

void Viewer::UpdateAndRender()
{
    Update();
    Render();
}

void Viewer::Resize(uint32_t width, uint32_t height)
{
    viewportWidth_ = width;
    viewportHeight_ = height;
    camera_.SetAspect(width, height);
}

void Viewer::ClearRenderTargets()
{
    renderTarget_ = nullptr;
    depthStencil_ = nullptr;
}

void Viewer::SetRenderer(std::shared_ptr<Engine::Render::Renderer> renderer)
{
    renderer_ = std::move(renderer);
}

void Viewer::UpdateFreeCamera()
{
    camera_.UpdateMatrices(*this);
    sceneSettings_.SetFreeCameraSettings({nullptr, camera_.GetViewMatrix(), camera_.GetProjectionMatrix()});
}

void Viewer::ResetFreeCamera()
{
    camera_.FitToBounds(bounds_, viewportWidth_, viewportHeight_);
    UpdateFreeCamera();
}

void Viewer::SetCameraAimLength(float length)
{
    if (!IsValidAimLength(length))
    {
        spdlog::warn(
            "Viewer::SetCameraAimLength(): aim length {} is refused: it must be a finite number above 0",
            length);
        return;
    }
    cameraAimLength_ = length;
}

} // namespace HalvoViewer::Viewer
