// OBJ import against the bare library parse of the same file: the importer's own work
// (validation, face normals, sorting, vertex de-duplication) should cost little on top.
//
// Two inputs. "Scene" is written the way modelling tools export a finished model: several
// objects, each with its own positions, then a texture coordinate and a normal for every face
// corner (split normals and a texture atlas, so no corner shares its uv or normal with another
// face), faces that mix n-gons, quads and triangles, and materials switched by "usemtl" groups
// that come back again and again; about 2 million triangles once triangulated. "Grid" is a
// plain quad grid with shared texture coordinates and two normals in all, the easy case.
//
// Before the runs, the resident memory of a short viewer session in the fresh process is printed.

#include "bench/BenchmarkRatio.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "importer/OBJImporter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <spdlog/spdlog.h>
#include <string>
#include <tiny_obj_loader.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Buffered text output with the number formats exporters use.
class ObjText
{
public:
    explicit ObjText(const fs::path& path) : file_(std::fopen(path.string().c_str(), "wb")) {}
    ~ObjText()
    {
        Flush();
        if (file_ != nullptr)
            std::fclose(file_);
    }
    ObjText(const ObjText&) = delete;
    ObjText& operator=(const ObjText&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    ObjText& operator<<(const char* text)
    {
        for (; *text != '\0'; ++text)
            Put(*text);
        return *this;
    }
    ObjText& operator<<(char c)
    {
        Put(c);
        return *this;
    }
    ObjText& Int(long long value)
    {
        Reserve(24);
        used_ = static_cast<size_t>(std::to_chars(buffer_ + used_, buffer_ + kSize, value).ptr - buffer_);
        return *this;
    }
    ObjText& Fixed(double value, int digits)
    {
        Reserve(48);
        used_ = static_cast<size_t>(
            std::to_chars(buffer_ + used_, buffer_ + kSize, value, std::chars_format::fixed, digits).ptr -
            buffer_);
        return *this;
    }

private:
    static constexpr size_t kSize = size_t(1) << 20;

    void Put(char c)
    {
        Reserve(1);
        buffer_[used_++] = c;
    }
    void Reserve(size_t bytes)
    {
        if (used_ + bytes > kSize)
            Flush();
    }
    void Flush()
    {
        if (file_ != nullptr && used_ > 0)
            std::fwrite(buffer_, 1, used_, file_);
        used_ = 0;
    }

    std::FILE* file_;
    char buffer_[kSize];
    size_t used_ = 0;
};

struct GridPoint
{
    int x;
    int y;
};

// The exporter-like model: a wavy sheet of kSide x kSide cells in kObjects objects of equal rows.
// Every eight cells of a row make one hexagon (two cells), five quads and two triangles: 16
// triangles, 32 face corners.
constexpr int kSide = 1000;
constexpr int kObjects = 4;
constexpr int kRowsPerObject = kSide / kObjects;
constexpr int kRowsPerMaterialGroup = 25;
constexpr int kMaterials = 5;

glm::dvec3 ScenePosition(int x, int y)
{
    // Not a regular grid: the points of an n-gon's long side are not in one line.
    const double jitterX = 0.15 * std::sin(x * 1.7 + y * 0.3);
    const double jitterY = 0.15 * std::cos(x * 0.4 + y * 2.3);
    const double px = (x + jitterX) * 0.01;
    const double py = (y + jitterY) * 0.01;
    return {px, py, 0.2 * std::sin(px * 3.0) * std::cos(py * 2.0)};
}

// Calls face(material, corners, count) for each face of one object's rows, in file order.
template <class Face> void ForEachSceneFace(int object, Face&& face)
{
    for (int y = object * kRowsPerObject; y < (object + 1) * kRowsPerObject; ++y)
    {
        const int material = (y / kRowsPerMaterialGroup) % kMaterials;
        for (int x = 0; x < kSide; x += 8)
        {
            const GridPoint hexagon[] = {{x, y},         {x + 1, y},     {x + 2, y},
                                         {x + 2, y + 1}, {x + 1, y + 1}, {x, y + 1}};
            face(material, hexagon, 6);
            for (int c = x + 2; c < x + 8; ++c)
            {
                if (c == x + 6)
                {
                    const GridPoint first[] = {{c, y}, {c + 1, y}, {c + 1, y + 1}};
                    const GridPoint second[] = {{c, y}, {c + 1, y + 1}, {c, y + 1}};
                    face(material, first, 3);
                    face(material, second, 3);
                    continue;
                }
                const GridPoint quad[] = {{c, y}, {c + 1, y}, {c + 1, y + 1}, {c, y + 1}};
                face(material, quad, 4);
            }
        }
    }
}

void WriteSceneObj(const fs::path& file, const std::string& mtlName)
{
    ObjText out(file);
    if (!out.IsOpen())
        return;
    out << "# exported model\nmtllib " << mtlName.c_str() << "\n";
    long long positionBase = 0;
    long long cornerBase = 0;
    for (int object = 0; object < kObjects; ++object)
    {
        out << "o Body.00" << static_cast<char>('0' + object) << "\n";
        const int firstRow = object * kRowsPerObject;
        for (int y = firstRow; y <= firstRow + kRowsPerObject; ++y)
        {
            for (int x = 0; x <= kSide; ++x)
            {
                const glm::dvec3 p = ScenePosition(x, y);
                out << "v ";
                out.Fixed(p.x, 6) << ' ';
                out.Fixed(p.y, 6) << ' ';
                out.Fixed(p.z, 6) << '\n';
            }
        }
        // Each corner's uv lies inside its face's own island of the atlas.
        ForEachSceneFace(object,
                         [&](int, const GridPoint* corners, int count)
                         {
                             for (int k = 0; k < count; ++k)
                             {
                                 out << "vt ";
                                 out.Fixed((corners[k].x + 0.01 + 0.98 * (k % 2)) / kSide, 6) << ' ';
                                 out.Fixed((corners[k].y + 0.01 + 0.98 * (k / 3 % 2)) / (kSide + 1.0), 6)
                                     << '\n';
                             }
                         });
        // Split normals: each corner's normal leans a little towards its face's middle.
        ForEachSceneFace(object,
                         [&](int, const GridPoint* corners, int count)
                         {
                             glm::dvec3 middle(0.0);
                             for (int k = 0; k < count; ++k)
                                 middle += ScenePosition(corners[k].x, corners[k].y);
                             middle /= count;
                             for (int k = 0; k < count; ++k)
                             {
                                 const glm::dvec3 p = ScenePosition(corners[k].x, corners[k].y);
                                 const glm::dvec3 n = glm::normalize(
                                     glm::dvec3(-0.6 * std::cos(p.x * 3.0) * std::cos(p.y * 2.0),
                                                0.4 * std::sin(p.x * 3.0) * std::sin(p.y * 2.0), 1.0) +
                                     3.0 * (middle - p));
                                 out << "vn ";
                                 out.Fixed(n.x, 4) << ' ';
                                 out.Fixed(n.y, 4) << ' ';
                                 out.Fixed(n.z, 4) << '\n';
                             }
                         });
        out << "s 0\n";
        int current = -1;
        long long corner = cornerBase;
        ForEachSceneFace(
            object,
            [&](int material, const GridPoint* corners, int count)
            {
                if (material != current)
                {
                    current = material;
                    out << "usemtl Material.00" << static_cast<char>('1' + material) << "\n";
                }
                out << 'f';
                for (int k = 0; k < count; ++k)
                {
                    ++corner;
                    out << ' ';
                    out.Int(positionBase + (corners[k].y - firstRow) * (kSide + 1) + corners[k].x + 1) << '/';
                    out.Int(corner) << '/';
                    out.Int(corner);
                }
                out << '\n';
            });
        positionBase += static_cast<long long>(kRowsPerObject + 1) * (kSide + 1);
        cornerBase = corner;
    }
}

void WriteGridObj(const fs::path& file, const std::string& mtlName)
{
    ObjText out(file);
    if (!out.IsOpen())
        return;
    constexpr int kGridSide = 400;
    out << "mtllib " << mtlName.c_str() << "\n";
    for (int y = 0; y <= kGridSide; ++y)
    {
        for (int x = 0; x <= kGridSide; ++x)
        {
            out << "v ";
            out.Fixed(x * 0.01, 4) << ' ';
            out.Fixed(y * 0.01, 4) << ' ';
            out.Fixed(0.05 * ((x * 7 + y * 13) % 11), 4) << "\nvt ";
            out.Fixed(x / double(kGridSide), 5) << ' ';
            out.Fixed(y / double(kGridSide), 5) << '\n';
        }
    }
    out << "vn 0 0 1\nvn 0 1 0\n";
    for (int y = 0; y < kGridSide; ++y)
    {
        out << "usemtl Material.00" << static_cast<char>('1' + y % 3) << "\n";
        for (int x = 0; x < kGridSide; ++x)
        {
            const int i = y * (kGridSide + 1) + x + 1;
            const int j = i + kGridSide + 1;
            const int n = (x % 2) + 1;
            out << 'f';
            for (int corner : {i, i + 1, j + 1, j})
            {
                out << ' ';
                out.Int(corner) << '/';
                out.Int(corner) << '/';
                out.Int(n);
            }
            out << '\n';
        }
    }
}

// The file of one input, written once per machine: its name carries the layout's version.
fs::path BenchFile(const char* stem, void (*write)(const fs::path&, const std::string&))
{
    const fs::path folder = fs::temp_directory_path();
    const std::string mtl = std::string(stem) + ".mtl";
    const fs::path file = folder / (std::string(stem) + ".obj");
    std::error_code error;
    if (fs::exists(file, error) && fs::exists(folder / mtl, error))
        return file;
    {
        std::ofstream materials(folder / mtl);
        for (int m = 0; m < kMaterials; ++m)
            materials << "newmtl Material.00" << m + 1 << "\nNs 250\nKa 1 1 1\nKd 0." << 2 + m
                      << " 0.5 0.6\nKs 0.5 0.5 0.5\nNi 1.45\nd 1\nillum 2\n\n";
    }
    const fs::path partial = folder / (std::string(stem) + ".obj.partial");
    write(partial, mtl);
    fs::rename(partial, file, error);
    return file;
}

const fs::path& SceneObj()
{
    static const fs::path path = BenchFile("halvo-bench-scene-1", WriteSceneObj);
    return path;
}

const fs::path& GridObj()
{
    static const fs::path path = BenchFile("halvo-bench-grid-1", WriteGridObj);
    return path;
}

void TinyObjLoadObj(benchmark::State& state, const fs::path& file)
{
    const std::string path = file.string();
    const std::string base = file.parent_path().string();
    for (auto _ : state)
    {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        const bool loaded = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path.c_str(),
                                             base.c_str(), true, true);
        if (!loaded)
            state.SkipWithError("LoadObj failed");
        benchmark::DoNotOptimize(shapes.data());
    }
}

