#include "viewer/app/UserAdjustment.h"

#include "engine/scene/CameraComponent.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "viewer/Viewer.h"

#include <glm/gtc/matrix_transform.hpp>

namespace HalvoViewer::Viewer
{

namespace
{

constexpr float kOffsetStep = 0.01f;
constexpr float kRotationStep = 1.0f;
constexpr float kScaleStep = 0.01f;
constexpr float kRadiansPerDegree = 0.017453292f;

// One scale component one step down, unless that would bring it to 0 or below.
void ScaleDown(float& component)
{
    const float smaller = component - kScaleStep;
    if (smaller > 0.0f)
        component = smaller;
}

bool Changed(const UserAdjustment& a)
{
    return a.offset != a.previousOffset || a.rotation != a.previousRotation || a.scale != a.previousScale;
}

// The Viewer's free camera starts from a scene camera's pose and lens, its target at the aim
// length in front of it.
void TakeOverCamera(Viewer& viewer, const glm::mat4& view, float nearPlane, float farPlane, float fov)
{
    ViewerCamera& camera = viewer.GetCamera();
    camera.SetFromViewMatrix(view, viewer.GetCameraAimLength());
    camera.SetNear(nearPlane);
    camera.SetFar(farPlane);
    camera.SetFov(fov);
}

} // namespace

UserAdjustment& GetUserAdjustment()
{
    static UserAdjustment adjustment;
    return adjustment;
}

const SavedSceneCamera* InputContext::GetSavedCamera() const
{
    if (!saved_ || viewer_ == nullptr)
        return nullptr;
    // A pair taken from a scene that the Viewer has since installed anew or released is stale.
    const std::shared_ptr<Engine::Scene::Scene> scene = saved_->scene.lock();
    if (!scene || scene != viewer_->GetSceneHandle())
        return nullptr;
    return &*saved_;
}

void InputContext::SaveCamera(const Engine::Render::RenderCameraSettings& record)
{
    if (viewer_ == nullptr || record.camera == nullptr)
        return;
    SavedSceneCamera saved;
    saved.record = record;
    saved.nearPlane = record.camera->GetNear();
    saved.farPlane = record.camera->GetFar();
    saved.fov = record.camera->GetFov();
    saved.scene = viewer_->GetSceneHandle();
    saved_ = saved;
}

void ApplyInputAction(InputContext& context, InputAction action)
{
    UserAdjustment& a = GetUserAdjustment();
    Viewer* viewer = context.GetViewer();
    const bool realScale = viewer != nullptr && viewer->IsRealScale();
    switch (action)
    {
    case InputAction::ToggleGuide:
        a.guideVisible = a.guideVisible != 0 ? 0 : 1;
        break;
    case InputAction::OffsetXUp:
        a.offset.x += kOffsetStep;
        break;
    case InputAction::OffsetXDown:
        a.offset.x -= kOffsetStep;
        break;
    case InputAction::OffsetYUp:
        a.offset.y += kOffsetStep;
        break;
    case InputAction::OffsetYDown:
        a.offset.y -= kOffsetStep;
        break;
    case InputAction::OffsetZUp:
        a.offset.z += kOffsetStep;
        break;
    case InputAction::OffsetZDown:
        a.offset.z -= kOffsetStep;
        break;
    case InputAction::RotationXUp:
        a.rotation.x += kRotationStep;
        break;
    case InputAction::RotationXDown:
        a.rotation.x -= kRotationStep;
        break;
    case InputAction::RotationYUp:
        a.rotation.y += kRotationStep;
        break;
    case InputAction::RotationYDown:
        a.rotation.y -= kRotationStep;
        break;
    case InputAction::RotationZUp:
        a.rotation.z += kRotationStep;
        break;
    case InputAction::RotationZDown:
        a.rotation.z -= kRotationStep;
        break;
    case InputAction::ScaleUp:
        if (!realScale)
            a.scale += glm::vec3(kScaleStep);
        break;
    case InputAction::ScaleDown:
        if (!realScale)
        {
            ScaleDown(a.scale.x);
            ScaleDown(a.scale.y);
            ScaleDown(a.scale.z);
        }
        break;
    case InputAction::Reset:
        ResetUserAdjustment();
        break;
    case InputAction::ToggleRealScale:
        ToggleRealScale(context);
        break;
    case InputAction::SwitchClipMode:
        if (a.userClipMode == 0 || a.userClipMode == 1)
            a.userClipMode = 1 - a.userClipMode;
        break;
    }
}

void ToggleRealScale(InputContext& context)
{
    Viewer* viewer = context.GetViewer();
    if (viewer == nullptr || GetUserAdjustment().dccKind != DccKindZbrush || !viewer->IsRealScaleEnabled())
        return;
    viewer->SetRealScale(!viewer->IsRealScale());
    ResetUserAdjustment();
}

void ResetUserAdjustment()
{
    UserAdjustment& a = GetUserAdjustment();
    a.offset = a.previousOffset = glm::vec3(0.0f);
    a.rotation = a.previousRotation = glm::vec3(0.0f);
    a.scale = a.previousScale = glm::vec3(1.0f);
    a.resetPending = true;
}

void ApplyModelAdjustment(InputContext& context)
{
    Viewer* viewer = context.GetViewer();
    Engine::Scene::Scene* scene = viewer != nullptr ? viewer->GetScene() : nullptr;
    Engine::Scene::SceneObject* root = scene != nullptr ? scene->GetRoot() : nullptr;
    if (root == nullptr)
        return;
    const UserAdjustment& a = GetUserAdjustment();
    glm::mat4 m = glm::translate(glm::mat4(1.0f), root->GetPivot());
    m = glm::rotate(m, a.rotation.z * kRadiansPerDegree, glm::vec3(0.0f, 0.0f, 1.0f));
    m = glm::rotate(m, a.rotation.y * kRadiansPerDegree, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, a.rotation.x * kRadiansPerDegree, glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::scale(m, a.scale);
    m = glm::translate(m, root->GetNegativePivot());
    root->SetLocalMatrix(m);
}

void UpdateUserAdjustment(InputContext& context)
{
    Viewer* viewer = context.GetViewer();
    if (viewer == nullptr)
        return;
    UserAdjustment& a = GetUserAdjustment();
    Engine::Render::RenderSettings& settings = viewer->GetSceneRenderSettings();
    const bool zbrush = a.dccKind == DccKindZbrush;

    if (!zbrush && Changed(a))
        settings.SetFreeCamera(true);

    if (settings.IsFreeCamera())
    {
        if (a.resetPending)
        {
            if (!zbrush)
            {
                // Copied: Viewer::Update below rebuilds the records the saved one came from.
                if (const SavedSceneCamera* saved = context.GetSavedCamera())
                {
                    const SavedSceneCamera camera = *saved;
                    ApplyModelAdjustment(context);
                    viewer->Update();
                    viewer->ResetFreeCamera();
                    TakeOverCamera(*viewer, camera.record.view, camera.nearPlane, camera.farPlane,
                                   camera.fov);
                    viewer->UpdateFreeCamera();
                }
            }
            else
            {
                viewer->ResetFreeCamera();
            }
            a.resetPending = false;
        }
        else
        {
            const glm::vec3 d = a.offset - a.previousOffset;
            ViewerCamera& camera = viewer->GetCamera();
            if (!zbrush)
                camera.Pan(-d.x, d.y);
            else
                camera.Pan(d.x, -d.y);
            camera.Dolly(-d.z);
            ApplyModelAdjustment(context);
            viewer->UpdateFreeCamera();
        }
    }
    else
    {
        const Engine::Render::RenderCameraSettings* record = settings.GetCameraSettings();
        if (record != nullptr && record->camera != nullptr)
        {
            TakeOverCamera(*viewer, record->view, record->camera->GetNear(), record->camera->GetFar(),
                           record->camera->GetFov());
            context.SaveCamera(*record);
        }
        a.offset = glm::vec3(0.0f);
        a.rotation = glm::vec3(0.0f);
        a.scale = glm::vec3(1.0f);
        a.resetPending = false;
    }

    a.previousOffset = a.offset;
    a.previousRotation = a.rotation;
    a.previousScale = a.scale;
}

} // namespace HalvoViewer::Viewer
