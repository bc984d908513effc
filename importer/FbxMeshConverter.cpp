// Meshes of the FBX scene converter: triangles grouped by material (and bone palette), corners
// with equal indices sharing a vertex.

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "fbx/FbxJobs.h"
#include "importer/FbxSceneConverter.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <spdlog/spdlog.h>
#include <tuple>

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

// Meshes from this many triangles on are converted on several threads.
constexpr size_t kThreadedTriangles = size_t(1) << 16;
// Pieces of a threaded pass: a few per thread, so that uneven pieces even out.
constexpr size_t kPieces = 64;

// Calls fn(piece, begin, end) for `pieces` consecutive, near-equal ranges covering [0, count), side by side
// when the whole writes or reads enough (`bytesPerItem` an item) to pay for threads.
void ForPieces(size_t count, size_t pieces, size_t bytesPerItem,
               const std::function<void(size_t piece, size_t begin, size_t end)>& fn)
{
    ParallelFor(
        pieces, count / pieces * bytesPerItem,
        [&](size_t first, size_t last)
        {
            for (size_t piece = first; piece < last; ++piece)
                fn(piece, count * piece / pieces, count * (piece + 1) / pieces);
        },
        1);
}

// What stops the conversion at a polygon, in the order its checks run.
enum class PolygonFault
{
    None,
    NotTriangle,
    MaterialMapping, // a material layer mapped neither to all polygons nor by polygon: no log line
    MaterialIndex,
    ControlPoint,
};

struct GeometryLayers
{
    const FbxGeometryElementMaterial* material = nullptr;
    const FbxGeometryElementNormal* normal = nullptr;
    const FbxGeometryElementUV* uv = nullptr;
    int32_t controlPointCount = 0;
    int32_t defaultMaterial = 0; // the material number of every triangle when there is no material layer
};

// Writes the triangle record of each polygon in [begin, end) of a triangulated mesh; at the first polygon
// that cannot be converted, stops and gives its number. Safe beside other ranges of the same mesh.
PolygonFault RecordTriangles(FbxMesh* mesh, const GeometryLayers& layers, int32_t begin, int32_t end,
                             TriangleRecord* triangles, int32_t& faultAt)
{
    const int* polygonVertices = mesh->GetPolygonVertices();
    for (int32_t p = begin; p < end; ++p)
    {
        faultAt = p;
        if (mesh->GetPolygonSize(p) != 3)
            return PolygonFault::NotTriangle;
        TriangleRecord triangle = kNoTriangle;
        if (layers.material != nullptr)
        {
            const auto& indices = layers.material->GetIndexArray();
            int32_t position = -1;
            if (layers.material->GetMappingMode() == FbxLayerElement::eAllSame)
                position = 0;
            else if (layers.material->GetMappingMode() == FbxLayerElement::eByPolygon)
                position = p;
            else
                return PolygonFault::MaterialMapping;
            // The file decides how long the index array is; a polygon it does not cover has no
            // material to read.
            if (position >= indices.GetCount())
                return PolygonFault::MaterialIndex;
            triangle.material = indices.GetAt(position);
        }
        else
        {
            triangle.material = layers.defaultMaterial;
        }
        // Every polygon before this one is a triangle: this one's corners are polygon vertices 3p, 3p + 1
        // and 3p + 2.
        const int* corners = polygonVertices + mesh->GetPolygonVertexIndex(p);
        for (int j = 0; j < 3; ++j)
        {
            const int32_t controlPoint = corners[j];
            if (controlPoint < 0 || controlPoint >= layers.controlPointCount)
                return PolygonFault::ControlPoint;
            const int32_t polygonVertex = 3 * p + j;
            triangle.corners[j] = {controlPoint, LayerIndex(layers.normal, controlPoint, polygonVertex),
                                   LayerIndex(layers.uv, controlPoint, polygonVertex)};
        }
        triangles[p] = triangle;
    }
    faultAt = -1;
    return PolygonFault::None;
}

