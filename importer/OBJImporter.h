#pragma once

#include "importer/Importer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>

namespace HalvoViewer::Importer
{

// Loads a Wavefront OBJ file and its MTL materials into a scene of one mesh object,
// "ObjMesh", with one sub-mesh per material.
class OBJImporter : public Importer
{
public:
    OBJImporter() = default;

    void SetPath(const std::filesystem::path& path);
    const std::filesystem::path& GetPath() const { return path_; }

    // The most entries that the mesh's indices and the import's normal and texture-coordinate
    // lists may have: sub-meshes count indices in signed 32 bits, and corners number their
    // normals and texture coordinates in the same. A larger file fails instead of wrapping
    // around. Tests lower it to reach it with small files.
    void SetEntryLimit(uint32_t limit) { entryLimit_ = std::min<uint32_t>(limit, kMaxEntries); }
    static constexpr uint32_t kMaxEntries = std::numeric_limits<int32_t>::max();

protected:
    SceneLoad CreateSceneLoad() override;

private:
    // The load itself, on the import thread: it sees the path and limit it was started with and
    // reports through the base.
    static std::shared_ptr<Engine::Scene::Scene> ImportSceneFromObj(const std::filesystem::path& path,
                                                                    uint32_t entryLimit, Importer& importer);

    std::filesystem::path path_;
    uint32_t entryLimit_ = kMaxEntries;
};

} // namespace HalvoViewer::Importer
