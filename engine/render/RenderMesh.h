#pragma once

// The GPU side of scene data, attached to it as render components: a RenderMesh on each
// mesh (uploaded once, deformed on the GPU each render, drawn sub-mesh by sub-mesh through
// the pass of its material kind) and a FileTextureRenderComponent on each file texture.

#include "engine/scene/RenderObject.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <memory>
#include <utility>
#include <vector>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Scene
{
class FileTexture;
class Mesh;
class MeshComponent;
class SceneObject;
} // namespace HalvoViewer::Engine::Scene

namespace HalvoViewer::Engine::Render
{

class ComputeShader;
class ConstantBuffer;
class IndexBuffer;
class Renderer;
class Texture;
class VertexBuffer;

class TextureRenderComponent : public RenderComponent
{
    HALVO_ABSTRACT_TYPE()

public:
    TextureRenderComponent() : RenderComponent("") {}

    virtual Texture* GetTexture() const = 0;
};

class FileTextureRenderComponent : public TextureRenderComponent
{
    HALVO_TYPE()

public:
    Texture* GetTexture() const override { return texture_.get(); }

    // Loads the texture's file; on failure the component holds no texture.
    bool Setup(Core::Context* context, Renderer* renderer, Scene::FileTexture* texture);

private:
    std::shared_ptr<Texture> texture_;
};

// Deformations run in groups of 256 vertices, at most 65535 groups a dispatch.
inline constexpr uint32_t kComputeGroupSize = 256;
inline constexpr uint32_t kMaxDispatchVertices = 65535 * kComputeGroupSize;

struct SkinningConstants
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t padding[2] = {};
    glm::mat4 bones[64];
};

struct BlendShapeConstants
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t padding0[2] = {};
    float weight = 0.0f;
    float padding1[3] = {};
};

// One dispatch of a deformation: its vertex range and its thread groups in x.
struct ComputeRange
{
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t groups;
    bool operator==(const ComputeRange&) const = default;
};

// The dispatches that cover `count` vertices from `first`, in order.
std::vector<ComputeRange> SplitComputeRange(uint32_t first, uint32_t count);

static_assert(sizeof(SkinningConstants) == 4112);
static_assert(sizeof(BlendShapeConstants) == 32);

// The buffers of one render's compute runs: each run reads `source`, writes `destination`,
// and then the pair turns over so the next run reads what this one wrote.
struct ComputeChain
{
    std::pair<std::shared_ptr<VertexBuffer>, std::shared_ptr<VertexBuffer>> buffers;
    std::shared_ptr<VertexBuffer> source;
    std::shared_ptr<VertexBuffer> destination;
    std::shared_ptr<VertexBuffer> result; // the last buffer written; empty while none was

    void Advance();
};

class RenderMesh : public RenderComponent
{
    HALVO_TYPE()

public:
    RenderMesh();
    ~RenderMesh() override;

    bool Setup(Core::Context* context, Renderer* renderer, Scene::MeshComponent* component);
    bool SetupSubMesh(Core::Context* context, Renderer* renderer, Scene::Mesh* mesh, int32_t index);
    bool Render(Core::Context* context, Renderer* renderer, Scene::MeshComponent* component);
    bool RunBlendShapeCompute(Core::Context* context, Renderer* renderer, Scene::MeshComponent* component,
                              ComputeChain& chain);
    bool RunSkinningCompute(Core::Context* context, Renderer* renderer, Scene::Mesh* mesh,
                            ComputeChain& chain);
    bool RenderSubMesh(Core::Context* context, Renderer* renderer, Scene::SceneObject* owner,
                       Scene::Mesh* mesh, const std::shared_ptr<VertexBuffer>& drawBuffer, int32_t index);

    // The renderer reports a failing render once, not every frame; this remembers that it did.
    bool HasReportedRenderFailure() const { return renderFailureReported_; }
    void SetReportedRenderFailure(bool reported) { renderFailureReported_ = reported; }

private:
    Scene::Mesh* mesh_ = nullptr;
    uint32_t vertexCount_ = 0; // what the vertex and animation buffers hold
    uint32_t indexCount_ = 0;  // what the index buffer holds
    std::shared_ptr<VertexBuffer> vertexBuffer_;
    std::shared_ptr<IndexBuffer> indexBuffer_;
    std::shared_ptr<VertexBuffer> skinBuffer_;
    std::shared_ptr<VertexBuffer> animationBuffers_[2];
    std::shared_ptr<ConstantBuffer> skinningConstants_;
    std::shared_ptr<ConstantBuffer> blendShapeConstants_;
    std::vector<std::shared_ptr<VertexBuffer>> blendShapeDeltas_;
    std::shared_ptr<ComputeShader> skinningShader_;
    std::shared_ptr<ComputeShader> blendShapeShader_;
    SkinningConstants skinningImage_;
    BlendShapeConstants blendShapeImage_;
    bool renderFailureReported_ = false;
};

} // namespace HalvoViewer::Engine::Render
