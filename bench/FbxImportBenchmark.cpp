// FBX import into an engine scene against assimp's import of the same file, in the same run: a large
// generated mesh (reading, triangulation, vertex sharing) and a skinned, animated sample model
// (skins, bone palettes, the sampled take).

#include "bench/BenchmarkRatio.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "fbx/testing/FbxWriter.h"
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

// A wavy grid of quads with normals per corner, indexed texture coordinates and two materials,
// written as binary FBX 7400 with zlib arrays, as exporters write them.
std::string GridFile()
{
    std::vector<double> vertices, normals, uvs;
    std::vector<int64_t> polygons, uvIndex, materials;
    const int n = kGrid + 1;
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            vertices.insert(vertices.end(), {double(x), double(y), std::sin(x * 0.1) * std::cos(y * 0.1)});
            uvs.insert(uvs.end(), {double(x) / kGrid, double(y) / kGrid});
        }
    }
    for (int y = 0; y < kGrid; ++y)
    {
        for (int x = 0; x < kGrid; ++x)
        {
            const int64_t a = y * n + x, b = a + 1, c = a + n + 1, d = a + n;
            polygons.insert(polygons.end(), {a, b, c, ~d});
            uvIndex.insert(uvIndex.end(), {a, b, c, d});
            for (int k = 0; k < 4; ++k)
                normals.insert(normals.end(), {0.0, 0.0, 1.0});
            materials.push_back((x / 16 + y / 16) % 2);
        }
    }
    std::vector<WNode> top;
    WNode header{"FBXHeaderExtension", {}, {}};
    header.Add("FBXVersion", {WValue::Int(7400, 'I')});
    top.push_back(header);
    WNode objects{"Objects", {}, {}};
    WNode& geometry =
        objects.Add("Geometry", {WValue::Int(100), WValue::Str(std::string("Grid\0\1Geometry", 14)),
                                 WValue::Str("Mesh")});
    geometry.Add("Vertices", {WValue::Doubles(vertices)});
    geometry.Add("PolygonVertexIndex", {WValue::Ints(polygons)});
    WNode& normalLayer = geometry.Add("LayerElementNormal", {WValue::Int(0, 'I')});
    normalLayer.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    normalLayer.Add("ReferenceInformationType", {WValue::Str("Direct")});
    normalLayer.Add("Normals", {WValue::Doubles(normals)});
    WNode& uvLayer = geometry.Add("LayerElementUV", {WValue::Int(0, 'I')});
    uvLayer.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    uvLayer.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    uvLayer.Add("UV", {WValue::Doubles(uvs)});
    uvLayer.Add("UVIndex", {WValue::Ints(uvIndex)});
    WNode& materialLayer = geometry.Add("LayerElementMaterial", {WValue::Int(0, 'I')});
    materialLayer.Add("MappingInformationType", {WValue::Str("ByPolygon")});
    materialLayer.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    materialLayer.Add("Materials", {WValue::Ints(materials)});
    WNode& layer = geometry.Add("Layer", {WValue::Int(0, 'I')});
    for (const char* type : {"LayerElementNormal", "LayerElementUV", "LayerElementMaterial"})
    {
        WNode& element = layer.Add("LayerElement");
        element.Add("Type", {WValue::Str(type)});
        element.Add("TypedIndex", {WValue::Int(0, 'I')});
    }
    objects.Add("Model", {WValue::Int(1), WValue::Str(std::string("Grid\0\1Model", 11)), WValue::Str("Mesh")})
        .Add("Version", {WValue::Int(232, 'I')});
    for (int m = 0; m < 2; ++m)
    {
        const std::string name = "Mat" + std::to_string(m) + std::string("\0\1Material", 10);
        objects.Add("Material", {WValue::Int(10 + m), WValue::Str(name), WValue::Str("")})
            .Add("ShadingModel", {WValue::Str("lambert")});
    }
    top.push_back(objects);
    WNode connections{"Connections", {}, {}};
    for (auto [source, destination] : {std::pair{1, 0}, {100, 1}, {10, 1}, {11, 1}})
        connections.Add("C", {WValue::Str("OO"), WValue::Int(source), WValue::Int(destination)});
    top.push_back(connections);
    BinaryOptions options;
    options.version = 7400;
    options.compress = true;
    options.compressMinBytes = 128;
    return WriteBinary(top, options);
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
