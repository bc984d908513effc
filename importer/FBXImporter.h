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

    void SetPath(const std::filesystem::path& path);
    const std::filesystem::path& GetPath() const { return path_; }

protected:
    SceneLoad CreateSceneLoad() override;

private:
    // The load itself, on the import thread: it sees the path it was started with and the base.
    static ScenePtr ProcessLoadScene(const std::filesystem::path& path, Importer& importer);

    std::filesystem::path path_;
};

} // namespace HalvoViewer::Importer
