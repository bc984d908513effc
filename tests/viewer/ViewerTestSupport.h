#pragma once

// Loading scene files into a Viewer through the real importers, and small OBJ files written into a
// private temporary folder.

#include "importer/FBXImporter.h"
#include "importer/OBJImporter.h"
#include "viewer/Viewer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>

namespace HalvoViewer::Testing
{

inline std::filesystem::path ViewerDataDir()
{
    return std::filesystem::path(HALVO_TEST_DATA_DIR);
}

inline const std::filesystem::path kSampleModels = "/usr/share/assimp/models";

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

// A temporary folder of its own per test, removed with the object.
class TempFolder
{
public:
    TempFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                (std::string("halvo-viewer-") + info->name() + "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path Write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
