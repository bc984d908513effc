// FBX import into an engine scene against assimp's import of the same file, in the same run: a large
// generated mesh (reading, triangulation, vertex sharing) and a skinned, animated sample model
// (skins, bone palettes, the sampled take).

#include "bench/BenchmarkRatio.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "fbx/testing/FbxGrid.h"
#include "importer/FBXImporter.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <spdlog/spdlog.h>

namespace
{

using namespace HalvoViewer::Fbx::Testing;

constexpr int kGrid = 300; // quads per side

// A wavy grid of quads with normals per corner, indexed texture coordinates and two materials in
// blocks, written as binary FBX 7400 with zlib arrays, as exporters write them.
std::string GridFile()
{
    QuadGrid grid;
    grid.side = kGrid;
    grid.materialObjects = 2;
    grid.height = [](int x, int y) { return std::sin(x * 0.1) * std::cos(y * 0.1); };
    grid.material = [](int x, int y) { return (x / 16 + y / 16) % 2; };
    return WriteQuadGrid(grid);
}

const std::filesystem::path& GridPath()
{
    static const std::filesystem::path path = []
    {
        const auto file = std::filesystem::temp_directory_path() / "halvo-bench-fbx-grid.fbx";
        std::ofstream(file, std::ios::binary) << GridFile();
        return file;
    }();
    return path;
}

const std::filesystem::path kSkinnedModel = "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";

void ImportWithImporter(benchmark::State& state, const std::filesystem::path& path)
{
    spdlog::set_level(spdlog::level::err);
    for (auto _ : state)
    {
        HalvoViewer::Importer::FBXImporter importer;
        importer.SetPath(path);
        importer.LoadAsync();
        const auto scene = importer.GetScene();
        if (scene == nullptr || scene->GetMeshCount() == 0)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(scene.get());
    }
}

// assimp with the steps that give what the importer hands over: triangles, shared vertices,
// bone weights limited to four, the node tree and the animation.
void ImportWithAssimp(benchmark::State& state, const std::filesystem::path& path)
{
    for (auto _ : state)
    {
        Assimp::Importer importer;
        const aiScene* scene =
            importer.ReadFile(path.string(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                 aiProcess_LimitBoneWeights);
        if (scene == nullptr || scene->mNumMeshes == 0)
            state.SkipWithError("assimp import failed");
        benchmark::DoNotOptimize(scene);
    }
}

void FbxImporterGrid(benchmark::State& state)
{
    ImportWithImporter(state, GridPath());
}

void AssimpGrid(benchmark::State& state)
{
    ImportWithAssimp(state, GridPath());
}

void FbxImporterSkinnedModel(benchmark::State& state)
{
    if (!std::filesystem::exists(kSkinnedModel))
        state.SkipWithError("assimp-testmodels is not installed");
    else
        ImportWithImporter(state, kSkinnedModel);
}

void AssimpSkinnedModel(benchmark::State& state)
{
    if (!std::filesystem::exists(kSkinnedModel))
        state.SkipWithError("assimp-testmodels is not installed");
    else
        ImportWithAssimp(state, kSkinnedModel);
}

BENCHMARK(FbxImporterGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(AssimpGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(FbxImporterSkinnedModel)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(AssimpSkinnedModel)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int result = HalvoViewer::Bench::RunWithRatios(
        argc, argv, {{"FbxImporterGrid", "AssimpGrid"}, {"FbxImporterSkinnedModel", "AssimpSkinnedModel"}});
    std::error_code error;
    std::filesystem::remove(GridPath(), error);
    return result;
}
