#pragma once

// Shared helpers of the FBX importer tests: running an import and reading its results.

#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "importer/FBXImporter.h"
#include "importer/FbxSceneConverter.h"
#include "tests/support/LogCapture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace HalvoViewer::Testing
{

constexpr int kWarningLevel = 3;
constexpr int kErrorLevel = 4;

inline std::filesystem::path ImporterDataDir()
{
    return std::filesystem::path(HALVO_TEST_DATA_DIR) / "importer";
}

// True when both name the same existing file, however each is spelt (separators, drive
// letters the Windows build puts in front of a POSIX-style test path).
inline bool IsSameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

inline std::filesystem::path AssimpModel(const std::string& name)
{
    return std::filesystem::path("/usr/share/assimp/models/FBX") / name;
}

struct FbxImport
{
    std::shared_ptr<Engine::Scene::Scene> scene;
    uint64_t progress = 0;
    uint64_t progressMax = 0;
    std::string message;
    // The importer's own error lines; the reading layer's ("FbxImporter: ...") are in layerErrors.
    std::vector<std::string> errors;
    std::vector<std::string> layerErrors;
    std::vector<std::string> warnings;
};

inline FbxImport ImportFbx(const std::filesystem::path& path)
{
    LogCapture log;
    FbxImport result;
    {
        Importer::FBXImporter importer;
        importer.SetPath(path);
        importer.LoadAsync();
        result.scene = importer.GetScene();
        result.progress = importer.GetProgress();
        result.progressMax = importer.GetProgressMax();
        result.message = importer.GetProgressMessage();
    }
    for (const std::string& line : log.Texts(kErrorLevel))
        (line.rfind("FbxImporter: ", 0) == 0 ? result.layerErrors : result.errors).push_back(line);
    result.warnings = log.Texts(kWarningLevel);
    return result;
}

inline Engine::Scene::Mesh* MeshOf(const Engine::Scene::SceneObject* object)
{
    if (object == nullptr)
        return nullptr;
    auto* component = Engine::Core::Cast<Engine::Scene::MeshComponent>(
        object->GetComponent(Engine::Scene::MeshComponent::StaticType()));
    return component != nullptr ? component->GetMesh() : nullptr;
}

// Writes text files into a fresh folder of the running test, removed at its end.
// The conversion of one file with mesh conversion on one thread or on several: the tests compare
// the two byte for byte.
struct Converted
{
    bool ok = false;
    std::vector<std::string> errors;
    std::shared_ptr<Engine::Scene::Scene> scene;
};

inline Converted Convert(const std::filesystem::path& path, Importer::FbxSceneConverter::MeshThreads threads,
                         bool triangulate)
{
    LogCapture log;
    Converted result;
    Importer::FbxSceneConverter converter;
    converter.SetMeshThreads(threads);
    converter.SetTriangulate(triangulate);
    result.ok = converter.Import(path);
    result.scene = converter.GetScene();
    result.errors = log.Texts(kErrorLevel);
    return result;
}

template <class T> bool SameBytes(const T* a, const T* b, size_t count)
{
    return count == 0 || std::memcmp(a, b, count * sizeof(T)) == 0;
}

inline void ExpectSameMesh(const Engine::Scene::Mesh& threaded, const Engine::Scene::Mesh& serial)
{
    ASSERT_EQ(threaded.GetVertexCount(), serial.GetVertexCount());
    EXPECT_TRUE(SameBytes(threaded.GetVertexData(), serial.GetVertexData(),
                          size_t(serial.GetVertexCount()) * Engine::Scene::Mesh::kVertexStride));
    ASSERT_EQ(threaded.GetIndexCount(), serial.GetIndexCount());
    EXPECT_TRUE(SameBytes(threaded.GetIndexData(), serial.GetIndexData(), serial.GetIndexCount()));
    ASSERT_EQ(threaded.GetSubMeshCount(), serial.GetSubMeshCount());
    for (uint32_t s = 0; s < serial.GetSubMeshCount(); ++s)
        EXPECT_TRUE(SameBytes(&threaded.GetSubMesh(s), &serial.GetSubMesh(s), 1)) << "sub-mesh " << s;
    ASSERT_EQ(threaded.GetMaterialCount(), serial.GetMaterialCount());
    EXPECT_TRUE(SameBytes(&threaded.GetBounds(), &serial.GetBounds(), 1));

    ASSERT_EQ(threaded.GetSkinVertexCount(), serial.GetSkinVertexCount());
    EXPECT_TRUE(SameBytes(threaded.GetSkinVertices(), serial.GetSkinVertices(), serial.GetSkinVertexCount()));
    ASSERT_EQ(threaded.GetBonePaletteCount(), serial.GetBonePaletteCount());
    for (uint32_t p = 0; p < serial.GetBonePaletteCount(); ++p)
        EXPECT_TRUE(SameBytes(threaded.GetBonePalette(p), serial.GetBonePalette(p), 1)) << "palette " << p;
    ASSERT_EQ(threaded.GetBlendShapeChannelCount(), serial.GetBlendShapeChannelCount());
    for (uint32_t c = 0; c < serial.GetBlendShapeChannelCount(); ++c)
    {
        ASSERT_EQ(threaded.GetBlendShapeTargetCount(c), serial.GetBlendShapeTargetCount(c));
        for (uint32_t t = 0; t < serial.GetBlendShapeTargetCount(c); ++t)
            EXPECT_TRUE(SameBytes(threaded.GetBlendShapeTargetDeltas(c, t),
                                  serial.GetBlendShapeTargetDeltas(c, t),
                                  serial.GetBlendShapeTargetDeltaCount(c, t)));
    }
}

class TempFolder
{
public:
    TempFolder()
    {
        // Named after the test, and unique, so that two runs of the tests at once never share a folder.
        path_ = std::filesystem::temp_directory_path() /
                ("halvo-fbx-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // On Windows a file that a program which has just ended had open can stay in use a moment
    // longer: the removal is tried again for a while, and a folder that stays is a failure of the
    // test, not the end of the test program.
    ~TempFolder()
    {
        std::error_code error;
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            error.clear();
            std::filesystem::remove_all(path_, error);
            if (!error)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error))
            left += "\n  " + entry.path().string();
        ADD_FAILURE() << "the test folder " << path_ << " could not be removed: " << error.message()
                      << "; what is left:" << left;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path Write(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace HalvoViewer::Testing
