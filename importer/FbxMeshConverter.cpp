// Meshes of the FBX scene converter: triangles grouped by material (and bone palette), corners
// with equal indices sharing a vertex.

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "importer/FbxSceneConverter.h"

#include <algorithm>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Importer
{

using namespace HalvoViewer::Fbx;
using Engine::Scene::Mesh;

namespace
{

// The direct-array index of one corner in a normal or texture-coordinate layer, -1 where the
// layer has none. Index arrays come from the file: an entry it lacks gives -1 too.
template <typename Layer> int32_t LayerIndex(const Layer* layer, int32_t controlPoint, int32_t polygonVertex)
{
    if (layer == nullptr)
        return -1;
    int32_t position = -1;
    switch (layer->GetMappingMode())
    {
    case FbxLayerElement::eByControlPoint:
        position = controlPoint;
        break;
    case FbxLayerElement::eByPolygonVertex:
        position = polygonVertex;
        break;
    default:
        return -1;
    }
    switch (layer->GetReferenceMode())
    {
    case FbxLayerElement::eDirect:
        return position;
    case FbxLayerElement::eIndexToDirect:
    {
        const auto& indices = layer->GetIndexArray();
        return position >= 0 && position < indices.GetCount() ? indices.GetAt(position) : -1;
    }
    default:
        return -1;
    }
}

template <typename Layer> bool HasDirectElement(const Layer* layer, int32_t index)
{
    return layer != nullptr && index >= 0 && index < layer->GetDirectArray().GetCount();
}

// Numbers the distinct vertex keys in order of first use, as an ordered map would, by open
// addressing over the numbers alone (the keys stay in the caller's list): the sharing of corners
// is the mesh step's hottest loop.
class VertexNumbering
{
public:
    VertexNumbering(KeyList& keys, size_t expected) : keys_(keys)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        slots_.assign(capacity, -1);
    }

    // The key's number; a new key is appended to the list and gets the next number.
    int32_t Number(const VertexKey& key)
    {
        size_t slot = Hash(key) & (slots_.size() - 1);
        while (slots_[slot] != -1)
        {
            if (keys_[static_cast<size_t>(slots_[slot])] == key)
                return slots_[slot];
            slot = (slot + 1) & (slots_.size() - 1);
        }
        const int32_t number = static_cast<int32_t>(keys_.size());
        keys_.push_back(key);
        slots_[slot] = number;
        if (++used_ * 2 > slots_.size())
            Rehash(slots_.size() * 2);
        return number;
    }

    // Forgets the keys numbered so far; they stay in the list but are never shared again.
    void Clear()
    {
        std::fill(slots_.begin(), slots_.end(), -1);
        used_ = 0;
        firstLive_ = keys_.size();
    }

private:
    static size_t Hash(const VertexKey& k)
    {
        uint64_t h = static_cast<uint32_t>(k.controlPoint) |
                     (static_cast<uint64_t>(static_cast<uint32_t>(k.uvIndex)) << 32);
        h ^= static_cast<uint64_t>(static_cast<uint32_t>(k.normalIndex)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return static_cast<size_t>(h ^ (h >> 31));
    }

    void Rehash(size_t capacity)
    {
        slots_.assign(capacity, -1);
        for (size_t number = firstLive_; number < keys_.size(); ++number)
        {
            size_t slot = Hash(keys_[number]) & (capacity - 1);
            while (slots_[slot] != -1)
                slot = (slot + 1) & (capacity - 1);
            slots_[slot] = static_cast<int32_t>(number);
        }
    }

    KeyList& keys_;
    IndexList slots_;
    size_t used_ = 0;
    size_t firstLive_ = 0;
};

// Orders triangles by (palette, material), keeping the file order within each group. Meshes have few
// such groups: the triangles are counted per group and moved once, into a second large list, instead of
// merge-sorting through a temporary buffer of the whole list.
void SortByPaletteAndMaterial(TriangleList& triangles)
{
    constexpr size_t kMaxGroups = 256;
    struct Group
    {
        int32_t palette, material;
        size_t count = 0;
    };
    std::vector<Group> groups;
    size_t last = 0;
    bool sorted = true;
    for (size_t t = 0; t < triangles.size(); ++t)
    {
        const TriangleRecord& triangle = triangles[t];
        if (groups.empty() || groups[last].palette != triangle.palette ||
            groups[last].material != triangle.material)
        {
            last = 0;
            while (last < groups.size() &&
                   (groups[last].palette != triangle.palette || groups[last].material != triangle.material))
                ++last;
            if (last == groups.size())
            {
                if (groups.size() == kMaxGroups)
                {
                    std::stable_sort(triangles.begin(), triangles.end(),
                                     [](const TriangleRecord& a, const TriangleRecord& b) {
                                         return a.palette != b.palette ? a.palette < b.palette
                                                                       : a.material < b.material;
                                     });
                    return;
                }
                if (!groups.empty())
                {
                    const Group& previous = groups.back();
                    sorted = sorted &&
                             (previous.palette != triangle.palette ? previous.palette < triangle.palette
                                                                   : previous.material < triangle.material);
                }
                groups.push_back({triangle.palette, triangle.material});
            }
            else
            {
                sorted = false; // a group seen before comes back after another one
            }
        }
        ++groups[last].count;
    }
    if (sorted)
        return;
    // Start of each group in the sorted list.
    std::vector<size_t> order(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
        order[g] = g;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b)
              {
                  return groups[a].palette != groups[b].palette ? groups[a].palette < groups[b].palette
                                                                : groups[a].material < groups[b].material;
              });
    std::vector<size_t> next(groups.size());
    size_t start = 0;
    for (size_t g : order)
    {
        next[g] = start;
        start += groups[g].count;
    }
    TriangleList sortedTriangles(triangles.size());
    last = 0;
    for (const TriangleRecord& triangle : triangles)
    {
        if (groups[last].palette != triangle.palette || groups[last].material != triangle.material)
        {
            last = 0;
            while (groups[last].palette != triangle.palette || groups[last].material != triangle.material)
                ++last;
        }
        sortedTriangles[next[last]++] = triangle;
    }
    triangles.swap(sortedTriangles);
}

glm::vec3 ToVec3(const FbxVector4& v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

} // namespace

bool FbxSceneConverter::AnalyzeFbxMesh(NodeRecord* record)
{
    FbxMesh* mesh = record->node->GetMesh();
    spdlog::trace("Importer::AnalyzeFbxMesh(): [{}][{}]", record->node->GetName(), mesh->GetName());
    spdlog::trace("Analyze Mesh.");

    MeshBuildData data;
    const FbxAMatrix geometry(record->node->GetGeometricTranslation(FbxNode::eSourcePivot),
                              record->node->GetGeometricRotation(FbxNode::eSourcePivot),
                              record->node->GetGeometricScaling(FbxNode::eSourcePivot));
    data.geometryMatrix = ToGlmMatrix(geometry);

    if (mesh->GetDeformerCount(FbxDeformer::eSkin) > 0)
    {
        spdlog::trace("Have Skin Mesh.");
        auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
        if (skin == nullptr || !AppendSkinDeform(mesh, skin, data))
            return false;
    }
    if (mesh->GetDeformerCount(FbxDeformer::eBlendShape) > 0)
    {
        spdlog::trace("Have Blend Shape.");
        auto* blendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
        if (blendShape == nullptr || !AppendBlendShapeDeform(mesh, blendShape, data))
            return false;
    }
    if (!AnalyzeFbxGeometry(mesh, data))
        return false;

    std::shared_ptr<Mesh> engineMesh = scene_->CreateMesh();
    if (!BuildMesh(mesh, data, engineMesh.get()))
        return false;
    engineMesh->SetGeometryMatrix(data.geometryMatrix);

    auto component = std::make_shared<Engine::Scene::MeshComponent>("");
    record->object->AddComponent(component);
    component->SetMesh(engineMesh);
    return true;
}

bool FbxSceneConverter::AnalyzeFbxGeometry(FbxMesh* mesh, MeshBuildData& data)
{
    const FbxGeometryElementMaterial* materialLayer =
        mesh->GetElementMaterialCount() > 0 ? mesh->GetElementMaterial(0) : nullptr;
    const FbxGeometryElementNormal* normalLayer = mesh->GetElementNormal(0);
    const FbxGeometryElementUV* uvLayer = mesh->GetElementUV(0, FbxLayerElement::eUnknown);
    const int32_t controlPointCount = mesh->GetControlPointsCount();
    const FbxVector4* controlPoints = mesh->GetControlPoints();

    const int32_t polygonCount = mesh->GetPolygonCount();
    TriangleList triangles;
    triangles.reserve(static_cast<size_t>(std::max(polygonCount, 0)));
    int32_t polygonVertex = 0;
    for (int32_t p = 0; p < polygonCount; ++p)
    {
        if (mesh->GetPolygonSize(p) != 3)
        {
            spdlog::error("Polygon is not triangle.");
            return false;
        }
        TriangleRecord triangle;
        if (materialLayer != nullptr)
        {
            const auto& indices = materialLayer->GetIndexArray();
            int32_t position = -1;
            if (materialLayer->GetMappingMode() == FbxLayerElement::eAllSame)
                position = 0;
            else if (materialLayer->GetMappingMode() == FbxLayerElement::eByPolygon)
                position = p;
            else
                return false;
            // The file decides how long the index array is; a polygon it does not cover has no
            // material to read.
            if (position >= indices.GetCount())
            {
                spdlog::error("Importer::AnalyzeFbxGeometry(): Material index out of range [{}]",
                              mesh->GetName());
                return false;
            }
            triangle.material = indices.GetAt(position);
        }
        else
        {
            if (defaultMaterialIndex_ == -1)
            {
                scene_->CreateMaterial<Engine::Scene::LambertMaterial>();
                defaultMaterialIndex_ = static_cast<int32_t>(scene_->GetMaterialCount()) - 1;
            }
            data.usesDefaultMaterial = true;
            FbxNode* node = mesh->GetNode(0);
            triangle.material = node != nullptr ? node->GetMaterialCount() : 0;
        }
        for (int j = 0; j < 3; ++j)
        {
            const int32_t controlPoint = mesh->GetPolygonVertex(p, j);
            if (controlPoint < 0 || controlPoint >= controlPointCount)
            {
                spdlog::error("Importer::AnalyzeFbxGeometry(): Control point index out of range [{}]",
                              mesh->GetName());
                return false;
            }
            triangle.corners[j] = {controlPoint, LayerIndex(normalLayer, controlPoint, polygonVertex),
                                   LayerIndex(uvLayer, controlPoint, polygonVertex)};
            ++polygonVertex;
        }
        triangles.push_back(triangle);
    }

    if (data.skin != nullptr)
        AssignPalettes(*data.skin, triangles);

    // Palette first: every palette's triangles then lie together, so each palette's vertices
    // form one range even when the mesh has several materials. Without a skin (or with one
    // palette, or one material) this is the order by material.
    SortByPaletteAndMaterial(triangles);

    KeyList keys;
    IndexList indices;
    std::vector<SubMeshRun> runs;
    indices.reserve(triangles.size() * 3);
    keys.reserve(triangles.size() * 3);
    VertexNumbering numbers(keys, triangles.size() * 3);
    for (size_t t = 0; t < triangles.size(); ++t)
    {
        const TriangleRecord& triangle = triangles[t];
        if (runs.empty() || runs.back().palette != triangle.palette ||
            runs.back().material != triangle.material)
        {
            if (!runs.empty() && runs.back().palette != triangle.palette)
            {
                numbers.Clear();
                if (data.skin != nullptr)
                {
                    data.skin->paletteEnds.push_back(static_cast<int32_t>(keys.size()));
                    data.skin->paletteStarts.push_back(static_cast<int32_t>(keys.size()));
                }
            }
            else if (runs.empty() && data.skin != nullptr)
            {
                data.skin->paletteStarts.push_back(0);
            }
            runs.push_back({triangle.palette, triangle.material, static_cast<int32_t>(indices.size()), 0});
        }
        for (const VertexKey& key : triangle.corners)
        {
            indices.push_back(numbers.Number(key));
        }
        runs.back().indexCount += 3;
    }
    if (data.skin != nullptr && !runs.empty())
        data.skin->paletteEnds.push_back(static_cast<int32_t>(keys.size()));

    data.positions.resize(keys.size());
    data.normals.resize(keys.size());
    data.uvs.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
    {
        const VertexKey& key = keys[k];
        data.positions[k] = ToVec3(controlPoints[key.controlPoint]);
        if (normalLayer == nullptr)
            data.normals[k] = glm::vec3(0.0f, 0.0f, -1.0f);
        else if (HasDirectElement(normalLayer, key.normalIndex))
            data.normals[k] = ToVec3(normalLayer->GetDirectArray().GetAt(key.normalIndex));
        else
            data.normals[k] = glm::vec3(0.0f);
        if (HasDirectElement(uvLayer, key.uvIndex))
        {
            const FbxVector2 uv = uvLayer->GetDirectArray().GetAt(key.uvIndex);
            data.uvs[k] = glm::vec2(static_cast<float>(uv[0]), static_cast<float>(uv[1]));
        }
        else
        {
            data.uvs[k] = glm::vec2(0.0f);
        }
    }

    if (data.skin != nullptr)
        ComputeSkinVertices(*data.skin, keys, indices, runs, data);
    if (data.blendShapes != nullptr)
        ComputeBlendShapeDeltas(mesh, keys, *data.blendShapes);
    data.indices = std::move(indices);
    data.runs = std::move(runs);
    return true;
}

bool FbxSceneConverter::BuildMesh(FbxNodeAttribute* mesh, MeshBuildData& data, Mesh* engineMesh)
{
    if (FbxNode* node = mesh->GetNode(0); node != nullptr)
    {
        for (int i = 0; i < node->GetMaterialCount(); ++i)
        {
            FbxSurfaceMaterial* source = node->GetMaterial(i);
            const auto found = std::find_if(materials_.begin(), materials_.end(),
                                            [source](const MaterialRecord& r) { return r.source == source; });
            if (source == nullptr || found == materials_.end())
            {
                spdlog::error("Material is not found.");
                return false;
            }
            engineMesh->AddMaterial(found->material);
        }
    }
    if (data.usesDefaultMaterial)
        engineMesh->AddMaterial(scene_->GetMaterial(static_cast<size_t>(defaultMaterialIndex_)));

    const uint32_t vertexCount = static_cast<uint32_t>(data.positions.size());
    if (!engineMesh->SetVertexFormat(1, vertexCount))
        return false;
    auto* vertices = reinterpret_cast<Mesh::Vertex*>(engineMesh->GetVertexData());
    Engine::Scene::BoundingBox bounds = Engine::Scene::BoundingBox::Empty();
    for (uint32_t k = 0; k < vertexCount; ++k)
    {
        vertices[k] = {data.positions[k], data.normals[k], data.uvs[k]};
        bounds.min = glm::min(bounds.min, data.positions[k]);
        bounds.max = glm::max(bounds.max, data.positions[k]);
    }
    engineMesh->SetBounds(bounds);

    if (!engineMesh->ResizeIndices(static_cast<uint32_t>(data.indices.size())))
        return false;
    std::copy(data.indices.begin(), data.indices.end(), engineMesh->GetIndexData());
    for (const SubMeshRun& run : data.runs)
        engineMesh->AddSubMesh({-1, run.material, run.firstIndex, run.indexCount});

    if (data.skin != nullptr && !BuildSkin(data, engineMesh))
        return false;
    if (data.blendShapes != nullptr && !BuildBlendShapes(data, engineMesh))
        return false;
    return true;
}

} // namespace HalvoViewer::Importer
