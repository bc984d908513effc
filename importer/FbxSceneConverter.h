#pragma once

// Turns one FBX file into one engine scene. The converter owns the FBX objects of the import
// and the bookkeeping that ties FBX nodes and materials to the engine objects made from them;
// it lives for one import on the import thread.

#include "fbx/Fbx.h"
#include "platform/LargeMemory.h"
#include "platform/UnfilledVector.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

namespace HalvoViewer::Engine::Scene
{
class FileTexture;
class Material;
class Mesh;
class Scene;
class SceneObject;
} // namespace HalvoViewer::Engine::Scene

namespace HalvoViewer::Importer
{

struct MaterialRecord
{
    Fbx::FbxSurfaceMaterial* source = nullptr;
    std::shared_ptr<Engine::Scene::Material> material;
};

struct NodeRecord
{
    Fbx::FbxNode* node = nullptr;
    Engine::Scene::SceneObject* object = nullptr;
};

struct BoneRecord
{
    NodeRecord* node = nullptr;
    glm::mat4 transform{1.0f};
    glm::mat4 transformLink{1.0f};
};

struct SkinPoint
{
    std::array<int32_t, 4> bone{-1, -1, -1, -1};
    std::array<float, 4> weight{0.0f, 0.0f, 0.0f, 0.0f};
};

struct SkinBuildData
{
    std::vector<std::unique_ptr<BoneRecord>> bones;
    std::vector<SkinPoint> points;
    std::vector<std::vector<int32_t>> palettes;
    std::vector<int32_t> paletteStarts;
    std::vector<int32_t> paletteEnds;
};

struct BlendShapeTargetRecord
{
    Fbx::FbxShape* shape = nullptr;
    std::vector<glm::vec3> positionDeltas;
    std::vector<glm::vec3> normalDeltas;
};

struct BlendShapeChannelRecord
{
    Fbx::FbxBlendShapeChannel* channel = nullptr;
    std::string name;
    std::vector<BlendShapeTargetRecord> targets;
};

struct BlendShapeBuildData
{
    Fbx::FbxBlendShape* source = nullptr;
    std::vector<BlendShapeChannelRecord> channels;
};

struct SubMeshRun
{
    int32_t palette = -1;
    int32_t material = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
};

// Corner keys and triangle records are plain values: their big lists are sized without being written and
// then written in full. Where one is made, its fields start at -1 (kNoVertexKey, kNoTriangle).
struct VertexKey
{
    int32_t controlPoint;
    int32_t normalIndex;
    int32_t uvIndex;

    auto operator<=>(const VertexKey&) const = default;
};

struct TriangleRecord
{
    int32_t palette;
    int32_t material;
    VertexKey corners[3];
};

inline constexpr VertexKey kNoVertexKey{-1, -1, -1};
inline constexpr TriangleRecord kNoTriangle{-1, -1, {kNoVertexKey, kNoVertexKey, kNoVertexKey}};

// Per-triangle and per-corner lists of a mesh being built: big for big meshes.
using TriangleList = Platform::UnfilledVector<TriangleRecord>;
using KeyList = Platform::UnfilledVector<VertexKey>;
using IndexList = Platform::UnfilledVector<int32_t>;

struct MeshBuildData
{
    // One key per output vertex, in vertex order: the engine mesh's vertices are written from them and the
    // FBX mesh's layers directly, without a second copy of every attribute here.
    KeyList keys;
    IndexList indices;
    std::vector<SubMeshRun> runs;
    std::unique_ptr<SkinBuildData> skin;
    Platform::LargeVector<std::array<int32_t, 4>> skinBones;
    Platform::LargeVector<std::array<float, 4>> skinWeights;
    std::unique_ptr<BlendShapeBuildData> blendShapes;
    glm::mat4 geometryMatrix{1.0f};
    bool usesDefaultMaterial = false;
};

class FbxSceneConverter
{
public:
    using ProgressFunction = std::function<void(uint64_t step, const char* text)>;

    explicit FbxSceneConverter(ProgressFunction progress = {});
    ~FbxSceneConverter();
    FbxSceneConverter(const FbxSceneConverter&) = delete;
    FbxSceneConverter& operator=(const FbxSceneConverter&) = delete;

    // Reads the file and converts it; on true the scene is ready and the FBX scene is still
    // open for the animation import.
    bool Import(const std::filesystem::path& path);
    // Releases everything but the progress function.
    void Clear();

    const std::shared_ptr<Engine::Scene::Scene>& GetScene() const { return scene_; }
    // Tests turn the triangulation off to reach the check for polygons larger than triangles,
    // which the reading layer's triangulation never leaves behind.
    void SetTriangulate(bool triangulate) { triangulate_ = triangulate; }
    // Large meshes are converted on several threads; tests force one way or the other to compare the two.
    enum class MeshThreads
    {
        BySize,
        Always,
        Never
    };
    void SetMeshThreads(MeshThreads threads) { meshThreads_ = threads; }
    // Whether a pass over `count` items runs on several threads: forced either way, or by its size.
    bool UseThreads(size_t count, size_t threshold) const;
    Fbx::FbxScene* GetFbxScene() const { return fbxScene_; }

private:
    bool AnalyzeFbxScene(Fbx::FbxScene* fbxScene, Engine::Scene::Scene* scene);
    void Report(uint64_t step, const char* text) const;

