// Skins and blend shapes of the FBX scene converter.

#include "engine/scene/Mesh.h"
#include "importer/FbxSceneConverter.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/matrix.hpp>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Importer
{

using namespace HalvoViewer::Fbx;
using Engine::Scene::Mesh;

namespace
{

// Turns FBX skins and blend shapes into per-vertex data, then writes that data into an engine
// mesh. Each deformer goes through two stages that share MeshBuildData: an append step reads the
// FBX object into build records, and a build step copies the finished arrays to the mesh. For
// skins, AppendSkinDeform has to come first, then AssignPalettes, ComputeSkinVertices and
// BuildSkin, since each reads what the one before it stored. For blend shapes the order is
// AppendBlendShapeDeform, ComputeBlendShapeDeltas, BuildBlendShapes. A false result means a step
// stopped early, and a build step may by then have filled part of the mesh.
constexpr size_t kMaxPaletteBones = Mesh::BonePalette::kMaxBones;

// Narrows the doubles to floats and drops the fourth component.
glm::vec3 ToVec3(const FbxVector4& v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// A shape's or mesh's normal at a direct-array index, (0, 0, 0) where there is none.
glm::vec3 NormalAt(const FbxGeometryElementNormal* layer, int32_t index)
{
    if (layer == nullptr || index < 0 || index >= layer->GetDirectArray().GetCount())
        return glm::vec3(0.0f);
    return ToVec3(layer->GetDirectArray().GetAt(index));
}

// Keeps the four largest influences of a point, in no particular order. A bone of -1 marks a free
// slot, and free slots are used up before anything is replaced. With 0.4, 0.3, 0.2, 0.1 in place,
// a new 0.25 takes the slot of the 0.1. The weights then no longer add up to 1, which the caller
// puts right once all clusters are read.
void AddInfluence(SkinPoint& point, int32_t bone, float weight)
{
    for (int slot = 0; slot < 4; ++slot)
    {
        if (point.bone[static_cast<size_t>(slot)] == -1)
        {
            point.bone[static_cast<size_t>(slot)] = bone;
            point.weight[static_cast<size_t>(slot)] = weight;
            return;
        }
    }
    size_t smallest = 0;
    for (size_t slot = 1; slot < 4; ++slot)
    {
        if (point.weight[slot] < point.weight[smallest])
            smallest = slot;
    }
    // The strict comparison lets the earlier influence stay when the weights are equal, so the
    // result depends on cluster order only for ties.
    if (point.weight[smallest] < weight)
    {
        point.bone[smallest] = bone;
        point.weight[smallest] = weight;
    }
}

} // namespace

// Collects bones and point influences into a local record and hands it to data only at the end, so
// a failure leaves data.skin as it was. A skin without clusters succeeds without creating a
// record.
bool FbxSceneConverter::AppendSkinDeform(FbxMesh* mesh, FbxSkin* skin, MeshBuildData& data)
{
    if (skin->GetClusterCount() == 0)
        return true;

    auto build = std::make_unique<SkinBuildData>();
    const int32_t controlPointCount = mesh->GetControlPointsCount();
    // A negative count would turn into a huge size in the cast, hence the clamp to 0.
    build->points.resize(static_cast<size_t>(std::max(controlPointCount, 0)));
    bool droppedIndex = false;
    for (int c = 0; c < skin->GetClusterCount(); ++c)
    {
        FbxCluster* cluster = skin->GetCluster(c);
        if (cluster == nullptr || cluster->GetControlPointIndicesCount() == 0)
            continue;
        FbxNode* link = cluster->GetLink();
        const auto found =
            std::find_if(nodes_.begin(), nodes_.end(),
                         [link](const std::unique_ptr<NodeRecord>& r) { return r->node == link; });
        // The null test matters on its own: a null link would match a record whose node is null
        // too. Every used cluster needs a link among nodes_, because BuildSkin later takes the
        // engine object from that record.
        if (link == nullptr || found == nodes_.end())
        {
            spdlog::error("Importer::AnalyzeFbxMesh(): Failed to found node");
            return false;
        }
        auto bone = std::make_unique<BoneRecord>();
        bone->node = found->get();
        FbxAMatrix matrix;
        bone->transform = ToGlmMatrix(cluster->GetTransformMatrix(matrix));
        bone->transformLink = ToGlmMatrix(cluster->GetTransformLinkMatrix(matrix));
        build->bones.push_back(std::move(bone));
        // This position in build->bones is the bone number that points and palettes store. It
        // counts kept clusters, so it can be lower than c once a cluster has been skipped.
        const int32_t b = static_cast<int32_t>(build->bones.size()) - 1;

        // The count is the shorter of the file's index and weight arrays.
        const int count = cluster->GetControlPointIndicesCount();
        const int* pointIndices = cluster->GetControlPointIndices();
        const double* weights = cluster->GetControlPointWeights();
        // The bone is already in the list here and stays there without influences, which keeps the
        // numbering of the other bones intact.
        if (pointIndices == nullptr || weights == nullptr)
            continue;
        for (int i = 0; i < count; ++i)
        {
            const int point = pointIndices[i];
            const float weight = static_cast<float>(weights[i]);
            // An index outside the mesh or a weight that is no number cannot influence a vertex.
            if (point < 0 || point >= controlPointCount || !std::isfinite(weight))
            {
                droppedIndex = true;
                continue;
            }
            AddInfluence(build->points[static_cast<size_t>(point)], b, weight);
        }
    }
    if (droppedIndex)
        spdlog::warn("Importer::AppendSkinDeform(): Influences outside the mesh were dropped [{}]",
                     mesh->GetName());

    for (SkinPoint& point : build->points)
    {
        // Dividing by the sum makes the weights add up to 1 again, also after AddInfluence has
        // dropped some: 0.5 and 0.25 become about 0.667 and 0.333. A sum that is negative or
        // overflows to infinity leaves the weights unscaled.
        const float sum = point.weight[0] + point.weight[1] + point.weight[2] + point.weight[3];
        // A point that no cluster influences keeps weights of 0 rather than 0 / 0.
        if (sum > 0.0f && std::isfinite(sum))
        {
            for (float& weight : point.weight)
                weight /= sum;
        }
    }
    data.skin = std::move(build);
    return true;
}

// Gives each triangle a palette holding all the bones of its corners, first fit: palettes are
// tried in order of creation, and a new one is opened only when none has room. Corner control
// points must be valid indices into skin.points, as they are not checked here.
void FbxSceneConverter::AssignPalettes(SkinBuildData& skin, TriangleList& triangles)
{
    for (TriangleRecord& triangle : triangles)
    {
        // Three corners with four slots each give at most 12 entries; duplicates and -1 are
        // filtered out later.
        int32_t candidates[12];
        int candidateCount = 0;
        for (const VertexKey& corner : triangle.corners)
        {
            for (int32_t bone : skin.points[static_cast<size_t>(corner.controlPoint)].bone)
                candidates[candidateCount++] = bone;
        }

        triangle.palette = -1;
        for (size_t p = 0; p < skin.palettes.size() && triangle.palette == -1; ++p)
        {
            // Works on a copy because a triangle may fail halfway. If one place is left and two
            // new bones are needed, the first goes into the copy, the second does not fit, and the
            // stored palette must not keep the first.
            std::vector<int32_t> copy = skin.palettes[p];
            bool fits = true;
            for (int i = 0; i < candidateCount && fits; ++i)
            {
                const int32_t bone = candidates[i];
                if (bone == -1 || std::find(copy.begin(), copy.end(), bone) != copy.end())
                    continue;
                if (copy.size() >= kMaxPaletteBones)
                    fits = false;
                else
                    copy.push_back(bone);
            }
            if (fits)
            {
                skin.palettes[p] = std::move(copy);
                triangle.palette = static_cast<int32_t>(p);
            }
        }
        // Also reached by the very first triangle. If none of its corners has a bone, the new
        // palette is empty, and later triangles can still fill it.
        if (triangle.palette == -1)
        {
            std::vector<int32_t> palette;
            for (int i = 0; i < candidateCount; ++i)
            {
                const int32_t bone = candidates[i];
                if (bone != -1 && std::find(palette.begin(), palette.end(), bone) == palette.end())
                    palette.push_back(bone);
            }
            skin.palettes.push_back(std::move(palette));
            triangle.palette = static_cast<int32_t>(skin.palettes.size()) - 1;
        }
    }
}

// Weights depend only on the control point, but bone numbers depend on the run, since each run has
// its own palette. That is why weights are filled per key and bones by walking the indices of each
// run. A vertex used several times within a run just gets the same values again.
void FbxSceneConverter::ComputeSkinVertices(const SkinBuildData& skin, const KeyList& keys,
                                            const IndexList& indices, const std::vector<SubMeshRun>& runs,
                                            MeshBuildData& data)
{
    data.skinWeights.resize(keys.size());
    data.skinBones.assign(keys.size(), {0, 0, 0, 0});
    for (size_t k = 0; k < keys.size(); ++k)
    {
        const SkinPoint& point = skin.points[static_cast<size_t>(keys[k].controlPoint)];
        std::copy(point.weight.begin(), point.weight.end(), data.skinWeights[k].begin());
    }
    for (const SubMeshRun& run : runs)
    {
        const std::vector<int32_t>& palette = skin.palettes[static_cast<size_t>(run.palette)];
        for (int32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; ++i)
        {
            const size_t vertex = static_cast<size_t>(indices[static_cast<size_t>(i)]);
            const SkinPoint& point = skin.points[static_cast<size_t>(keys[vertex].controlPoint)];
            for (size_t slot = 0; slot < 4; ++slot)
            {
                const auto found = std::find(palette.begin(), palette.end(), point.bone[slot]);
                // Stores the position within the palette, not the bone number: with palette {7, 2,
                // 9}, bone 9 becomes 2. An empty slot becomes 0, so the result is a valid index
                // instead of -1.
                data.skinBones[vertex][slot] = point.bone[slot] == -1 || found == palette.end()
                                                   ? 0
                                                   : static_cast<int32_t>(found - palette.begin());
            }
        }
    }
}

// Needs data.skin to be set and skinBones and skinWeights to hold an entry for every engine
// vertex.
bool FbxSceneConverter::BuildSkin(const MeshBuildData& data, Mesh* engineMesh)
{
    // A mesh without triangles has no vertex to skin; it stays a plain, empty mesh.
    if (engineMesh->GetVertexCount() == 0)
        return true;
    if (!engineMesh->CreateSkin())
        return false;
    for (const auto& bone : data.skin->bones)
    {
        // A link matrix without inverse (a bone scaled to nothing at binding time) binds as the
        // identity instead of spreading NaN through the skinning.
        const float determinant = glm::determinant(bone->transformLink);
        const glm::mat4 inverseLink = determinant != 0.0f && std::isfinite(determinant)
                                          ? glm::inverse(bone->transformLink)
                                          : glm::mat4(1.0f);
        // The product takes a vertex from mesh space to world space at binding time, then into the
        // bone's space. With the mesh at x = 5 and the bone at x = 2, a vertex at x = 1 goes to 6
        // and then to 4. Bones are added in list order, the order the palettes' numbers refer to.
        if (!engineMesh->AddBone({bone->node->object, inverseLink * bone->transform}))
            return false;
    }
    for (size_t p = 0; p < data.skin->palettes.size() && p < data.skin->paletteStarts.size(); ++p)
    {
        Mesh::BonePalette palette;
        palette.first = data.skin->paletteStarts[p];
        // The end is exclusive: a start of 300 and an end of 450 give a count of 150.
        palette.count = data.skin->paletteEnds[p] - data.skin->paletteStarts[p];
        const std::vector<int32_t>& bones = data.skin->palettes[p];
        std::copy(bones.begin(), bones.end(), palette.bones);
        if (!engineMesh->AddBonePalette(palette))
            return false;
    }
    Mesh::SkinVertex* vertices = engineMesh->GetSkinVertices();
    for (uint32_t k = 0; k < engineMesh->GetVertexCount(); ++k)
    {
        for (size_t slot = 0; slot < 4; ++slot)
        {
            vertices[k].bones[slot] = std::max(data.skinBones[k][slot], 0);
            vertices[k].weights[slot] = data.skinWeights[k][slot];
        }
    }
    return true;
}

// Records the channels with at most one target each; more than one makes the whole blend shape
// fail and leaves data.blendShapes untouched. The delta arrays stay empty until
// ComputeBlendShapeDeltas knows the vertices.
bool FbxSceneConverter::AppendBlendShapeDeform(FbxMesh*, FbxBlendShape* blendShape, MeshBuildData& data)
{
    auto build = std::make_unique<BlendShapeBuildData>();
    build->source = blendShape;
    for (int b = 0; b < blendShape->GetBlendShapeChannelCount(); ++b)
    {
        FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(b);
        if (channel == nullptr)
            continue;
        spdlog::trace("BlendShapeChannel[{}] [{}]", b, channel->GetName());
        BlendShapeChannelRecord record{channel, channel->GetName(), {}};
        if (channel->GetTargetShapeCount() > 1)
        {
            spdlog::error("Importer::AppendBlendShapeDeform: The number of target shapes must be one.");
            return false;
        }
        // A channel without a usable target is still recorded, with an empty target list, so it
        // reaches the engine mesh by name.
        if (channel->GetTargetShapeCount() == 1 && channel->GetTargetShape(0) != nullptr)
            record.targets.push_back({channel->GetTargetShape(0), {}, {}});
        build->channels.push_back(std::move(record));
    }
    data.blendShapes = std::move(build);
    return true;
}

// Stores differences from the base mesh, one per vertex key, so vertices that share a control
// point get the same position delta. A mesh point (1, 1, 0) and a shape point (1, 2, 0) give (0,
// 1, 0).
void FbxSceneConverter::ComputeBlendShapeDeltas(FbxMesh* mesh, const KeyList& keys,
                                                BlendShapeBuildData& blendShapes)
{
    const FbxVector4* meshPoints = mesh->GetControlPoints();
    const FbxGeometryElementNormal* meshNormals = mesh->GetElementNormal(0);
    for (BlendShapeChannelRecord& channel : blendShapes.channels)
    {
        for (BlendShapeTargetRecord& target : channel.targets)
        {
            const int32_t shapePointCount = target.shape->GetControlPointsCount();
            const FbxVector4* shapePoints = target.shape->GetControlPoints();
            const FbxGeometryElementNormal* shapeNormals = target.shape->GetElementNormal(0);
            target.positionDeltas.resize(keys.size());
            target.normalDeltas.resize(keys.size());
            for (size_t k = 0; k < keys.size(); ++k)
            {
                const VertexKey& key = keys[k];
                // A shape shorter than its mesh moves the points it lacks by nothing.
                target.positionDeltas[k] =
                    key.controlPoint < shapePointCount
                        ? ToVec3(shapePoints[key.controlPoint] - meshPoints[key.controlPoint])
                        : glm::vec3(0.0f);
                // Without normals on both sides there is no difference to take: the normal stays.
                target.normalDeltas[k] =
                    meshNormals != nullptr && shapeNormals != nullptr
                        ? NormalAt(shapeNormals, key.normalIndex) - NormalAt(meshNormals, key.normalIndex)
                        : glm::vec3(0.0f);
            }
        }
    }
}

// Needs data.blendShapes to be set, with deltas computed for at least as many keys as the mesh has
// vertices.
bool FbxSceneConverter::BuildBlendShapes(const MeshBuildData& data, Mesh* engineMesh)
{
    if (!engineMesh->CreateBlendShapes())
        return false;
    for (uint32_t c = 0; c < data.blendShapes->channels.size(); ++c)
    {
        const BlendShapeChannelRecord& channel = data.blendShapes->channels[c];
        if (!engineMesh->AddBlendShapeChannel(channel.name, static_cast<uint32_t>(channel.targets.size())))
            return false;
        for (uint32_t t = 0; t < channel.targets.size(); ++t)
        {
            Mesh::BlendShapeDelta* deltas = engineMesh->GetBlendShapeTargetDeltas(c, t);
            const BlendShapeTargetRecord& target = channel.targets[t];
            // Testing the pointer in the loop condition skips a target for which the mesh returns
            // no delta storage, without failing the build.
            for (uint32_t k = 0; k < engineMesh->GetVertexCount() && deltas != nullptr; ++k)
                deltas[k] = {target.positionDeltas[k], target.normalDeltas[k]};
        }
    }
    return true;
}

} // namespace HalvoViewer::Importer
