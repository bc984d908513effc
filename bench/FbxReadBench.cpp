// Time to read a large binary FBX file and triangulate it: this layer against assimp's reader on the same
// file, in the same run. The files are exporter-like grids (bench/ExporterGridFile.h), the same every run.

#include "bench/BenchmarkRatio.h"
#include "bench/ExporterGridFile.h"
#include "fbx/Fbx.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

using namespace HalvoViewer::Fbx;
using HalvoViewer::Bench::ExporterGridFiles;

namespace
{

void HalvoReadAndTriangulate(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string path = ExporterGridFiles::Get().Path(side).string();
    for (auto _ : state)
    {
        FbxManager* manager = FbxManager::Create();
        FbxImporter* importer = FbxImporter::Create(manager, "");
        FbxScene* scene = FbxScene::Create(manager, "");
        bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene) &&
                  FbxGeometryConverter(manager).Triangulate(scene, true, false);
        if (!ok || scene->GetRootNode()->GetChild(0)->GetMesh()->GetPolygonCount() != 2 * side * side)
            state.SkipWithError("read failed");
        manager->Destroy();
    }
}

void AssimpReadAndTriangulate(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string path = ExporterGridFiles::Get().Path(side).string();
    for (auto _ : state)
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
        unsigned faces = 0;
        if (scene)
            for (unsigned i = 0; i < scene->mNumMeshes; ++i)
                faces += scene->mMeshes[i]->mNumFaces;
        if (faces != 2u * side * side)
            state.SkipWithError("assimp read failed");
    }
}

using HalvoViewer::Bench::kLargeGrid;
using HalvoViewer::Bench::kSmallGrid;
BENCHMARK(HalvoReadAndTriangulate)
    ->Arg(kSmallGrid)
    ->Arg(kLargeGrid)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(AssimpReadAndTriangulate)
    ->Arg(kSmallGrid)
    ->Arg(kLargeGrid)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::warn);
    const std::string small = std::to_string(kSmallGrid), large = std::to_string(kLargeGrid);
    return HalvoViewer::Bench::RunWithRatios(
        argc, argv,
        {{"HalvoReadAndTriangulate/" + small, "AssimpReadAndTriangulate/" + small},
         {"HalvoReadAndTriangulate/" + large, "AssimpReadAndTriangulate/" + large}});
}
