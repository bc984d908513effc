// FBX import into an engine scene against assimp's import of the same file, in the same run: exporter-like
// grids (bench/ExporterGridFile.h: reading, n-gon triangulation, vertex sharing over per-corner normals and
// two texture-coordinate sets, several materials) and a skinned, animated sample model (skins, bone
// palettes, the sampled take). Before the timed rows, one import of the large grid in the fresh process
// gives the viewer-side memory figures printed at the end.

#include "bench/BenchmarkRatio.h"
#include "bench/ExporterGridFile.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "importer/FBXImporter.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spdlog/spdlog.h>
#include <string>

namespace
{

using HalvoViewer::Bench::ExporterGridFiles;
using HalvoViewer::Bench::kLargeGrid;
using HalvoViewer::Bench::kSmallGrid;

const std::filesystem::path kSkinnedModel = "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";

std::shared_ptr<HalvoViewer::Engine::Scene::Scene> Import(const std::filesystem::path& path)
{
    HalvoViewer::Importer::FBXImporter importer;
    importer.SetPath(path);
    importer.LoadAsync();
    auto scene = importer.GetScene();
    return scene != nullptr && scene->GetMeshCount() > 0 ? scene : nullptr;
}

void ImportWithImporter(benchmark::State& state, const std::filesystem::path& path)
{
    spdlog::set_level(spdlog::level::err);
    for (auto _ : state)
    {
        const auto scene = Import(path);
        if (scene == nullptr)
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
    ImportWithImporter(state, ExporterGridFiles::Get().Path(static_cast<int>(state.range(0))));
}

void AssimpGrid(benchmark::State& state)
{
    ImportWithAssimp(state, ExporterGridFiles::Get().Path(static_cast<int>(state.range(0))));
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

BENCHMARK(FbxImporterGrid)
    ->Arg(kSmallGrid)
    ->Arg(kLargeGrid)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(AssimpGrid)
    ->Arg(kSmallGrid)
    ->Arg(kLargeGrid)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(FbxImporterSkinnedModel)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(AssimpSkinnedModel)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// A figure of /proc/self/status in megabytes ("VmRSS:", "VmHWM:"); -1 where the system has none.
double StatusMegabytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0; // given in kB
    }
    return -1.0;
}

// Resident memory around one import of the large grid: before it, at its peak (the scene still held), and
// once the import and its scene are released.
struct MemoryFigures
{
    double before = -1, peak = -1, settled = -1;
    bool peakSinceStart = false; // the system could not restart the peak count for the import
    bool imported = false;
};

MemoryFigures MeasureLargeImport()
{
    const std::filesystem::path& path = ExporterGridFiles::Get().Path(kLargeGrid);
    spdlog::set_level(spdlog::level::err);
    MemoryFigures figures;
    figures.before = StatusMegabytes("VmRSS:");
    // "5" restarts the peak count at the current resident size.
    std::ofstream clear("/proc/self/clear_refs");
    figures.peakSinceStart = !(clear << "5" << std::flush);
    {
        const auto scene = Import(path);
        figures.imported = scene != nullptr;
        figures.peak = StatusMegabytes("VmHWM:");
    }
    figures.settled = StatusMegabytes("VmRSS:");
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const MemoryFigures memory = MeasureLargeImport();
    const std::string small = std::to_string(kSmallGrid), large = std::to_string(kLargeGrid);
    const int result = HalvoViewer::Bench::RunWithRatios(argc, argv,
                                                         {{"FbxImporterGrid/" + small, "AssimpGrid/" + small},
                                                          {"FbxImporterGrid/" + large, "AssimpGrid/" + large},
                                                          {"FbxImporterSkinnedModel", "AssimpSkinnedModel"}});
    if (!memory.imported)
        std::printf("memory of the large grid import: the import failed\n");
    else
        std::printf(
            "memory of the large grid import (resident, MB): before %.0f, peak %.0f%s, settled %.0f once "
            "the import and its scene are released\n",
            memory.before, memory.peak, memory.peakSinceStart ? " (since the process started)" : "",
            memory.settled);
    return result;
}
