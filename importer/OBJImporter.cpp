#include "importer/OBJImporter.h"

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneTexture.h"
#include "platform/LargeMemory.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <glm/geometric.hpp>
#include <limits>
#include <map>
#include <spdlog/spdlog.h>
#include <tiny_obj_loader.h>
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

// Numbers the distinct corners in order of first use. Open addressing with linear probing:
// the de-duplication of millions of corners is the importer's hottest loop.
class CornerNumbering
{
public:
    explicit CornerNumbering(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        slots_.assign(capacity, -1);
        mask_ = capacity - 1;
        distinct_.reserve(expected);
    }

    int32_t Number(const ObjCorner& corner)
    {
        size_t slot = Hash(corner) & mask_;
        while (slots_[slot] != -1)
        {
            if (distinct_[static_cast<size_t>(slots_[slot])] == corner)
                return slots_[slot];
            slot = (slot + 1) & mask_;
        }
        const int32_t number = static_cast<int32_t>(distinct_.size());
        slots_[slot] = number;
        distinct_.push_back(corner);
        if (distinct_.size() * 2 > slots_.size())
            Grow();
        return number;
    }

    const Platform::LargeVector<ObjCorner>& Distinct() const { return distinct_; }

private:
    static size_t Hash(const ObjCorner& c)
    {
        // The finaliser of splitmix64 over the three indices packed into 64 bits.
        uint64_t h =
            static_cast<uint32_t>(c.position) | (static_cast<uint64_t>(static_cast<uint32_t>(c.uv)) << 32);
        h ^= static_cast<uint64_t>(static_cast<uint32_t>(c.normal)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return static_cast<size_t>(h ^ (h >> 31));
    }

    void Grow()
    {
        slots_.assign(slots_.size() * 2, -1);
        mask_ = slots_.size() - 1;
        for (size_t number = 0; number < distinct_.size(); ++number)
        {
            size_t slot = Hash(distinct_[number]) & mask_;
            while (slots_[slot] != -1)
                slot = (slot + 1) & mask_;
            slots_[slot] = static_cast<int32_t>(number);
        }
    }

    Platform::LargeVector<int32_t> slots_;
    size_t mask_ = 0;
    Platform::LargeVector<ObjCorner> distinct_;
};

// One triangle as it enters the mesh: its material and its three corners.
struct ObjTriangleRecord
{
    int32_t material;
    ObjCorner corners[3];
};

struct MaterialRun
{
    int32_t material;
    int32_t firstIndex;
    int32_t indexCount;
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
        std::ifstream stream(path, std::ios::binary);
        if (stream)
        {
            tinyobj::LoadMtl(materialMap, materials, &stream, warning, error);
            return true;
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

OBJImporter::~OBJImporter()
{
    // The import thread reads the path until it ends.
    Wait(-1);
}

void OBJImporter::SetPath(const std::filesystem::path& path)
{
    if (&path != &path_)
        path_ = path;
}

std::shared_ptr<Scene> OBJImporter::ImportSceneFromObj()
{
    SetProgressMax(10);
    SetProgress(0, "Open File");
    // The file is opened by its native path and read through this stream; the library never
    // sees a narrow path, which could not spell every folder name.
    std::ifstream file;
    {
        std::error_code error;
        if (std::filesystem::is_directory(path_, error))
            return nullptr;
        file.open(path_, std::ios::binary);
        if (!file.is_open())
            return nullptr;
    }

    SetProgress(1, "Load OBJ File");
    const std::filesystem::path baseDirectory = path_.parent_path();
    MtlFileReader mtlReader(baseDirectory);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> objMaterials;
    std::string warning;
    std::string errorText;
    const bool loaded = tinyobj::LoadObj(&attrib, &shapes, &objMaterials, &warning, &errorText, &file,
                                         &mtlReader, true, true);
    file.close();
    if (!warning.empty())
        spdlog::warn("ImportSceneFromObj():\n{}", warning);
    if (!errorText.empty())
        spdlog::error("ImportSceneFromObj():\n{}", errorText);
    if (!loaded)
    {
        spdlog::error("ImportSceneFromObj(): Failed to tinyobj::LoadObj()");
        return nullptr;
    }

    SetProgress(2, "Create Scene");
    auto scene = std::make_shared<Scene>("");
    std::shared_ptr<Mesh> mesh = scene->CreateMesh();

    SetProgress(3, "Create Materials");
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

    SetProgress(4, "Copy Vertices");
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

    SetProgress(5, "Copy Faces");
    // Triangles are numbered across all shapes in file order. They are checked and counted per
    // material here and read again from the library's arrays in material order below, so no
    // copy of them is made; only the face normals made here are new.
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
        if (count > entryLimit_)
        {
            spdlog::error("ImportSceneFromObj(): Too many {} for one mesh [{}, at most {}]", what, count,
                          entryLimit_);
            return nullptr;
        }
    }
    auto materialOf = [&](const tinyobj::mesh_t& objMesh, size_t face)
    {
        const int id = face < objMesh.material_ids.size() ? objMesh.material_ids[face] : -1;
        return id == -1 ? defaultMaterialIndex : id;
    };
    std::vector<size_t> materialStarts(objMaterials.size() + 2, 0);
    std::vector<int32_t> faceNormalOf; // per triangle, -1 where the file gives the normals
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        const tinyobj::mesh_t& objMesh = shapes[s].mesh;
        for (size_t face = 0; face < objMesh.num_face_vertices.size(); ++face)
        {
            if (objMesh.num_face_vertices[face] != 3 || 3 * face + 3 > objMesh.indices.size())
                return nullptr;
            const int materialId = face < objMesh.material_ids.size() ? objMesh.material_ids[face] : -1;
            bool hasNormals = true;
            bool valid = InRange(materialId, objMaterials.size(), true);
            for (size_t k = 0; k < 3; ++k)
            {
                const tinyobj::index_t& index = objMesh.indices[3 * face + k];
                valid = valid && InRange(index.vertex_index, positionCount, false) &&
                        InRange(index.normal_index, fileNormalCount, true) &&
                        InRange(index.texcoord_index, uvCount, true);
                hasNormals = hasNormals && index.normal_index != -1;
            }
            // Indices the library passed on are checked before anything is read through them.
            if (!valid)
            {
                spdlog::error("ImportSceneFromObj(): Index out of range [face {} of shape \"{}\"]", face,
                              shapes[s].name);
                return nullptr;
            }
            ++materialStarts[static_cast<size_t>(materialOf(objMesh, face)) + 1];

            if (!hasNormals)
            {
                const glm::vec3 p0 = position(objMesh.indices[3 * face].vertex_index);
                const glm::vec3 cross = glm::cross(position(objMesh.indices[3 * face + 1].vertex_index) - p0,
                                                   position(objMesh.indices[3 * face + 2].vertex_index) - p0);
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

    SetProgress(6, "Sort Faces");
    // A counting sort by material into an order of triangle numbers: stable, so each
    // material keeps its triangles in file order.
    for (size_t m = 1; m < materialStarts.size(); ++m)
        materialStarts[m] += materialStarts[m - 1];
    Platform::LargeVector<uint32_t> order(triangleCount);
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        const tinyobj::mesh_t& objMesh = shapes[s].mesh;
        for (size_t face = 0; face < objMesh.num_face_vertices.size(); ++face)
            order[materialStarts[static_cast<size_t>(materialOf(objMesh, face))]++] =
                static_cast<uint32_t>(shapeFirstTriangle[s] + face);
    }
    // The indices go straight into the mesh, numbered in order of first use.
    if (!mesh->ResizeIndices(static_cast<uint32_t>(triangleCount * 3)))
        return nullptr;
    uint32_t* indices = mesh->GetIndexData();
    CornerNumbering numbering(std::max(positionCount, triangleCount / 2) + 1);
    std::vector<MaterialRun> runs;
    int32_t written = 0;
    for (uint32_t t : order)
    {
        const size_t s =
            static_cast<size_t>(std::upper_bound(shapeFirstTriangle.begin(), shapeFirstTriangle.end(), t) -
                                shapeFirstTriangle.begin() - 1);
        const size_t face = t - shapeFirstTriangle[s];
        const tinyobj::mesh_t& objMesh = shapes[s].mesh;
        ObjTriangleRecord triangle{materialOf(objMesh, face), {}};
        if (runs.empty() || triangle.material != runs.back().material)
            runs.push_back({triangle.material, written, 0});

        bool hasUvs = true;
        for (size_t k = 0; k < 3; ++k)
        {
            const tinyobj::index_t& index = objMesh.indices[3 * face + k];
            triangle.corners[k] = {index.vertex_index, index.normal_index, index.texcoord_index};
            hasUvs = hasUvs && index.texcoord_index != -1;
        }
        // A face normal replaces every corner's normal, also those the file gave.
        if (!faceNormalOf.empty() && faceNormalOf[t] != -1)
        {
            for (ObjCorner& c : triangle.corners)
                c.normal = static_cast<int32_t>(fileNormalCount) + faceNormalOf[t];
        }
        if (!hasUvs)
        {
            for (ObjCorner& c : triangle.corners)
                c.uv = zeroUv;
        }
        for (const ObjCorner& c : triangle.corners)
            indices[written++] = static_cast<uint32_t>(numbering.Number(c));
        runs.back().indexCount += 3;
    }

    SetProgress(7, "Create Mesh Vertices");
    const auto& distinct = numbering.Distinct();
    if (!mesh->SetVertexFormat(1, static_cast<uint32_t>(distinct.size())))
        return nullptr;
    auto* vertices = reinterpret_cast<Mesh::Vertex*>(mesh->GetVertexData());
    for (size_t k = 0; k < distinct.size(); ++k)
    {
        const ObjCorner& c = distinct[k];
        const size_t n = static_cast<size_t>(c.normal);
        const glm::vec3 normal =
            n < fileNormalCount
                ? glm::vec3(attrib.normals[3 * n], attrib.normals[3 * n + 1], attrib.normals[3 * n + 2])
                : faceNormals[n - fileNormalCount];
        const size_t u = static_cast<size_t>(c.uv);
        const glm::vec2 uv =
            u < uvCount ? glm::vec2(attrib.texcoords[2 * u], attrib.texcoords[2 * u + 1]) : glm::vec2(0.0f);
        vertices[k] = {position(c.position), normal, uv};
    }

    SetProgress(8, "Create Mesh Indecies");

    SetProgress(9, "Create SubMeshes");
    for (const MaterialRun& run : runs)
        mesh->AddSubMesh({-1, run.material, run.firstIndex, run.indexCount});
    mesh->SetBounds(bounds);

    Engine::Scene::SceneObject* object = scene->GetRoot()->AddChild("ObjMesh");
    auto component = std::make_shared<Engine::Scene::MeshComponent>("");
    object->AddComponent(component);
    component->SetMesh(mesh);

    SetProgress(10, "Finished");
    return scene;
}

} // namespace HalvoViewer::Importer
