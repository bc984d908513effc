#include "importer/OBJImporter.h"

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneTexture.h"
#include "platform/LargeMemory.h"
#include "platform/Platform.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/geometric.hpp>
#include <istream>
#include <limits>
#include <map>
#include <spdlog/spdlog.h>
#include <string>
#include <tiny_obj_loader.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace HalvoViewer::Importer
{

namespace
{

using Engine::Scene::BoundingBox;
using Engine::Scene::LambertMaterial;
using Engine::Scene::Mesh;
using Engine::Scene::Scene;

struct ObjCorner
{
    int32_t position;
    int32_t normal;
    int32_t uv;

    bool operator==(const ObjCorner&) const = default;
};

struct ObjCornerHash
{
    size_t operator()(const ObjCorner& c) const
    {
        // The finaliser of splitmix64 over the three indices packed into 64 bits.
        uint64_t h =
            static_cast<uint32_t>(c.position) | (static_cast<uint64_t>(static_cast<uint32_t>(c.uv)) << 32);
        h ^= static_cast<uint64_t>(static_cast<uint32_t>(c.normal)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

// Numbers the distinct corners in order of first use: the importer's hottest loop, over millions
// of corners. The corners of one position are kept together, in a bucket as long as the number of
// corners that use the position, so a search reads one short stretch of memory, near the stretch
// of the positions before it (neighbouring faces share positions). A position that very many
// corners use (a cone's tip, a broken file whose faces all meet in one point) is looked up in a
// hash map instead, so no file makes the search quadratic.
class CornerNumbering
{
public:
    // `cornersPerPosition` counts the corners that use each position; its memory is reused.
    CornerNumbering(Platform::LargeVector<uint32_t>&& cornersPerPosition, size_t cornerCount)
        : used_(std::move(cornersPerPosition)), entries_(cornerCount * sizeof(Entry))
    {
        first_.reserve(used_.size());
        uint32_t next = 0;
        for (size_t p = 0; p < used_.size(); ++p)
        {
            first_.push_back(next);
            next += used_[p];
            used_[p] = used_[p] > kMostScanned ? kMapped : 0;
        }
    }

    uint32_t Number(int32_t position, int32_t normal, int32_t uv)
    {
        uint32_t& used = used_[static_cast<size_t>(position)];
        if (used == kMapped)
        {
            const auto [found, added] = mapped_.try_emplace(ObjCorner{position, normal, uv}, count_);
            count_ += added ? 1 : 0;
            return found->second;
        }
        Entry* bucket = Entries() + first_[static_cast<size_t>(position)];
        for (uint32_t i = 0; i < used; ++i)
        {
            if (bucket[i].normal == normal && bucket[i].uv == uv)
                return bucket[i].vertex;
        }
        bucket[used++] = {normal, uv, count_};
        return count_++;
    }

    uint32_t Count() const { return count_; }

    // Calls visit(vertex number, corner) once for every distinct corner.
    template <class Visit> void ForEach(Visit&& visit)
    {
        for (size_t p = 0; p < used_.size(); ++p)
        {
            if (used_[p] == kMapped)
                continue;
            const Entry* bucket = Entries() + first_[p];
            for (uint32_t i = 0; i < used_[p]; ++i)
                visit(bucket[i].vertex, ObjCorner{static_cast<int32_t>(p), bucket[i].normal, bucket[i].uv});
        }
        for (const auto& [corner, vertex] : mapped_)
            visit(vertex, corner);
    }

private:
    struct Entry
    {
        int32_t normal;
        int32_t uv;
        uint32_t vertex;
    };

    // Positions used by more corners than this are looked up in the map.
    static constexpr uint32_t kMostScanned = 64;
    static constexpr uint32_t kMapped = std::numeric_limits<uint32_t>::max();

    Entry* Entries() { return reinterpret_cast<Entry*>(entries_.data()); }

    Platform::LargeVector<uint32_t> used_;  // per position: entries in its bucket, or kMapped
    Platform::LargeVector<uint32_t> first_; // per position: where its bucket starts
    Platform::LargeBuffer entries_;         // uninitialised: only used entries are ever read
    std::unordered_map<ObjCorner, uint32_t, ObjCornerHash> mapped_;
    uint32_t count_ = 0;
};

// Consecutive faces of one shape with one material.
struct FaceRun
{
    size_t shape;
    int32_t material;
    size_t firstFace;
    size_t faceCount;
};

struct MaterialRun
{
    int32_t material;
    int32_t firstIndex;
    int32_t indexCount;
};

// A text file for the OBJ and MTL parsers, read in large blocks, that stops at what no exporter
// writes: a NUL byte (a binary or a sparse file, a device of zeros) or a line longer than the limit
// (a file without line ends). The parser then sees the file end and `Fault` says why, so that
// endless input ends the import with an error instead of growing the parser's line without bound.
class ExporterTextBuffer : public std::streambuf
{
public:
    static constexpr uint64_t kLineLimit = uint64_t(64) << 20;

    explicit ExporterTextBuffer(Platform::RegularFile& source) : source_(source), block_(size_t(1) << 20) {}

    // Empty while the text is acceptable; otherwise what was found, and where.
    const std::string& Fault() const { return fault_; }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (!fault_.empty())
            return traits_type::eof();
        const size_t size = source_.Read(block_.data(), block_.size());
        if (size == 0)
            return traits_type::eof();
        char* begin = block_.data();
        if (const void* nul = std::memchr(begin, '\0', size))
        {
            fault_ = "a NUL byte at offset " +
                     std::to_string(offset_ + static_cast<uint64_t>(static_cast<const char*>(nul) - begin));
            return traits_type::eof();
        }
        // The line that runs on at the block's end; it is the only one that can outgrow the limit
        // within a block, which is far shorter than the limit.
        const char* lastEnd = LastLineEnd(begin, size);
        if (lastEnd == nullptr)
            lineLength_ += size;
        else
        {
            const char* firstEnd = FirstLineEnd(begin, size);
            if (lineLength_ + static_cast<uint64_t>(firstEnd - begin) > kLineLimit)
                return Refuse();
            lineLength_ = static_cast<uint64_t>(begin + size - lastEnd - 1);
            lineStart_ = offset_ + static_cast<uint64_t>(lastEnd - begin) + 1;
        }
        if (lineLength_ > kLineLimit)
            return Refuse();
        offset_ += size;
        setg(begin, begin, begin + size);
        return traits_type::to_int_type(*begin);
    }

private:
    static bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

    static const char* FirstLineEnd(const char* begin, size_t size)
    {
        return std::find_if(begin, begin + size, IsLineEnd);
    }

    // Searched from the end: lines are short, so this reads only the last one.
    static const char* LastLineEnd(const char* begin, size_t size)
    {
        for (const char* c = begin + size; c != begin; --c)
        {
            if (IsLineEnd(c[-1]))
                return c - 1;
        }
        return nullptr;
    }

    int_type Refuse()
    {
        fault_ = "a line longer than " + std::to_string(kLineLimit >> 20) + " MiB from offset " +
                 std::to_string(lineStart_);
        return traits_type::eof();
    }

    Platform::RegularFile& source_;
    std::vector<char> block_;
    uint64_t offset_ = 0;     // of the block's first byte in the file
    uint64_t lineStart_ = 0;  // offset of the line that runs on at the block's end
    uint64_t lineLength_ = 0; // its bytes so far
    std::string fault_;
};

const glm::vec3 kDefaultAmbient(0.1f, 0.1f, 0.1f);
const glm::vec3 kDefaultDiffuse(0.6f, 0.6f, 0.6f);

// The texture that an MTL file names, beside the OBJ file. Names written on another machine
// may use "\" or be absolute there; when the name as written finds nothing, the file name
// alone is tried in the base directory.
std::filesystem::path FindTextureFile(const std::filesystem::path& baseDirectory, const std::string& name)
{
    std::string portable = name;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const std::filesystem::path relative = Platform::FromNarrow(portable);
    std::error_code error;
    for (const std::filesystem::path& candidate :
         {baseDirectory / relative, baseDirectory / relative.filename()})
    {
        if (!candidate.empty() && std::filesystem::exists(candidate, error))
            return candidate;
    }
    return {};
}

// Opens the MTL files that the OBJ file names by their native paths, so that folders whose names
// the narrow code page cannot spell work too. A name is read in the narrow code page, like the
// texture names in the MTL file, and joined to the OBJ file's folder as written, as the library
// itself would; the texts of a missing file are the library's own.
class MtlFileReader : public tinyobj::MaterialReader
{
public:
    explicit MtlFileReader(const std::filesystem::path& folder) : folder_(folder)
    {
        const std::string narrow = Platform::ToNarrow(folder);
        constexpr char separator = std::filesystem::path::preferred_separator == '/' ? '/' : '\\';
        shownFolder_ = narrow.empty() || narrow.back() == separator ? narrow : narrow + separator;
    }

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* materialMap, std::string* warning,
                    std::string* error) override
    {
        std::filesystem::path path = folder_;
        if (!path.empty() && path.native().back() != '/')
            path += "/";
        path += Platform::FromNarrow(name);
        // Only a regular file is read: a FIFO would block, a device or a folder has no end.
        Platform::RegularFile file;
        if (file.Open(path) == Platform::FileOpening::Opened)
        {
            ExporterTextBuffer text(file);
            std::istream stream(&text);
            const size_t materialCount = materials->size();
            tinyobj::LoadMtl(materialMap, materials, &stream, warning, error);
            if (text.Fault().empty())
                return true;
            // Nothing of a refused file is kept.
            materials->resize(materialCount);
            std::erase_if(*materialMap, [&](const auto& entry)
                          { return entry.second < 0 || static_cast<size_t>(entry.second) >= materialCount; });
            if (warning != nullptr)
                *warning += "Material file [ " + name + " ] refused: it holds " + text.Fault() +
                            ", which no exporter writes\n";
            return false;
        }
        if (warning != nullptr)
            *warning += "Material file [ " + name + " ] not found in a path : " + shownFolder_ + "\n";
        return false;
    }

private:
    std::filesystem::path folder_;
    std::string shownFolder_;
};

bool InRange(int index, size_t count, bool optional)
{
    return (optional && index == -1) || (index >= 0 && static_cast<size_t>(index) < count);
}

} // namespace

void OBJImporter::SetPath(const std::filesystem::path& path)
{
    if (&path != &path_)
        path_ = path;
}

Importer::SceneLoad OBJImporter::CreateSceneLoad()
{
    return [path = path_, entryLimit = entryLimit_](Importer& importer)
    { return ImportSceneFromObj(path, entryLimit, importer); };
}

std::shared_ptr<Scene> OBJImporter::ImportSceneFromObj(const std::filesystem::path& path, uint32_t entryLimit,
                                                       Importer& importer)
{
    importer.SetProgressMax(10);
    importer.SetProgress(0, "Open File");
    // The file is opened by its native path and read through this stream; the library never
    // sees a narrow path, which could not spell every folder name.
    // Only a regular file is read: a FIFO would block the import thread, a device or a folder has
    // no end. That is judged on the opened file, so nothing put at the path meanwhile slips by.
    Platform::RegularFile file;
    if (file.Open(path) != Platform::FileOpening::Opened)
        return nullptr;
    ExporterTextBuffer text(file);
    std::istream textStream(&text);

    importer.SetProgress(1, "Load OBJ File");
    const std::filesystem::path baseDirectory = path.parent_path();
    MtlFileReader mtlReader(baseDirectory);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> objMaterials;
    std::string warning;
    std::string errorText;
    const bool loaded = tinyobj::LoadObj(&attrib, &shapes, &objMaterials, &warning, &errorText, &textStream,
                                         &mtlReader, true, true);
    file.Close();
    if (!text.Fault().empty())
    {
        spdlog::error("ImportSceneFromObj(): Not an OBJ file: it holds {}, which no exporter writes.", text.Fault());
        return nullptr;
    }
    if (!warning.empty())
        spdlog::warn("ImportSceneFromObj():\n{}", warning);
    if (!errorText.empty())
        spdlog::error("ImportSceneFromObj():\n{}", errorText);
    if (!loaded)
    {
        spdlog::error("ImportSceneFromObj(): Failed to tinyobj::LoadObj()");
        return nullptr;
    }

    importer.SetProgress(2, "Create Scene");
    auto scene = std::make_shared<Scene>("");
    std::shared_ptr<Mesh> mesh = scene->CreateMesh();

    importer.SetProgress(3, "Create Materials");
    for (const tinyobj::material_t& objMaterial : objMaterials)
    {
        auto material = scene->CreateMaterial<LambertMaterial>();
        material->SetAmbient({objMaterial.ambient[0], objMaterial.ambient[1], objMaterial.ambient[2]});
        material->SetDiffuse({objMaterial.diffuse[0], objMaterial.diffuse[1], objMaterial.diffuse[2]});
        if (!objMaterial.diffuse_texname.empty())
        {
            const std::filesystem::path texturePath =
                FindTextureFile(baseDirectory, objMaterial.diffuse_texname);
            if (!texturePath.empty())
            {
                auto texture = scene->FindFileTexture(texturePath);
                if (texture == nullptr)
                {
                    texture = scene->CreateFileTexture();
                    texture->SetPath(texturePath);
                }
                material->SetDiffuseTexture(texture);
            }
            else
            {
                // A missing texture renders grey rather than in a colour meant to be tinted.
                material->SetAmbient(kDefaultAmbient);
                material->SetDiffuse(kDefaultDiffuse);
            }
        }
        mesh->AddMaterial(material);
    }
    auto defaultMaterial = scene->CreateMaterial<LambertMaterial>();
    defaultMaterial->SetAmbient(kDefaultAmbient);
    defaultMaterial->SetDiffuse(kDefaultDiffuse);
    mesh->AddMaterial(defaultMaterial);
    const int32_t defaultMaterialIndex = static_cast<int32_t>(objMaterials.size());

    importer.SetProgress(4, "Copy Vertices");
    // The library's arrays are read in place; only the face normals made below are new.
    const size_t positionCount = attrib.vertices.size() / 3;
    const size_t fileNormalCount = attrib.normals.size() / 3;
    const size_t uvCount = attrib.texcoords.size() / 2;
    auto position = [&](int32_t i)
    {
        const float* p = &attrib.vertices[3 * static_cast<size_t>(i)];
        return glm::vec3(p[0], p[1], p[2]);
    };
    BoundingBox bounds = BoundingBox::Empty();
    for (size_t i = 0; i < positionCount; ++i)
    {
        const glm::vec3 p = position(static_cast<int32_t>(i));
        bounds.min = glm::min(bounds.min, p);
        bounds.max = glm::max(bounds.max, p);
    }
    std::vector<glm::vec3> faceNormals;
    // The (0, 0) appended after the file's texture coordinates.
    const int32_t zeroUv = static_cast<int32_t>(uvCount);

    importer.SetProgress(5, "Copy Faces");
    // Triangles are numbered across all shapes in file order. They are checked here and grouped in
    // runs of one material, and read again from the library's arrays in material order below, so
    // no copy of them is made; only the face normals made here are new.
    std::vector<size_t> shapeFirstTriangle(shapes.size() + 1, 0);
    for (size_t s = 0; s < shapes.size(); ++s)
        shapeFirstTriangle[s + 1] = shapeFirstTriangle[s] + shapes[s].mesh.num_face_vertices.size();
    const size_t triangleCount = shapeFirstTriangle.back();
    // Worst case for the normals: every triangle gets a face normal of its own.
    const std::pair<uint64_t, const char*> entryCounts[] = {
        {3 * uint64_t(triangleCount), "indices"},
        {uint64_t(fileNormalCount) + triangleCount, "normals"},
        {uint64_t(uvCount) + 1, "texture coordinates"},
    };
    for (const auto& [count, what] : entryCounts)
    {
        if (count > entryLimit)
        {
            spdlog::error("ImportSceneFromObj(): Too many {} for one mesh [{}, at most {}]", what, count,
                          entryLimit);
            return nullptr;
        }
    }
    std::vector<FaceRun> faceRuns;
    std::vector<size_t> materialRunCounts(objMaterials.size() + 1, 0);
    Platform::LargeVector<uint32_t> cornersPerPosition(positionCount);
    std::vector<int32_t> faceNormalOf; // per triangle, -1 where the file gives the normals
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        const tinyobj::mesh_t& objMesh = shapes[s].mesh;
        for (size_t face = 0; face < objMesh.num_face_vertices.size(); ++face)
        {
            if (objMesh.num_face_vertices[face] != 3 || 3 * face + 3 > objMesh.indices.size())
                return nullptr;
            const int materialId = face < objMesh.material_ids.size() ? objMesh.material_ids[face] : -1;
            const tinyobj::index_t* corners = &objMesh.indices[3 * face];
            bool hasNormals = true;
            bool valid = InRange(materialId, objMaterials.size(), true);
            for (size_t k = 0; k < 3; ++k)
            {
                valid = valid && InRange(corners[k].vertex_index, positionCount, false) &&
                        InRange(corners[k].normal_index, fileNormalCount, true) &&
                        InRange(corners[k].texcoord_index, uvCount, true);
                hasNormals = hasNormals && corners[k].normal_index != -1;
            }
            // Indices the library passed on are checked before anything is read through them.
            if (!valid)
            {
                spdlog::error("ImportSceneFromObj(): Index out of range [face {} of shape \"{}\"]", face,
                              shapes[s].name);
                return nullptr;
            }
            for (size_t k = 0; k < 3; ++k)
                ++cornersPerPosition[static_cast<size_t>(corners[k].vertex_index)];
            const int32_t material = materialId == -1 ? defaultMaterialIndex : materialId;
            if (faceRuns.empty() || faceRuns.back().shape != s || faceRuns.back().material != material)
            {
                faceRuns.push_back({s, material, face, 0});
                ++materialRunCounts[static_cast<size_t>(material)];
            }
            ++faceRuns.back().faceCount;

            if (!hasNormals)
            {
                const glm::vec3 p0 = position(corners[0].vertex_index);
                const glm::vec3 cross = glm::cross(position(corners[1].vertex_index) - p0,
                                                   position(corners[2].vertex_index) - p0);
                const float length = glm::length(cross);
                if (faceNormalOf.empty())
                    faceNormalOf.assign(triangleCount, -1);
                faceNormalOf[shapeFirstTriangle[s] + face] = static_cast<int32_t>(faceNormals.size());
                // A triangle without area has no direction; give it one rather than NaN.
                faceNormals.push_back(length > 0.0f && std::isfinite(length) ? cross / length
                                                                             : glm::vec3(0.0f, 0.0f, 1.0f));
            }
        }
    }

    importer.SetProgress(6, "Sort Faces");
    // A counting sort of the runs by material: stable, so each material keeps its triangles in
    // file order.
    std::vector<size_t> materialStarts(materialRunCounts.size() + 1, 0);
    for (size_t m = 0; m < materialRunCounts.size(); ++m)
        materialStarts[m + 1] = materialStarts[m] + materialRunCounts[m];
    std::vector<FaceRun> sortedRuns(faceRuns.size());
    for (const FaceRun& run : faceRuns)
        sortedRuns[materialStarts[static_cast<size_t>(run.material)]++] = run;
    faceRuns = {};
    // The indices go straight into the mesh, numbered in order of first use.
    if (!mesh->ResizeIndices(static_cast<uint32_t>(triangleCount * 3)))
        return nullptr;
    uint32_t* indices = mesh->GetIndexData();
    CornerNumbering numbering(std::move(cornersPerPosition), triangleCount * 3);
    std::vector<MaterialRun> runs;
    size_t written = 0;
    for (const FaceRun& run : sortedRuns)
    {
        if (runs.empty() || run.material != runs.back().material)
            runs.push_back({run.material, static_cast<int32_t>(written), 0});
        const tinyobj::mesh_t& objMesh = shapes[run.shape].mesh;
        const size_t firstTriangle = shapeFirstTriangle[run.shape];
        for (size_t face = run.firstFace; face < run.firstFace + run.faceCount; ++face)
        {
            const tinyobj::index_t* corners = &objMesh.indices[3 * face];
            const bool hasUvs = corners[0].texcoord_index != -1 && corners[1].texcoord_index != -1 &&
                                corners[2].texcoord_index != -1;
            // A face normal replaces every corner's normal, also those the file gave.
            const int32_t faceNormal = faceNormalOf.empty() ? -1 : faceNormalOf[firstTriangle + face];
            for (size_t k = 0; k < 3; ++k)
            {
                const int32_t normal = faceNormal != -1 ? static_cast<int32_t>(fileNormalCount) + faceNormal
                                                        : corners[k].normal_index;
                indices[written++] = numbering.Number(corners[k].vertex_index, normal,
                                                      hasUvs ? corners[k].texcoord_index : zeroUv);
            }
        }
        runs.back().indexCount += static_cast<int32_t>(3 * run.faceCount);
    }

    importer.SetProgress(7, "Create Mesh Vertices");
    if (!mesh->SetVertexFormat(1, numbering.Count()))
        return nullptr;
    auto* vertices = reinterpret_cast<Mesh::Vertex*>(mesh->GetVertexData());
    numbering.ForEach(
        [&](uint32_t vertex, const ObjCorner& c)
        {
            const size_t n = static_cast<size_t>(c.normal);
            const glm::vec3 normal =
                n < fileNormalCount
                    ? glm::vec3(attrib.normals[3 * n], attrib.normals[3 * n + 1], attrib.normals[3 * n + 2])
                    : faceNormals[n - fileNormalCount];
            const size_t u = static_cast<size_t>(c.uv);
            const glm::vec2 uv = u < uvCount ? glm::vec2(attrib.texcoords[2 * u], attrib.texcoords[2 * u + 1])
                                             : glm::vec2(0.0f);
            vertices[vertex] = {position(c.position), normal, uv};
        });

    importer.SetProgress(8, "Create Mesh Indecies");

    importer.SetProgress(9, "Create SubMeshes");
    for (const MaterialRun& run : runs)
        mesh->AddSubMesh({-1, run.material, run.firstIndex, run.indexCount});
    mesh->SetBounds(bounds);

    Engine::Scene::SceneObject* object = scene->GetRoot()->AddChild("ObjMesh");
    auto component = std::make_shared<Engine::Scene::MeshComponent>("");
    object->AddComponent(component);
    component->SetMesh(mesh);

    importer.SetProgress(10, "Finished");
    return scene;
}

} // namespace HalvoViewer::Importer
