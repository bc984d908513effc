#pragma once

// Draws scenes through the render passes and full-target quads through the post renders.
// While a mesh is drawn, its GPU side and the passes read back from here the matrices, the
// view-space lights, the clip values and the current targets.

#include "engine/render/RenderSettings.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <memory>
#include <vector>

namespace HalvoViewer::Engine::Core
{
class Context;
class TypeRecord;
} // namespace HalvoViewer::Engine::Core

namespace HalvoViewer::Engine::Render
{

class BlendState;
class DepthStencil;
class DepthStencilState;
class PostRender;
class RasterizerState;
class RenderPass;
class RenderTarget;
class VertexBuffer;

// One corner of a quad: position in normalised device coordinates (y up), texture
// coordinate with v growing downwards.
struct QuadVertex
{
    float x, y;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 16);

class Renderer
{
public:
    Renderer();
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Scene rendering.
    bool Render(Core::Context* context, RenderSettings* settings);
    bool SetupMeshes(Core::Context* context, RenderSettings* settings);
    bool RenderAll(Core::Context* context, RenderSettings* settings);
    void AddRenderPass(std::shared_ptr<RenderPass> pass);
    // The first pass whose record is exactly `record`.
    RenderPass* FindRenderPass(const Core::TypeRecord* record) const;

    // Read by the passes and GPU meshes while a mesh is drawn.
    const glm::mat4& GetViewMatrix() const { return view_; }
    const glm::mat4& GetViewProjectionMatrix() const { return viewProjection_; }
    uint64_t GetLightCount() const { return lights_.size(); }
    const RenderLightSettings* GetLight(uint64_t index) const;
    const glm::mat4& GetClipBoxMatrix() const { return clipBox_; }
    int32_t GetClipFlag() const { return clipFlag_; }
    // Clip mode 1 gives 0, 3 gives 2, every other mode 1.
    float GetClipModeValue() const;
    RenderTarget* GetRenderTarget() const { return renderTarget_; }
    DepthStencil* GetDepthStencil() const { return depthStencil_; }
    uint32_t GetTargetWidth() const;
    uint32_t GetTargetHeight() const;

    // Targets and clip values.
    void SetRenderTarget(RenderTarget* target) { renderTarget_ = target; }
    void SetDepthStencil(DepthStencil* depthStencil) { depthStencil_ = depthStencil; }
    void ClearTargets();
    void SetClipBoxMatrix(const glm::mat4& matrix) { clipBox_ = matrix; }
    void SetClipFlag(int32_t flag) { clipFlag_ = flag; }
    void SetClipMode(int32_t mode) { clipMode_ = mode; }

    // Quads.
    bool SetupQuadRender(Core::Context* context);
    template <typename T> void AddPostRender() { postRenders_.push_back(std::make_shared<T>()); }
    PostRender* FindPostRender(const Core::TypeRecord* record) const;
    // Draws four vertices (64 bytes, strip order) through the post render into the current target.
    void RenderQuad(Core::Context* context, PostRender* postRender, const void* vertices);

private:
    RenderSettings* settings_ = nullptr;
    glm::mat4 view_{0.0f};
    glm::mat4 projection_{0.0f};
    glm::mat4 viewProjection_{0.0f};
    glm::mat4 clipBox_{0.0f};
    int32_t clipFlag_ = 1;
    int32_t clipMode_ = 1;
    std::vector<RenderLightSettings> lights_;
    std::vector<std::shared_ptr<RenderPass>> renderPasses_;
    std::vector<std::shared_ptr<PostRender>> postRenders_;
    RenderTarget* renderTarget_ = nullptr;
    DepthStencil* depthStencil_ = nullptr;
    std::shared_ptr<BlendState> quadBlendState_;
    std::shared_ptr<RasterizerState> quadRasterizerState_;
    std::shared_ptr<DepthStencilState> quadDepthStencilState_;
    std::shared_ptr<VertexBuffer> quadVertexBuffer_;
};

} // namespace HalvoViewer::Engine::Render