// The vertex of each key in [begin, end): position, normal and texture coordinate; grows `bounds` by the
// positions.
void WriteVertices(const KeyList& keys, const FbxVector4* controlPoints, const GeometryLayers& layers,
                   size_t begin, size_t end, Mesh::Vertex* vertices, Engine::Scene::BoundingBox& bounds)
{
    for (size_t k = begin; k < end; ++k)
    {
        const VertexKey& key = keys[k];
        Mesh::Vertex& vertex = vertices[k];
        vertex.position = ToVec3(controlPoints[key.controlPoint]);
        if (layers.normal == nullptr)
            vertex.normal = glm::vec3(0.0f, 0.0f, -1.0f);
        else if (HasDirectElement(layers.normal, key.normalIndex))
            vertex.normal = ToVec3(layers.normal->GetDirectArray().GetAt(key.normalIndex));
        else
            vertex.normal = glm::vec3(0.0f);
        if (HasDirectElement(layers.uv, key.uvIndex))
        {
            const FbxVector2 uv = layers.uv->GetDirectArray().GetAt(key.uvIndex);
            vertex.uv = glm::vec2(static_cast<float>(uv[0]), static_cast<float>(uv[1]));
        }
        else
        {
            vertex.uv = glm::vec2(0.0f);
        }
        bounds.min = glm::min(bounds.min, vertex.position);
        bounds.max = glm::max(bounds.max, vertex.position);
    }
}

// The layers the conversion reads: the first material, normal and texture-coordinate layers.
GeometryLayers LayersOf(FbxMesh* mesh)
{
    GeometryLayers layers;
    layers.material = mesh->GetElementMaterialCount() > 0 ? mesh->GetElementMaterial(0) : nullptr;
    layers.normal = mesh->GetElementNormal(0);
    layers.uv = mesh->GetElementUV(0, FbxLayerElement::eUnknown);
    layers.controlPointCount = mesh->GetControlPointsCount();
    // Without a material layer every triangle takes the default material, whose number in the engine
    // mesh's list follows the node's own materials (see BuildMesh).
    FbxNode* node = mesh->GetNode(0);
    layers.defaultMaterial = node != nullptr ? node->GetMaterialCount() : 0;
    return layers;
}

// The threaded form of the sort by (palette, material) and of the vertex sharing that follows it: the same
// runs, vertex numbers (in order of first use) and indices as the walk on one thread, from passes over
// pieces of the triangle list that run side by side.
class ThreadedNumbering
{
public:
    explicit ThreadedNumbering(const TriangleList& triangles) : triangles_(triangles) {}

    // Orders the triangles by (palette, material), file order within each group, as a list of triangle
    // numbers; one run per group.
    void Sort(std::vector<SubMeshRun>& runs)
    {
        const size_t count = triangles_.size();
        // The distinct groups of each piece, then of all, in sorted order.
        std::vector<std::vector<Group>> seen(kPieces);
        ForPieces(count, kPieces, sizeof(TriangleRecord),
                  [&](size_t piece, size_t begin, size_t end)
                  {
                      std::vector<Group>& groups = seen[piece];
                      for (size_t t = begin; t < end; ++t)
                      {
                          const Group group{triangles_[t].palette, triangles_[t].material};
                          if ((groups.empty() || groups.back() != group) &&
                              std::find(groups.begin(), groups.end(), group) == groups.end())
                              groups.push_back(group);
                      }
                  });
        for (const std::vector<Group>& groups : seen)
            groups_.insert(groups_.end(), groups.begin(), groups.end());
        std::sort(groups_.begin(), groups_.end());
        groups_.erase(std::unique(groups_.begin(), groups_.end()), groups_.end());

        // Triangles of each group in each piece; then where each piece's triangles of a group go.
        const size_t groupCount = groups_.size();
        std::vector<size_t> counts(kPieces * groupCount, 0);
        ForPieces(count, kPieces, sizeof(TriangleRecord),
                  [&](size_t piece, size_t begin, size_t end)
                  {
                      size_t* pieceCounts = counts.data() + piece * groupCount;
                      for (size_t t = begin; t < end; ++t)
                          ++pieceCounts[GroupOf(triangles_[t])];
                  });
        const std::vector<size_t> groupStarts = CountsToPlaces(counts, groupCount);
        order_.resize(count);
        ForPieces(count, kPieces, sizeof(TriangleRecord) + sizeof(int32_t),
                  [&](size_t piece, size_t begin, size_t end)
                  {
                      size_t* next = counts.data() + piece * groupCount;
                      for (size_t t = begin; t < end; ++t)
                          order_[next[GroupOf(triangles_[t])]++] = static_cast<int32_t>(t);
                  });

        // One run per group.
        for (size_t g = 0; g < groupCount; ++g)
        {
            runs.push_back({groups_[g].palette, groups_[g].material, static_cast<int32_t>(3 * groupStarts[g]),
                            static_cast<int32_t>(3 * (groupStarts[g + 1] - groupStarts[g]))});
        }
    }

