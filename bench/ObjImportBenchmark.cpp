// OBJ import against the bare library parse of the same file: the importer's own work
// (validation, face normals, sorting, vertex de-duplication) should cost little on top.

#include "bench/BenchmarkRatio.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "importer/OBJImporter.h"

#include <spdlog/spdlog.h>
#include <tiny_obj_loader.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{

// A reproducible grid of quads with positions, normals and texture coordinates, split over
// a few materials, about 1.2 million triangles' worth of corners.
const std::filesystem::path& LargeObj()
{
    static const std::filesystem::path path = []
    {
        const auto file = std::filesystem::temp_directory_path() / "halvo-bench-grid.obj";
        const auto mtl = std::filesystem::temp_directory_path() / "halvo-bench-grid.mtl";
        std::ofstream(mtl) << "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\nnewmtl c\nKd 0 0 1\n";
        std::ofstream out(file);
        constexpr int kSide = 400;
        out << "mtllib halvo-bench-grid.mtl\n";
        char line[128];
        for (int y = 0; y <= kSide; ++y)
        {
            for (int x = 0; x <= kSide; ++x)
            {
                std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\nvt %.5f %.5f\n", x * 0.01, y * 0.01,
                              0.05 * ((x * 7 + y * 13) % 11), x / double(kSide), y / double(kSide));
                out << line;
            }
        }
        out << "vn 0 0 1\nvn 0 1 0\n";
        const char* materials[] = {"a", "b", "c"};
        for (int y = 0; y < kSide; ++y)
        {
            out << "usemtl " << materials[y % 3] << "\n";
            for (int x = 0; x < kSide; ++x)
            {
                const int i = y * (kSide + 1) + x + 1;
                const int j = i + kSide + 1;
                const int n = (x % 2) + 1;
                std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", i, i, n, i + 1, i + 1, n,
                              j + 1, j + 1, n, j, j, n);
                out << line;
            }
        }
        return file;
    }();
    return path;
}

void TinyObjLoadObj(benchmark::State& state)
{
    const std::string path = LargeObj().string();
    const std::string base = LargeObj().parent_path().string();
    for (auto _ : state)
    {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        const bool loaded =
            tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path.c_str(), base.c_str(), true, true);
        if (!loaded)
            state.SkipWithError("LoadObj failed");
        benchmark::DoNotOptimize(shapes.data());
    }
}

void OBJImporterImport(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    for (auto _ : state)
    {
        HalvoViewer::Importer::OBJImporter importer;
        importer.SetPath(LargeObj());
        importer.LoadAsync();
        auto scene = importer.GetScene();
        if (scene == nullptr || scene->GetMesh(0)->GetIndexCount() == 0)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(scene.get());
    }
}

BENCHMARK(TinyObjLoadObj)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// The import runs on its own thread: only wall time says what it costs.
BENCHMARK(OBJImporterImport)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return HalvoViewer::Bench::RunWithRatios(argc, argv, {{"OBJImporterImport", "TinyObjLoadObj"}});
}
