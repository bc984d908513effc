#pragma once

// The user's adjustments of the view: camera moves, the model's rotation and scale about its pivot,
// the guide switch and the clip mode. Keyboard and game pads change one shared set of values; once
// per frame UpdateUserAdjustment turns their changes into camera and model steps.

#include "engine/render/RenderSettings.h"

#include <cstdint>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>

namespace HalvoViewer::Engine::Scene
{
class CameraComponent;
class Scene;
} // namespace HalvoViewer::Engine::Scene

namespace HalvoViewer::Viewer
{

class Viewer;

// Host kinds of the command line; only the ZBrush host has real scale and a switchable clip mode.
enum DccKindValue : int32_t
{
    DccKindNone = 0,
    DccKindMaya = 1,
    DccKind3dsMax = 2,
    DccKindBlender = 3,
    DccKindZbrush = 4,
};

// Process-wide adjustment state (one instance, GetUserAdjustment).
struct UserAdjustment
{
    glm::vec3 offset{0.0f};   // accumulated camera moves: pan x/y, dolly z
    glm::vec3 rotation{0.0f}; // degrees
    glm::vec3 scale{1.0f};    // kept above 0
    glm::vec3 previousOffset{0.0f};
    glm::vec3 previousRotation{0.0f};
    glm::vec3 previousScale{1.0f};
    bool resetPending = false;
    int32_t guideVisible = 1;
    int32_t userClipMode = 2; // 0 and 1 are switched by the user; 2 is fixed
    int32_t dccKind = DccKindNone;
};

UserAdjustment& GetUserAdjustment();

// A scene camera's record and lens as they were when it was last in use, and the scene it
// belongs to. The render settings rebuild their records every frame, so the record is copied.
struct SavedSceneCamera
{
    Engine::Render::RenderCameraSettings record;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float fov = 0.0f;
    std::weak_ptr<Engine::Scene::Scene> scene;
};

// What the frame loop hands to every input function.
class InputContext
{
public:
    explicit InputContext(Viewer* viewer) : viewer_(viewer) {}

    Viewer* GetViewer() const { return viewer_; }
    // The saved scene camera, or null once the Viewer has installed or released the scene it was
    // taken from.
    const SavedSceneCamera* GetSavedCamera() const;
    void SaveCamera(const Engine::Render::RenderCameraSettings& record);

private:
    Viewer* viewer_;
    std::optional<SavedSceneCamera> saved_;
};

// The actions that keys and pad buttons trigger, in the order the keyboard tests its keys.
enum class InputAction
{
    ToggleGuide,
    OffsetXUp,
    OffsetXDown,
    OffsetYUp,
    OffsetYDown,
    OffsetZUp,
    OffsetZDown,
    RotationXUp,
    RotationXDown,
    RotationYUp,
    RotationYDown,
    RotationZUp,
    RotationZDown,
    ScaleUp,
    ScaleDown,
    Reset,
    ToggleRealScale,
    SwitchClipMode,
};

void ApplyInputAction(InputContext& context, InputAction action);

// With the ZBrush host and real scale enabled: real scale flips and the adjustments reset.
void ToggleRealScale(InputContext& context);
// Start values everywhere, the previous values too; the camera is refitted at the next step.
void ResetUserAdjustment();
// The scene root's local matrix from the rotation and scale about the root's pivot.
void ApplyModelAdjustment(InputContext& context);
// Once per frame, after the input has been polled.
void UpdateUserAdjustment(InputContext& context);

} // namespace HalvoViewer::Viewer