    // Numbers the corners of the sorted triangles: corners with equal keys in one palette share the number
    // of the first of them, and numbers go to keys in order of first use. (Palettes lie together in the
    // sorted order, so a palette is the scope the walk on one thread shares vertices in.) Corners with equal
    // keys share their control point: each control point's corners are compared among themselves.
    void Number(size_t controlPointCount, KeyList& keys, IndexList& indices)
    {
        const size_t triangleCount = order_.size(), corners = 3 * triangleCount;
        // Where each triangle went in the sorted order.
        IndexList sortedAt(triangleCount);
        ForPieces(triangleCount, kPieces, 2 * sizeof(int32_t),
                  [&](size_t, size_t begin, size_t end)
                  {
                      for (size_t s = begin; s < end; ++s)
                          sortedAt[static_cast<size_t>(order_[s])] = static_cast<int32_t>(s);
                  });
        // The corners of each control point, as a list of file-order corners per point.
        std::vector<std::atomic<int32_t>> cursors(controlPointCount + 1);
        ForPieces(triangleCount, kPieces, sizeof(TriangleRecord),
                  [&](size_t, size_t begin, size_t end)
                  {
                      for (size_t t = begin; t < end; ++t)
                      {
                          for (const VertexKey& key : triangles_[t].corners)
                              cursors[static_cast<size_t>(key.controlPoint) + 1].fetch_add(
                                  1, std::memory_order_relaxed);
                      }
                  });
        std::vector<int32_t> pointStarts(controlPointCount + 1, 0);
        for (size_t p = 0; p < controlPointCount; ++p)
        {
            pointStarts[p + 1] = pointStarts[p] + cursors[p + 1].load(std::memory_order_relaxed);
            cursors[p].store(pointStarts[p], std::memory_order_relaxed);
        }
        IndexList byPoint(corners);
        ForPieces(
            triangleCount, kPieces, sizeof(TriangleRecord) + 3 * sizeof(int32_t),
            [&](size_t, size_t begin, size_t end)
            {
                for (size_t t = begin; t < end; ++t)
                {
                    for (size_t k = 0; k < 3; ++k)
                    {
                        const size_t point = static_cast<size_t>(triangles_[t].corners[k].controlPoint);
                        byPoint[static_cast<size_t>(cursors[point].fetch_add(1, std::memory_order_relaxed))] =
                            static_cast<int32_t>(3 * t + k);
                    }
                }
            });

        // For each sorted corner, the first sorted corner with its key and palette: the corner itself for a
        // first use, else that first one's place as ~place.
        indices.resize(corners);
        ForPieces(controlPointCount, kPieces, 8 * sizeof(int32_t),
                  [&](size_t, size_t begin, size_t end)
                  {
                      std::vector<PointCorner> list;
                      for (size_t p = begin; p < end; ++p)
                      {
                          list.clear();
                          for (int32_t i = pointStarts[p]; i < pointStarts[p + 1]; ++i)
                          {
                              const size_t corner = static_cast<size_t>(byPoint[static_cast<size_t>(i)]);
                              const TriangleRecord& triangle = triangles_[corner / 3];
                              list.push_back({triangle.corners[corner % 3], triangle.palette,
                                              3 * sortedAt[corner / 3] + static_cast<int32_t>(corner % 3)});
                          }
                          MarkFirstUses(list, indices);
                      }
                  });

        // Numbers of the first uses, counted piece by piece; then every other corner takes its first's.
        std::vector<size_t> firstUses(kPieces, 0);
        ForPieces(corners, kPieces, sizeof(int32_t),
                  [&](size_t piece, size_t begin, size_t end)
                  {
                      for (size_t c = begin; c < end; ++c)
                          firstUses[piece] += indices[c] >= 0;
                  });
        std::vector<size_t> pieceNumbers(kPieces + 1, 0);
        for (size_t piece = 0; piece < kPieces; ++piece)
            pieceNumbers[piece + 1] = pieceNumbers[piece] + firstUses[piece];
        keys.resize(pieceNumbers[kPieces]);
        ForPieces(corners, kPieces, sizeof(VertexKey) + sizeof(int32_t),
                  [&](size_t piece, size_t begin, size_t end)
                  {
                      size_t number = pieceNumbers[piece];
                      for (size_t c = begin; c < end; ++c)
                      {
                          if (indices[c] < 0)
                              continue;
                          indices[c] = static_cast<int32_t>(number);
                          keys[number++] = KeyOf(c);
                      }
                  });
        ForPieces(corners, kPieces, 2 * sizeof(int32_t),
                  [&](size_t, size_t begin, size_t end)
                  {
                      for (size_t c = begin; c < end; ++c)
                      {
                          if (indices[c] < 0)
                              indices[c] = indices[static_cast<size_t>(~indices[c])];
                      }
                  });
    }

private:
    struct Group
    {
        int32_t palette, material;
        auto operator<=>(const Group&) const = default;
    };

