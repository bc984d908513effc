#pragma once

#include "engine/scene/BoundingBox.h"
#include "engine/scene/SceneObject.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Scene
{

class AnimationClip;
class FileTexture;
class Material;
class Mesh;

// A named tree of objects under a root named "root", with the lists that keep the scene's
// meshes, materials, animation clips and file textures alive in creation order.
class Scene
{
public:
    explicit Scene(std::string_view name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& GetName() const { return name_; }
    SceneObject* GetRoot() const { return root_.get(); }
    SceneObject* FindObject(std::string_view name) const { return root_->FindByName(name); }

    // Components and object tree first, then the world matrices.
    void Update(Core::Context* context);

    std::shared_ptr<Mesh> CreateMesh();
    size_t GetMeshCount() const { return meshes_.size(); }
    std::shared_ptr<Mesh> GetMesh(size_t index) const;

    // World-space bounds of every object's first mesh; the root's pivot moves to their centre.
    BoundingBox ComputeBounds();

    void AddMaterial(std::shared_ptr<Material> material);
    template <typename T>
    std::shared_ptr<T> CreateMaterial()
    {
        auto material = std::make_shared<T>("");
        AddMaterial(material);
        return material;
    }
    size_t GetMaterialCount() const { return materials_.size(); }
    std::shared_ptr<Material> GetMaterial(size_t index) const;

    std::shared_ptr<FileTexture> CreateFileTexture();
    // The texture whose path names the same file path; "\" and "/" both separate, and a run
    // of separators counts as one.
    std::shared_ptr<FileTexture> FindFileTexture(const std::filesystem::path& path) const;
    size_t GetFileTextureCount() const { return fileTextures_.size(); }

    std::shared_ptr<AnimationClip> CreateAnimationClip();
    size_t GetAnimationClipCount() const { return animationClips_.size(); }
    std::shared_ptr<AnimationClip> GetAnimationClip(size_t index) const;

private:
    std::string name_;
    std::unique_ptr<SceneObject> root_;
    std::vector<std::shared_ptr<Mesh>> meshes_;
    std::vector<std::shared_ptr<Material>> materials_;
    std::vector<std::shared_ptr<AnimationClip>> animationClips_;
    std::vector<std::shared_ptr<FileTexture>> fileTextures_;
};

} // namespace HalvoViewer::Engine::Scene