std::shared_ptr<HalvoViewer::Engine::Scene::Scene> Import(const fs::path& file)
{
    HalvoViewer::Importer::OBJImporter importer;
    importer.SetPath(file);
    importer.LoadAsync();
    auto scene = importer.GetScene();
    if (scene == nullptr || scene->GetMesh(0)->GetIndexCount() == 0)
        return nullptr;
    return scene;
}

void OBJImporterImport(benchmark::State& state, const fs::path& file)
{
    spdlog::set_level(spdlog::level::off);
    for (auto _ : state)
    {
        auto scene = Import(file);
        if (scene == nullptr)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(scene.get());
    }
}

// Both sides of a pair read the same file; the import runs on its own thread, so only wall
// time says what it costs. The CPU column is the whole process's, which a busy machine disturbs
// less than the wall time.
void RegisterPair(const char* suffix, const fs::path& (*file)())
{
    benchmark::RegisterBenchmark((std::string("TinyObjLoadObj") + suffix).c_str(),
                                 [file](benchmark::State& state) { TinyObjLoadObj(state, file()); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("OBJImporterImport") + suffix).c_str(),
                                 [file](benchmark::State& state) { OBJImporterImport(state, file()); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

// One field of /proc/self/status in megabytes; -1 where there is none.
double StatusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
    {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return -1.0;
}

// Resident memory of a viewer session: the large file imported in the fresh process (its peak, and
// what stays once the import has settled with the scene held), then the scene dropped and the
// small grid imported in its place (what stays once that has settled).
void PrintSceneMemory()
{
    const fs::path& file = SceneObj();
    const fs::path& small = GridObj();
    // Writing 5 resets the peak ("VmHWM") to the present resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = StatusMegabytes("VmRSS");
    auto scene = Import(file);
    const double peak = StatusMegabytes("VmHWM");
    const double held = StatusMegabytes("VmRSS");
    scene.reset();
    scene = Import(small);
    const double afterSmall = StatusMegabytes("VmRSS");
    std::printf(
        "memory OBJImporterImportScene: resident %.0f MB before, peak %.0f MB, settled %.0f MB with the "
        "scene held; %.0f MB once the grid has replaced it\n",
        before, peak, held, afterSmall);
}

} // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::off);
    PrintSceneMemory();
    RegisterPair("Scene", SceneObj);
    RegisterPair("Grid", GridObj);
    return HalvoViewer::Bench::RunWithRatios(
        argc, argv,
        {{"OBJImporterImportScene", "TinyObjLoadObjScene"}, {"OBJImporterImportGrid", "TinyObjLoadObjGrid"}});
}
