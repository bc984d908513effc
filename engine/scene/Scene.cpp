/*
 * Owns the object tree and the shared lists of meshes, materials, clips and file textures. New
 * items are appended, so an index follows the order of adding, and the indexed getters share the
 * bounds check in At. Update should run before ComputeBounds, which relies on the world matrices
 * that Update leaves in the tree.
 */
#include "engine/scene/Scene.h"

#include "engine/scene/AnimationClip.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SceneTexture.h"

namespace HalvoViewer::Engine::Scene
{

namespace
{

template <typename T>
std::shared_ptr<T> At(const std::vector<std::shared_ptr<T>>& list, size_t index)
{
    // An index past the end gives null rather than an invalid read.
    return index < list.size() ? list[index] : nullptr;
}

} // namespace

Scene::Scene(std::string_view name) : name_(name), root_(std::make_unique<SceneObject>("root"))
{
}

Scene::~Scene() = default;

void Scene::Update(Core::Context* context)
{
    // Components may move objects in this pass; computing the matrices first would show such a
    // move one update late.
    root_->Update(context);
    root_->UpdateWorldMatrix();
}

std::shared_ptr<Mesh> Scene::CreateMesh()
{
    auto mesh = std::make_shared<Mesh>("");
    meshes_.push_back(mesh);
    return mesh;
}

std::shared_ptr<Mesh> Scene::GetMesh(size_t index) const
{
    return At(meshes_, index);
}

BoundingBox Scene::ComputeBounds()
{
    BoundingBox bounds = BoundingBox::Empty();
    root_->AccumulateBounds(bounds);
    // Runs even when no mesh contributed, as SetPivot copes with an empty box.
    root_->SetPivot(bounds);
    return bounds;
}

void Scene::AddMaterial(std::shared_ptr<Material> material)
{
    materials_.push_back(std::move(material));
}

std::shared_ptr<Material> Scene::GetMaterial(size_t index) const
{
    return At(materials_, index);
}

std::shared_ptr<FileTexture> Scene::CreateFileTexture()
{
    auto texture = std::make_shared<FileTexture>("");
    fileTextures_.push_back(texture);
    return texture;
}

std::shared_ptr<FileTexture> Scene::FindFileTexture(const std::filesystem::path& path) const
{
    for (const auto& texture : fileTextures_)
    {
        if (IsSameFilePath(texture->GetPath(), path))
            return texture;
    }
    return nullptr;
}

std::shared_ptr<AnimationClip> Scene::CreateAnimationClip()
{
    auto clip = std::make_shared<AnimationClip>();
    animationClips_.push_back(clip);
    return clip;
}

std::shared_ptr<AnimationClip> Scene::GetAnimationClip(size_t index) const
{
    return At(animationClips_, index);
}

} // namespace HalvoViewer::Engine::Scene
