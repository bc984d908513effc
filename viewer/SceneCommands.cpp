#include "viewer/SceneCommands.h"

#include "engine/render/RenderSettings.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "viewer/CommandMessages.h"
#include "viewer/Viewer.h"

#include <cmath>
#include <glm/gtc/type_ptr.hpp>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Viewer
{

using Engine::Scene::AnimationComponent;
using Engine::Scene::SceneObject;

namespace
{

// The object of that name in the Viewer's current scene; null without a scene or a match.
SceneObject* FindObjectByName(const Viewer* viewer, const flatbuffers::String& name)
{
    if (viewer == nullptr || viewer->GetScene() == nullptr)
        return nullptr;
    return viewer->GetScene()->FindObject(name.string_view());
}

// The animation component of the scene's root; null, with the command's error line, when there is
// no scene or no such component.
AnimationComponent* FindRootAnimation(const Viewer* viewer, const char* className)
{
    if (viewer->GetScene() == nullptr)
    {
        spdlog::error("{}::Exec(): Scene is nullptr.", className);
        return nullptr;
    }
    auto* component = Engine::Core::Cast<AnimationComponent>(
        viewer->GetScene()->GetRoot()->GetComponent(AnimationComponent::StaticType()));
    if (component == nullptr)
        spdlog::error("{}::Exec(): Failed to found AnimationComponent.", className);
    return component;
}

// An object travels by its name; no object by an empty one.
flatbuffers::Offset<flatbuffers::String> SerializeName(flatbuffers::FlatBufferBuilder& builder,
                                                       const SceneObject* object)
{
    return builder.CreateString(object != nullptr ? object->GetName() : std::string());
}

} // namespace

bool SetObjectTransformCommand::Exec()
{
    if (object_ == nullptr)
    {
        spdlog::error("SetObjectTransformCommand::Exec(): object == nullptr");
        return false;
    }
    if (!HasViewer("SetObjectTransformCommand"))
        return false;
    object_->SetLocalMatrix(matrix_);

    Engine::Render::RenderSettings& settings = GetViewer()->GetSceneRenderSettings();
    SceneObject* root = GetViewer()->GetScene() != nullptr ? GetViewer()->GetScene()->GetRoot() : nullptr;
    const auto* camera = settings.GetCamera(settings.GetCameraIndex());
    if (camera != nullptr && object_ != root &&
        (camera->GetOwner() == object_ || object_->HasDescendant(camera->GetOwner(), true)))
    {
        // The moved object carries the selected camera: look through it, from an unmoved root.
        settings.SetFreeCamera(false);
        if (root != nullptr)
            root->SetLocalMatrix(glm::mat4(1.0f));
    }
    return true;
}

void SetObjectTransformCommand::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    const auto name = SerializeName(builder, object_);
    const Messages::Matrix4x4 matrix(flatbuffers::span<const float, 16>(glm::value_ptr(matrix_), 16));
    builder.Finish(Messages::CreateSetObjectTransformPayload(builder, name, &matrix));
}

bool SetObjectTransformCommand::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::SetObjectTransformPayload>(bytes, length);
    if (payload == nullptr || payload->name() == nullptr || payload->matrix() == nullptr)
        return false;
    object_ = FindObjectByName(GetViewer(), *payload->name());
    float* elements = glm::value_ptr(matrix_);
    for (flatbuffers::uoffset_t i = 0; i < 16; ++i)
        elements[i] = payload->matrix()->m()->Get(i);
    return true;
}

bool StartAnimationCommand::Exec()
{
    if (!HasViewer("StartAnimationCommand"))
        return false;
    AnimationComponent* animation = FindRootAnimation(GetViewer(), "StartAnimationCommand");
    if (animation == nullptr)
        return false;
    animation->Play();
    return true;
}

bool StopAnimationCommand::Exec()
{
    if (!HasViewer("StopAnimationCommand"))
        return false;
    AnimationComponent* animation = FindRootAnimation(GetViewer(), "StopAnimationCommand");
    if (animation == nullptr)
        return false;
    animation->Stop();
    return true;
}

std::optional<int64_t> SetAnimationFrameCommand::FrameToTicks(int32_t frame, float fps)
{
    const float seconds = static_cast<float>(frame) / fps;
    const double ticks = static_cast<double>(seconds) * 12000.0 + 0.5;
    // Both bounds are powers of two, exact in a double; truncation keeps every value in between
    // inside the signed 64-bit range.
    if (!std::isfinite(seconds) || !(ticks >= -0x1p63 && ticks < 0x1p63))
        return std::nullopt;
    return static_cast<int64_t>(ticks);
}

bool SetAnimationFrameCommand::Exec()
{
    if (!HasViewer("SetAnimationFrameCommand"))
        return false;
    AnimationComponent* animation = FindRootAnimation(GetViewer(), "SetAnimationFrameCommand");
    if (animation == nullptr)
        return false;
    const std::optional<int64_t> ticks = FrameToTicks(frame_, fps_);
    if (!ticks)
    {
        spdlog::error("SetAnimationFrameCommand::Exec(): Frame [{}] at [{}] fps is no animation time.",
                      frame_, fps_);
        return false;
    }
    animation->SetTime(*ticks);
    animation->SetFrameMode();
    return true;
}

void SetAnimationFrameCommand::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    Messages::SetAnimationFramePayloadBuilder payload(builder);
    payload.add_fps(fps_);
    payload.add_frame(frame_);
    builder.Finish(payload.Finish());
}

bool SetAnimationFrameCommand::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::SetAnimationFramePayload>(bytes, length);
    if (payload == nullptr)
        return false;
    frame_ = payload->frame();
    fps_ = payload->fps();
    return true;
}

bool SelectCamera::Exec()
{
    if (!HasViewer("SelectCamera"))
        return false;
    Engine::Render::RenderSettings& settings = GetViewer()->GetSceneRenderSettings();
    if (cameraObject_ == nullptr)
    {
        settings.SetFreeCamera(true);
        return true;
    }
    for (uint64_t i = 0; i < settings.GetCameraCount(); ++i)
    {
        if (settings.GetCamera(i)->GetOwner() == cameraObject_)
        {
            settings.SetCameraIndex(i);
            settings.SetFreeCamera(false);
            return true;
        }
    }
    spdlog::warn("SelectCamera::Exec(): [{}] doesn't have camera.", cameraObject_->GetName());
    return false;
}

void SelectCamera::Serialize(flatbuffers::FlatBufferBuilder& builder) const
{
    const auto name = SerializeName(builder, cameraObject_);
    builder.Finish(Messages::CreateSelectCameraPayload(builder, name));
}

bool SelectCamera::Deserialize(const uint8_t* bytes, size_t length)
{
    const auto* payload = VerifyPayload<Messages::SelectCameraPayload>(bytes, length);
    if (payload == nullptr || payload->name() == nullptr)
        return false;
    cameraObject_ = FindObjectByName(GetViewer(), *payload->name());
    return true;
}

} // namespace HalvoViewer::Viewer
