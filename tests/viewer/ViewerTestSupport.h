#pragma once

// Loading scene files into a Viewer through the real importers, small OBJ files to write into a
// temporary folder (TempFolder), and checks of camera values.

#include "importer/FBXImporter.h"
#include "importer/OBJImporter.h"
#include "tests/importer/FbxTestSupport.h" // TempFolder
#include "viewer/Viewer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace HalvoViewer::Testing
{

inline std::filesystem::path ViewerDataDir()
{
    return std::filesystem::path(HALVO_TEST_DATA_DIR);
}

inline const std::filesystem::path kSampleModels = "/usr/share/assimp/models";

inline bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool Finite(const glm::mat4& m)
{
    return Finite(glm::vec3(m[0])) && Finite(glm::vec3(m[1])) && Finite(glm::vec3(m[2])) &&
           Finite(glm::vec3(m[3])) && std::isfinite(m[0][3]) && std::isfinite(m[1][3]) &&
           std::isfinite(m[2][3]) && std::isfinite(m[3][3]);
}

// Equal within a tolerance relative to the expected length (at least 1).
inline ::testing::AssertionResult VecNear(const glm::vec3& actual, const glm::vec3& expected,
                                          float tolerance = 1e-4f)
{
    if (glm::length(actual - expected) <= tolerance * std::max(1.0f, glm::length(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not (" << expected.x << ", "
           << expected.y << ", " << expected.z << ")";
}

// An importer of the kind the file extension names, already importing.
inline std::unique_ptr<Importer::Importer> StartImport(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".obj")
    {
        auto importer = std::make_unique<Importer::OBJImporter>();
        importer->SetPath(path);
        importer->LoadAsync();
        return importer;
    }
    auto importer = std::make_unique<Importer::FBXImporter>();
    importer->SetPath(path);
    importer->LoadAsync();
    return importer;
}

// Opens the file on the Viewer and runs frames until the load's result is installed.
inline void Load(Viewer::Viewer& viewer, const std::filesystem::path& path,
                 Viewer::SceneLoadOptions options = {})
{
    viewer.OpenScene(StartImport(path), std::move(options));
    ASSERT_TRUE(viewer.WaitForLoad(-1));
    viewer.Update();
    ASSERT_EQ(viewer.GetLoadingState(), 0);
}

// An OBJ box from `low` to `high` (twelve triangles, no materials).
inline std::string BoxObj(float lx, float ly, float lz, float hx, float hy, float hz)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "v " + std::to_string(i & 1 ? hx : lx) + " " + std::to_string(i & 2 ? hy : ly) + " " +
                std::to_string(i & 4 ? hz : lz) + "\n";
    text += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    return text;
}

} // namespace HalvoViewer::Testing
