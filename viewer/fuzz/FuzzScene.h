#pragma once

// The small scene the command fuzzer and its seeds share: root -> Rig -> Cam (a camera), root ->
// Box (a mesh), and the root's animation component, as every FBX scene has.

#include "engine/scene/AnimationClip.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

#include <memory>

namespace HalvoViewer::Fuzzing
{

inline std::shared_ptr<Engine::Scene::Scene> MakeFuzzScene()
{
    auto scene = std::make_shared<Engine::Scene::Scene>("fuzz");
    Engine::Scene::SceneObject* root = scene->GetRoot();
    Engine::Scene::SceneObject* rig = root->AddChild("Rig");
    rig->AddChild("Cam")->CreateComponent<Engine::Scene::CameraComponent>();
    auto material = scene->CreateMaterial<Engine::Scene::SimpleMaterial>();
    Engine::Scene::CreatePlaneMesh(scene.get(), material, 1.0f, 1.0f, "Box", root);
    root->CreateComponent<Engine::Scene::AnimationComponent>()->SetClip(scene->CreateAnimationClip());
    return scene;
}

// The scene file the seeds open, relative to the folder the fuzzer runs in (it writes the file
// there): a single triangle.
inline constexpr const char* kFuzzSceneFile = "fuzz-scene.obj";
inline constexpr const char* kFuzzSceneText = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

} // namespace HalvoViewer::Fuzzing
