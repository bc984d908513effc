#pragma once

// The commands that act on the scene the Viewer shows: moving an object, driving the root's
// animation and choosing the camera. Objects travel by name and are looked up in the Viewer's
// current scene when the payload is read.

#include "viewer/ViewerCommand.h"

#include <glm/mat4x4.hpp>
#include <optional>

namespace HalvoViewer::Engine::Scene
{
class SceneObject;
}

namespace HalvoViewer::Viewer
{

class SetObjectTransformCommand : public ViewerCommand
{
public:
    explicit SetObjectTransformCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeSetObjectTransform; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    void SetObject(Engine::Scene::SceneObject* object) { object_ = object; }
    Engine::Scene::SceneObject* GetObject() const { return object_; }
    void SetMatrix(const glm::mat4& matrix) { matrix_ = matrix; }
    const glm::mat4& GetMatrix() const { return matrix_; }

private:
    Engine::Scene::SceneObject* object_ = nullptr;
    glm::mat4 matrix_{1.0f};
};

class StartAnimationCommand : public ViewerCommand
{
public:
    explicit StartAnimationCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeStartAnimation; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override { SerializeEmptyPayload(builder); }
    bool Deserialize(const uint8_t*, size_t) override { return true; }
};

class StopAnimationCommand : public ViewerCommand
{
public:
    explicit StopAnimationCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeStopAnimation; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override { SerializeEmptyPayload(builder); }
    bool Deserialize(const uint8_t*, size_t) override { return true; }
};

class SetAnimationFrameCommand : public ViewerCommand
{
public:
    explicit SetAnimationFrameCommand(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeSetAnimationFrame; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    void SetFrame(int32_t frame) { frame_ = frame; }
    int32_t GetFrame() const { return frame_; }
    void SetFps(float fps) { fps_ = fps; }
    float GetFps() const { return fps_; }

    // Animation ticks (12000 a second) of a frame at a frame rate, rounded to the nearest tick for
    // times from 0 on; none when the time is not finite or outside the signed 64-bit range.
    static std::optional<int64_t> FrameToTicks(int32_t frame, float fps);

private:
    int32_t frame_ = 0;
    float fps_ = 60.0f;
};

class SelectCamera : public ViewerCommand
{
public:
    explicit SelectCamera(Viewer* viewer) : ViewerCommand(viewer) {}

    bool Exec() override;
    int32_t GetCommandType() const override { return CommandTypeSelectCamera; }
    void Serialize(flatbuffers::FlatBufferBuilder& builder) const override;
    bool Deserialize(const uint8_t* bytes, size_t length) override;

    // Null stands for the free camera.
    void SetCameraObject(Engine::Scene::SceneObject* object) { cameraObject_ = object; }
    Engine::Scene::SceneObject* GetCameraObject() const { return cameraObject_; }

private:
    Engine::Scene::SceneObject* cameraObject_ = nullptr;
};

} // namespace HalvoViewer::Viewer