    // Nodes, cameras and lights.
    bool AnalyzeFbxNode(Fbx::FbxNode* node, Engine::Scene::SceneObject* object);
    bool AnalyzeFbxNode(Fbx::FbxNode* node, Engine::Scene::SceneObject* object,
                        const Fbx::FbxAMatrix& parentGlobal, const Fbx::FbxAMatrix& parentObjectGlobal,
                        int ancestors);
    bool AnalyzeFbxCamera(NodeRecord* record);
    bool AnalyzeFbxLight(NodeRecord* record);

    // Materials and textures.
    bool AnalyzeFbxMaterial(MaterialRecord& record);
    bool AnalyzeFbxPhong(MaterialRecord& record);
    bool AnalyzeFbxLambert(MaterialRecord& record);
    bool AnalyzeFbxStandardSurfaceMaya(MaterialRecord& record);
    bool AnalyzeFbxStandardSurfaceMax(MaterialRecord& record);
    // Both standard surfaces become a Lambert material of base colour times base weight; only
    // their parameter names differ (an empty map name: the colour parameter carries the texture).
    void MakeStandardSurfaceLambert(MaterialRecord& record, const Fbx::FbxImplementation* implementation,
                                    const char* colorName, const char* mapName, const char* weightName);
    std::shared_ptr<Engine::Scene::FileTexture> FindDiffuseTexture(Fbx::FbxFileTexture* texture);

    // Meshes.
    bool AnalyzeFbxMesh(NodeRecord* record);
    bool AnalyzeFbxGeometry(Fbx::FbxMesh* mesh, MeshBuildData& data);
    bool BuildMesh(Fbx::FbxNodeAttribute* mesh, MeshBuildData& data, Engine::Scene::Mesh* engineMesh);

    // Skins and blend shapes.
    bool AppendSkinDeform(Fbx::FbxMesh* mesh, Fbx::FbxSkin* skin, MeshBuildData& data);
    bool AppendBlendShapeDeform(Fbx::FbxMesh* mesh, Fbx::FbxBlendShape* blendShape, MeshBuildData& data);
    static void AssignPalettes(SkinBuildData& skin, TriangleList& triangles);
    static void ComputeSkinVertices(const SkinBuildData& skin, const KeyList& keys, const IndexList& indices,
                                    const std::vector<SubMeshRun>& runs, MeshBuildData& data);
    static void ComputeBlendShapeDeltas(Fbx::FbxMesh* mesh, const KeyList& keys,
                                        BlendShapeBuildData& blendShapes);
    static bool BuildSkin(const MeshBuildData& data, Engine::Scene::Mesh* engineMesh);
    static bool BuildBlendShapes(const MeshBuildData& data, Engine::Scene::Mesh* engineMesh);

    std::shared_ptr<Engine::Scene::Scene> scene_;
    int32_t defaultMaterialIndex_ = -1;
    Fbx::FbxManager* manager_ = nullptr;
    Fbx::FbxImporter* fbxImporter_ = nullptr;
    Fbx::FbxScene* fbxScene_ = nullptr;
    std::vector<MaterialRecord> materials_;
    std::vector<std::unique_ptr<NodeRecord>> nodes_;
    std::vector<NodeRecord*> meshNodes_;
    std::vector<NodeRecord*> cameraNodes_;
    std::vector<NodeRecord*> lightNodes_;
    ProgressFunction progress_;
    // The folder of the file being imported, where textures written on another machine are
    // looked for by their file name.
    std::filesystem::path folder_;
    bool triangulate_ = true;
    MeshThreads meshThreads_ = MeshThreads::BySize;
};

// Matrix and path helpers shared by the conversion steps.
glm::mat4 ToGlmMatrix(const Fbx::FbxAMatrix& matrix);
glm::mat4 ToGlmMatrix(const Fbx::FbxMatrix& matrix);
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);
// An FBX camera looks along its node's +X axis and a light shines along its -Y axis; the engine's
// cameras and lights use -Z. The turn that follows the node's transform in its object: -90 degrees
// about Y for a camera without a look-at target, -90 degrees about X for a light, none otherwise.
// The still pose and every animation sample use this one rule.
Fbx::FbxAMatrix ObjectTurn(Fbx::FbxNode* node);
// The matrix the node's object stands for in the world: its global followed by its turn.
Fbx::FbxAMatrix ObjectGlobal(Fbx::FbxNode* node, const Fbx::FbxAMatrix& global);
// The object's local matrix: its object global relative to its parent object's, so that every
// object's world is its node's global followed by its own turn, also below a turned camera or light.
// When the parent cannot be inverted (a zero scale) or the product is not finite, the node's own
// local transform between the parent's turn and its own instead.
Fbx::FbxMatrix ObjectLocalTransform(Fbx::FbxNode* node, const Fbx::FbxAMatrix& parentObjectGlobal,
                                    const Fbx::FbxAMatrix& objectGlobal, Fbx::FbxTime time);

} // namespace HalvoViewer::Importer
