#pragma once

#include "engine/scene/BoundingBox.h"
#include "engine/scene/RenderObject.h"
#include "engine/scene/SceneComponent.h"
#include "platform/UnfilledVector.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace HalvoViewer::Engine::Scene
{

class Material;
class Scene;
class SceneObject;

// Geometry of one mesh in the byte layout that the GPU side uploads unchanged.
class Mesh : public RenderObject
{
    HALVO_TYPE()

public:
    // Vertex format 1, 32 bytes.
    struct Vertex
    {
        glm::vec3 position;
        glm::vec3 normal;
        glm::vec2 uv;
    };

    struct SubMesh
    {
        int32_t reserved = -1;
        int32_t materialIndex = 0;
        int32_t firstIndex = 0;
        int32_t indexCount = 0;
    };

    // Bone slots index the bone list of the palette that covers the vertex.
    struct SkinVertex
    {
        int32_t bones[4];
        float weights[4];
    };

    struct Bone
    {
        SceneObject* node = nullptr;
        glm::mat4 bindMatrix{1.0f};
    };

    struct BonePalette
    {
        static constexpr int kMaxBones = 64;

        BonePalette();

        int32_t first;
        int32_t count;
        int32_t bones[kMaxBones];
    };

    struct BlendShapeDelta
    {
        glm::vec3 position;
        glm::vec3 normal;
    };

    struct BlendShapeTarget
    {
        std::vector<BlendShapeDelta> deltas;
    };

    struct BlendShapeChannel
    {
        std::string name;
        std::vector<BlendShapeTarget> targets;
    };

    struct Skin
    {
        std::vector<SkinVertex> vertices;
        std::vector<Bone> bones;
        std::vector<BonePalette> palettes;
    };

    static constexpr uint32_t kVertexStride = 32;

    explicit Mesh(std::string_view name);
    ~Mesh() override;

    // How the vertices or indices that a resize adds start out: zeroed, or unwritten for a builder that
    // writes every one of them next (a mesh of millions of vertices is then written once, not twice).
    enum class NewData
    {
        Zeroed,
        Unwritten
    };

    // Building. Operations that size arrays return false when the memory cannot be had.
    bool SetVertexFormat(int32_t format, uint32_t vertexCount, NewData newData = NewData::Zeroed);
    uint8_t* GetVertexData() { return vertexData_.data(); }
    bool ResizeIndices(uint32_t count, NewData newData = NewData::Zeroed);
    uint32_t* GetIndexData() { return indices_.data(); }
    void AddSubMesh(const SubMesh& subMesh) { subMeshes_.push_back(subMesh); }
    void AddMaterial(std::shared_ptr<Material> material);
    bool CreateSkin();
    bool AddBone(const Bone& bone);
    bool AddBonePalette(const BonePalette& palette);
    SkinVertex* GetSkinVertices();
    bool CreateBlendShapes();
    bool AddBlendShapeChannel(std::string_view name, uint32_t targetCount);
    BlendShapeDelta* GetBlendShapeTargetDeltas(uint32_t channel, uint32_t target);
    void SetBounds(const BoundingBox& bounds) { bounds_ = bounds; }
    void SetGeometryMatrix(const glm::mat4& matrix) { geometryMatrix_ = matrix; }

    // Reading.
    int32_t GetVertexFormat() const { return vertexFormat_; }
    uint32_t GetVertexCount() const;
    uint32_t GetVertexStride() const { return vertexFormat_ == 1 ? kVertexStride : 0; }
    const uint8_t* GetVertexData() const { return vertexData_.data(); }
    const Vertex* GetVertices() const { return reinterpret_cast<const Vertex*>(vertexData_.data()); }
    uint32_t GetIndexCount() const { return static_cast<uint32_t>(indices_.size()); }
    const uint32_t* GetIndexData() const { return indices_.data(); }
    uint32_t GetSubMeshCount() const { return static_cast<uint32_t>(subMeshes_.size()); }
    const SubMesh& GetSubMesh(uint32_t index) const { return subMeshes_[index]; }
    uint32_t GetMaterialCount() const { return static_cast<uint32_t>(materials_.size()); }
    Material* GetMaterial(uint32_t index) const;

    bool HasSkin() const { return skin_ != nullptr; }
    const SkinVertex* GetSkinVertices() const;
    uint32_t GetSkinVertexCount() const;
    const Bone* GetBones() const;
    uint32_t GetBoneCount() const;
    uint32_t GetBonePaletteCount() const;
    const BonePalette* GetBonePalette(uint32_t index) const;

    bool HasBlendShapes() const { return blendShapes_ != nullptr; }
    uint32_t GetBlendShapeChannelCount() const;
    const char* GetBlendShapeChannelName(uint32_t index) const;
    uint32_t GetBlendShapeTargetCount(uint32_t channel) const;
    // Number of deltas of a target (the vertex count), 0 when there is no such target.
    uint32_t GetBlendShapeTargetDeltaCount(uint32_t channel, uint32_t target) const;
    const BlendShapeDelta* GetBlendShapeTargetDeltas(uint32_t channel, uint32_t target) const;
    // Index of the channel with that name, -1 when none has it.
    int64_t FindBlendShapeChannel(std::string_view name) const;

    const BoundingBox& GetBounds() const { return bounds_; }
    const glm::mat4& GetGeometryMatrix() const { return geometryMatrix_; }

private:
    const BlendShapeTarget* FindTarget(uint32_t channel, uint32_t target) const;

    int32_t vertexFormat_ = 0;
    Platform::UnfilledVector<uint8_t> vertexData_;
    std::vector<std::shared_ptr<Material>> materials_;
    Platform::UnfilledVector<uint32_t> indices_;
    std::vector<SubMesh> subMeshes_;
    std::unique_ptr<Skin> skin_;
    std::unique_ptr<std::vector<BlendShapeChannel>> blendShapes_;
    glm::mat4 geometryMatrix_{1.0f};
    BoundingBox bounds_{glm::vec3(0.0f), glm::vec3(0.0f)};
};

static_assert(sizeof(Mesh::Vertex) == Mesh::kVertexStride);
static_assert(sizeof(Mesh::SkinVertex) == 32);
static_assert(sizeof(Mesh::BlendShapeDelta) == 24);
static_assert(sizeof(Mesh::SubMesh) == 16);

// Places a mesh in the scene; holds one weight per blend-shape channel of the mesh,
// reflected as the array property "BlendShapeChannelWeights".
class MeshComponent : public SceneComponent
{
    HALVO_TYPE()

public:
    explicit MeshComponent(std::string_view name) : SceneComponent(name) {}

    void SetMesh(std::shared_ptr<Mesh> mesh);
    Mesh* GetMesh() const { return mesh_.get(); }
    float GetBlendShapeWeight(uint64_t channel) const;
    uint64_t GetBlendShapeWeightCount() const { return weights_.size(); }

private:
    friend struct MeshComponentWeights;

    std::shared_ptr<Mesh> mesh_;
    std::vector<float> weights_;
};

// Builds a one-quad mesh object of the given size under the parent (the root when null).
SceneObject* CreatePlaneMesh(Scene* scene, std::shared_ptr<Material> material, float width, float height,
                             std::string_view name, SceneObject* parent);

} // namespace HalvoViewer::Engine::Scene