    // One corner of a control point: its key, palette and place in the sorted order.
    struct PointCorner
    {
        VertexKey key;
        int32_t palette;
        int32_t sorted;

        auto operator<=>(const PointCorner&) const = default;
    };

    // Writes, for the corners of one control point, indices[place] := place for the first of each (key,
    // palette) and ~first's place for the others. A point has a handful of corners; one with many (the
    // centre of a fan) is sorted instead of compared pair by pair.
    static void MarkFirstUses(std::vector<PointCorner>& list, IndexList& indices)
    {
        constexpr size_t kPairwise = 8;
        if (list.size() <= kPairwise)
        {
            for (const PointCorner& corner : list)
            {
                int32_t first = corner.sorted;
                for (const PointCorner& other : list)
                {
                    if (other.sorted < first && other.key == corner.key && other.palette == corner.palette)
                        first = other.sorted;
                }
                indices[static_cast<size_t>(corner.sorted)] = first == corner.sorted ? first : ~first;
            }
            return;
        }
        std::sort(list.begin(), list.end(),
                  [](const PointCorner& a, const PointCorner& b)
                  { return std::tie(a.palette, a.key, a.sorted) < std::tie(b.palette, b.key, b.sorted); });
        int32_t first = -1;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const bool opens =
                i == 0 || list[i].key != list[i - 1].key || list[i].palette != list[i - 1].palette;
            if (opens)
                first = list[i].sorted;
            indices[static_cast<size_t>(list[i].sorted)] = opens ? first : ~first;
        }
    }

    size_t GroupOf(const TriangleRecord& triangle) const
    {
        return static_cast<size_t>(
            std::lower_bound(groups_.begin(), groups_.end(), Group{triangle.palette, triangle.material}) -
            groups_.begin());
    }

    // Turns the items counted per piece and class (`counts`, piece by piece) into where each piece writes
    // its first item of each class: classes one after another, each holding its items piece by piece, so
    // that every class keeps the order of the items. Returns where each class starts, and its end.
    static std::vector<size_t> CountsToPlaces(std::vector<size_t>& counts, size_t classes)
    {
        std::vector<size_t> starts(classes + 1, 0);
        for (size_t c = 0; c < classes; ++c)
        {
            size_t next = starts[c];
            for (size_t piece = 0; piece < kPieces; ++piece)
            {
                const size_t here = counts[piece * classes + c];
                counts[piece * classes + c] = next;
                next += here;
            }
            starts[c + 1] = next;
        }
        return starts;
    }

    const VertexKey& KeyOf(size_t corner) const
    {
        return triangles_[static_cast<size_t>(order_[corner / 3])].corners[corner % 3];
    }

    const TriangleList& triangles_;
    std::vector<Group> groups_;
    Platform::UnfilledVector<int32_t> order_;
};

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

