#pragma once

#include "importer/Importer.h"

#include <filesystem>

namespace HalvoViewer::Importer
{

// Loads an FBX file into a scene: the node tree with its meshes, cameras and lights, the
// materials and diffuse textures, skins, blend shapes and the first take as an animation clip
// held by an animation component on the root.
class FBXImporter : public Importer
{
public:
    FBXImporter() = default;
    ~FBXImporter() override;

    void SetPath(const std::filesystem::path& path);
    const std::filesystem::path& GetPath() const { return path_; }

protected:
    std::shared_ptr<Engine::Scene::Scene> ProcessLoadScene() override;

private:
    std::filesystem::path path_;
};

} // namespace HalvoViewer::Importer
