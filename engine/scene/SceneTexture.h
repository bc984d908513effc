#pragma once

#include "engine/scene/RenderObject.h"

#include <filesystem>

namespace HalvoViewer::Engine::Scene
{

// Its record is named "Texture".
class SceneTexture : public RenderObject
{
    HALVO_ABSTRACT_TYPE()

public:
    using RenderObject::RenderObject;
};

// An image file used as a texture; one per path within a scene.
class FileTexture : public SceneTexture
{
    HALVO_TYPE()

public:
    using SceneTexture::SceneTexture;

    void SetPath(const std::filesystem::path& path) { path_ = path; }
    const std::filesystem::path& GetPath() const { return path_; }

private:
    std::filesystem::path path_;
};

// Equality of two file paths as the file system sees them: "\" and "/" both separate,
// a run of separators counts as one, everything else (case included) compares exactly.
bool IsSameFilePath(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace HalvoViewer::Engine::Scene
