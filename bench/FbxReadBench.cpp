// Time to read a large binary FBX file and triangulate it: this layer against assimp's reader on the same
// file. The file is generated here, the same every run: a wavy grid of quads with per-corner normals, indexed
// texture coordinates and two materials, written as FBX 7400 with zlib arrays like exporters do.

#include "fbx/Fbx.h"
#include "fbx/testing/FbxWriter.h"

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
    std::vector<double> vertices, normals, uvs;
    std::vector<int64_t> polygons, uvIndex, materials;
    const int n = kGrid + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            vertices.insert(vertices.end(), {double(x), double(y), std::sin(x * 0.1) * std::cos(y * 0.1)});
            uvs.insert(uvs.end(), {double(x) / kGrid, double(y) / kGrid});
        }
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
        {
            int64_t a = y * n + x, b = a + 1, c = a + n + 1, d = a + n;
            polygons.insert(polygons.end(), {a, b, c, ~d});
            uvIndex.insert(uvIndex.end(), {a, b, c, d});
            for (int k = 0; k < 4; ++k)
                normals.insert(normals.end(), {0.0, std::sin(x * 0.1), 1.0});
            materials.push_back((x + y) % 2);
        }
    std::vector<WNode> top;
    WNode header{"FBXHeaderExtension", {}, {}};
    header.Add("FBXVersion", {WValue::Int(7400, 'I')});
    top.push_back(header);
    WNode objects{"Objects", {}, {}};
    WNode& g = objects.Add("Geometry", {WValue::Int(100), WValue::Str(std::string("Grid\0\1Geometry", 14)),
                                        WValue::Str("Mesh")});
    g.Add("Vertices", {WValue::Doubles(vertices)});
    g.Add("PolygonVertexIndex", {WValue::Ints(polygons)});
    WNode& ln = g.Add("LayerElementNormal", {WValue::Int(0, 'I')});
    ln.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    ln.Add("ReferenceInformationType", {WValue::Str("Direct")});
    ln.Add("Normals", {WValue::Doubles(normals)});
    WNode& lu = g.Add("LayerElementUV", {WValue::Int(0, 'I')});
    lu.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    lu.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    lu.Add("UV", {WValue::Doubles(uvs)});
    lu.Add("UVIndex", {WValue::Ints(uvIndex)});
    WNode& lm = g.Add("LayerElementMaterial", {WValue::Int(0, 'I')});
    lm.Add("MappingInformationType", {WValue::Str("ByPolygon")});
    lm.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    lm.Add("Materials", {WValue::Ints(materials)});
    WNode& layer = g.Add("Layer", {WValue::Int(0, 'I')});
    for (const char* type : {"LayerElementNormal", "LayerElementUV", "LayerElementMaterial"})
    {
        WNode& e = layer.Add("LayerElement");
        e.Add("Type", {WValue::Str(type)});
        e.Add("TypedIndex", {WValue::Int(0, 'I')});
    }
    WNode& model = objects.Add(
        "Model", {WValue::Int(1), WValue::Str(std::string("Grid\0\1Model", 11)), WValue::Str("Mesh")});
    model.Add("Version", {WValue::Int(232, 'I')});
    for (int m = 0; m < 2; ++m)
    {
        std::string name = "Mat" + std::to_string(m) + std::string("\0\1Material", 10);
        WNode& mat = objects.Add("Material", {WValue::Int(10 + m), WValue::Str(name), WValue::Str("")});
        mat.Add("ShadingModel", {WValue::Str("lambert")});
    }
    top.push_back(objects);
    WNode connections{"Connections", {}, {}};
    connections.Add("C", {WValue::Str("OO"), WValue::Int(1), WValue::Int(0)});
    connections.Add("C", {WValue::Str("OO"), WValue::Int(100), WValue::Int(1)});
    connections.Add("C", {WValue::Str("OO"), WValue::Int(10), WValue::Int(1)});
    connections.Add("C", {WValue::Str("OO"), WValue::Int(11), WValue::Int(1)});
    top.push_back(connections);
    BinaryOptions options;
    options.version = 7400;
    options.compress = true;
    options.compressMinBytes = 128;
    return WriteBinary(top, options);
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
