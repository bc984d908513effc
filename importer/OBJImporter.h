#pragma once

#include "importer/Importer.h"

#include <filesystem>

namespace HalvoViewer::Importer
{

// Loads a Wavefront OBJ file and its MTL materials into a scene of one mesh object,
// "ObjMesh", with one sub-mesh per material.
class OBJImporter : public Importer
{
public:
    OBJImporter() = default;
    ~OBJImporter() override;

    void SetPath(const std::filesystem::path& path);
    const std::filesystem::path& GetPath() const { return path_; }

protected:
    // The OBJ load still reads this importer's path and reports through it: its destructor waits for
    // the load before the path goes.
    SceneLoad CreateSceneLoad() override
    {
        return [this](Importer&) { return ImportSceneFromObj(); };
    }

private:
    std::shared_ptr<Engine::Scene::Scene> ImportSceneFromObj();

    std::filesystem::path path_;
};

} // namespace HalvoViewer::Importer
