// Time to read a large binary FBX file and triangulate it: this layer against assimp's reader on the same
// file. The file is generated here, the same every run: a wavy grid of quads with per-corner normals, indexed
// texture coordinates and two materials, written as FBX 7400 with zlib arrays like exporters do.

#include "fbx/Fbx.h"
#include "fbx/testing/FbxGrid.h"

#include <array>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <spdlog/spdlog.h>

using namespace HalvoViewer::Fbx;
using namespace HalvoViewer::Fbx::Testing;

namespace
{

constexpr int kGrid = 400; // quads per side

std::string GridFile()
{
    QuadGrid grid;
    grid.side = kGrid;
    grid.materialObjects = 2;
    grid.height = [](int x, int y) { return std::sin(x * 0.1) * std::cos(y * 0.1); };
    grid.normal = [](int x, int, int) { return std::array<double, 3>{0.0, std::sin(x * 0.1), 1.0}; };
    grid.material = [](int x, int y) { return (x + y) % 2; };
    return WriteQuadGrid(grid);
}

const std::string& InputPath()
{
    static const std::string path = []
    {
        std::filesystem::path p = std::filesystem::temp_directory_path() / "halvo_fbx_bench_grid.fbx";
        std::ofstream(p, std::ios::binary) << GridFile();
        return p.string();
    }();
    return path;
}

void HalvoReadAndTriangulate(benchmark::State& state)
{
    const std::string& path = InputPath();
    for (auto _ : state)
    {
        FbxManager* manager = FbxManager::Create();
        FbxImporter* importer = FbxImporter::Create(manager, "");
        FbxScene* scene = FbxScene::Create(manager, "");
        bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene) &&
                  FbxGeometryConverter(manager).Triangulate(scene, true, false);
        if (!ok || scene->GetRootNode()->GetChild(0)->GetMesh()->GetPolygonCount() != 2 * kGrid * kGrid)
            state.SkipWithError("read failed");
        manager->Destroy();
    }
}

void AssimpReadAndTriangulate(benchmark::State& state)
{
    const std::string& path = InputPath();
    for (auto _ : state)
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
        unsigned faces = 0;
        if (scene)
            for (unsigned i = 0; i < scene->mNumMeshes; ++i)
                faces += scene->mMeshes[i]->mNumFaces;
        if (faces != 2u * kGrid * kGrid)
            state.SkipWithError("assimp read failed");
    }
}

BENCHMARK(HalvoReadAndTriangulate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(AssimpReadAndTriangulate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the speed ratio after the usual table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto ours = times_.find("HalvoReadAndTriangulate");
        auto theirs = times_.find("AssimpReadAndTriangulate");
        for (auto it = times_.begin(); it != times_.end(); ++it)
        {
            // Names carry the benchmark's options ("Name/min_time:2.000"); match on the prefix.
            if (it->first.rfind("HalvoReadAndTriangulate", 0) == 0)
                ours = it;
            if (it->first.rfind("AssimpReadAndTriangulate", 0) == 0)
                theirs = it;
        }
        if (ours != times_.end() && theirs != times_.end() && ours->second > 0)
            std::printf("FBX read + triangulate: %.2f times the speed of assimp (%.1f ms against %.1f ms)\n",
                        theirs->second / ours->second, ours->second, theirs->second);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!std::getenv("HALVO_BENCH_KEEP_INPUT"))
    {
        std::error_code ec;
        std::filesystem::remove(InputPath(), ec);
    }
    return 0;
}