bool FbxSceneConverter::UseThreads(size_t count, size_t threshold) const
{
    return meshThreads_ == MeshThreads::Always || (meshThreads_ == MeshThreads::BySize && count >= threshold);
}

bool FbxSceneConverter::AnalyzeFbxGeometry(FbxMesh* mesh, MeshBuildData& data)
{
    const GeometryLayers layers = LayersOf(mesh);

    const int32_t polygonCount = std::max(mesh->GetPolygonCount(), 0);
    const bool threaded = UseThreads(static_cast<size_t>(polygonCount), kThreadedTriangles);

    // Triangle records; the first polygon at fault, in polygon order, ends the conversion.
    TriangleList triangles(static_cast<size_t>(polygonCount));
    PolygonFault fault = PolygonFault::None;
    int32_t faultAt = -1;
    std::mutex faultMutex;
    ForPieces(static_cast<size_t>(polygonCount), threaded ? kPieces : 1, sizeof(TriangleRecord),
              [&](size_t, size_t begin, size_t end)
              {
                  int32_t at = -1;
                  const PolygonFault found = RecordTriangles(mesh, layers, static_cast<int32_t>(begin),
                                                             static_cast<int32_t>(end), triangles.data(), at);
                  const std::lock_guard<std::mutex> lock(faultMutex);
                  if (found != PolygonFault::None && (faultAt == -1 || at < faultAt))
                  {
                      fault = found;
                      faultAt = at;
                  }
              });
    // The default material is made once the first polygon is known to be a triangle.
    if (layers.material == nullptr && polygonCount > 0 &&
        !(fault == PolygonFault::NotTriangle && faultAt == 0))
    {
        if (defaultMaterialIndex_ == -1)
        {
            scene_->CreateMaterial<Engine::Scene::LambertMaterial>();
            defaultMaterialIndex_ = static_cast<int32_t>(scene_->GetMaterialCount()) - 1;
        }
        data.usesDefaultMaterial = true;
    }
    switch (fault)
    {
    case PolygonFault::None:
        break;
    case PolygonFault::NotTriangle:
        spdlog::error("Polygon is not triangle.");
        return false;
    case PolygonFault::MaterialMapping:
        return false;
    case PolygonFault::MaterialIndex:
        spdlog::error("Importer::AnalyzeFbxGeometry(): Material index out of range [{}]", mesh->GetName());
        return false;
    case PolygonFault::ControlPoint:
        spdlog::error("Importer::AnalyzeFbxGeometry(): Control point index out of range [{}]",
                      mesh->GetName());
        return false;
    }

    if (data.skin != nullptr)
        AssignPalettes(*data.skin, triangles);

    // Palette first: every palette's triangles then lie together, so each palette's vertices
    // form one range even when the mesh has several materials. Without a skin (or with one
    // palette, or one material) this is the order by material.
    KeyList keys;
    IndexList indices;
    std::vector<SubMeshRun> runs;
    if (threaded)
    {
        ThreadedNumbering numbering(triangles);
        numbering.Sort(runs);
        numbering.Number(static_cast<size_t>(layers.controlPointCount), keys, indices);
        if (data.skin != nullptr)
        {
            // A palette's first corner is always a first use: its number is the count of vertices before it.
            for (size_t r = 0; r < runs.size(); ++r)
            {
                if (r == 0)
                {
                    data.skin->paletteStarts.push_back(0);
                }
                else if (runs[r].palette != runs[r - 1].palette)
                {
                    const int32_t start = indices[static_cast<size_t>(runs[r].firstIndex)];
                    data.skin->paletteEnds.push_back(start);
                    data.skin->paletteStarts.push_back(start);
                }
            }
            if (!runs.empty())
                data.skin->paletteEnds.push_back(static_cast<int32_t>(keys.size()));
        }
    }
    else
    {
        SortByPaletteAndMaterial(triangles);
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
                runs.push_back(
                    {triangle.palette, triangle.material, static_cast<int32_t>(indices.size()), 0});
            }
            for (const VertexKey& key : triangle.corners)
            {
                indices.push_back(numbers.Number(key));
            }
            runs.back().indexCount += 3;
        }
        if (data.skin != nullptr && !runs.empty())
            data.skin->paletteEnds.push_back(static_cast<int32_t>(keys.size()));
    }

    if (data.skin != nullptr)
        ComputeSkinVertices(*data.skin, keys, indices, runs, data);
    if (data.blendShapes != nullptr)
        ComputeBlendShapeDeltas(mesh, keys, *data.blendShapes);
    data.keys = std::move(keys);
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

    // Every vertex and index is written here, straight from the keys into the engine mesh, large meshes on
    // several threads.
    auto* fbxMesh = static_cast<FbxMesh*>(mesh);
    const GeometryLayers layers = LayersOf(fbxMesh);
    const FbxVector4* controlPoints = fbxMesh->GetControlPoints();
    const uint32_t vertexCount = static_cast<uint32_t>(data.keys.size());
    if (!engineMesh->SetVertexFormat(1, vertexCount, Mesh::NewData::Unwritten))
        return false;
    auto* vertices = reinterpret_cast<Mesh::Vertex*>(engineMesh->GetVertexData());
    const size_t pieces = UseThreads(vertexCount, 3 * kThreadedTriangles / 2) ? kPieces : 1;
    std::vector<Engine::Scene::BoundingBox> pieceBounds(pieces, Engine::Scene::BoundingBox::Empty());
    ForPieces(vertexCount, pieces, sizeof(VertexKey) + 2 * sizeof(Mesh::Vertex),
              [&](size_t piece, size_t begin, size_t end)
              { WriteVertices(data.keys, controlPoints, layers, begin, end, vertices, pieceBounds[piece]); });
    Engine::Scene::BoundingBox bounds = Engine::Scene::BoundingBox::Empty();
    for (const Engine::Scene::BoundingBox& piece : pieceBounds)
    {
        bounds.min = glm::min(bounds.min, piece.min);
        bounds.max = glm::max(bounds.max, piece.max);
    }
    engineMesh->SetBounds(bounds);

    if (!engineMesh->ResizeIndices(static_cast<uint32_t>(data.indices.size()), Mesh::NewData::Unwritten))
        return false;
    uint32_t* engineIndices = engineMesh->GetIndexData();
    ForPieces(data.indices.size(), pieces, 2 * sizeof(uint32_t),
              [&](size_t, size_t begin, size_t end)
              {
                  std::copy(data.indices.begin() + static_cast<ptrdiff_t>(begin),
                            data.indices.begin() + static_cast<ptrdiff_t>(end), engineIndices + begin);
              });
    for (const SubMeshRun& run : data.runs)
        engineMesh->AddSubMesh({-1, run.material, run.firstIndex, run.indexCount});

    if (data.skin != nullptr && !BuildSkin(data, engineMesh))
        return false;
    if (data.blendShapes != nullptr && !BuildBlendShapes(data, engineMesh))
        return false;
    return true;
}

} // namespace HalvoViewer::Importer
