/*
 * Draws a scene in two walks over the mesh components of a RenderSettings: the first attaches a
 * RenderMesh to meshes that lack one, the second draws. The camera matrices and view-space lights
 * are copied into the renderer beforehand, because passes and GPU meshes read them back through
 * its getters during the draw. Quads for post effects take a separate path, in which
 * SetupQuadRender must have succeeded before RenderQuad is used. The target pointers are borrowed
 * and are set by the caller before either path runs.
 */
#include "engine/render/Renderer.h"

#include "engine/render/PostRender.h"
#include "engine/render/RenderLookup.h"
#include "engine/render/RenderMesh.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SceneObject.h"

#include <glm/mat3x3.hpp>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Render
{

namespace
{

// The GPU side hangs on the mesh itself, so components that share a mesh also share its
// RenderMesh. Callers take null to mean that none is attached yet, and must pass a mesh that is
// not null.
RenderMesh* FindRenderMesh(Scene::Mesh* mesh)
{
    return Core::Cast<RenderMesh>(mesh->FindRenderComponent(RenderMesh::StaticType()));
}

} // namespace

Renderer::Renderer() = default;

Renderer::~Renderer() = default;

// Holds the caller's settings pointer only for the length of the call. Null settings give false
// before anything is touched; otherwise the result is true only when both set-up and drawing went
// through without a failure.
bool Renderer::Render(Core::Context* context, RenderSettings* settings)
{
    if (settings == nullptr)
        return false;
    settings_ = settings;
    const RenderCameraSettings* camera = settings->GetCameraSettings();
    view_ = camera->view;
    projection_ = camera->projection;
    // glm multiplies column vectors from the right, so a point passes through the view first and
    // the projection second.
    viewProjection_ = projection_ * view_;

    const uint64_t lightCount = settings->GetLightCount();
    // Every slot gets a zero position and direction first. A null record then leaves such a slot
    // behind, and the other lights keep the same index here as in the settings.
    lights_.assign(lightCount, RenderLightSettings{nullptr, glm::vec3(0.0f), glm::vec3(0.0f)});
    for (uint64_t i = 0; i < lightCount; ++i)
    {
        const RenderLightSettings* light = settings->GetLightSettings(i);
        if (light == nullptr)
            continue;
        lights_[i] = *light;
        // The default light keeps its values: a light at the eye shining along the view.
        if (light->light != nullptr)
        {
            // The w of 1 lets the view's translation act on the position, while the 3x3 part used
            // for the direction leaves it out. With a view that only moves by (0, 0, -5), a light
            // at (0, 0, 2) lands at (0, 0, -3) and a direction of (0, 0, -1) stays as it is.
            lights_[i].position = glm::vec3(view_ * glm::vec4(light->position, 1.0f));
            lights_[i].direction = glm::mat3(view_) * light->direction;
        }
    }

    // A mesh that fails stays out of the way of the others: the walk draws everything else
    // and the result reports the failure.
    const bool setUp = SetupMeshes(context, settings);
    if (!setUp)
        spdlog::error("Failed: Renderer::SetupMeshes()");
    const bool rendered = RenderAll(context, settings);

    settings_ = nullptr;
    // Runs after failed meshes too, so the end of the frame is the same whether or not something
    // went wrong.
    if (RenderContext* renderContext = FindRenderContext(context))
        renderContext->ClearState();
    return setUp && rendered;
}

// Does work only for meshes without a RenderMesh, so later frames pass quickly over those already
// handled. When two components share a mesh, the first one in the list is the one given to Setup.
// False is returned only by the call in which a Setup failed; after that the mesh counts as
// attached and further trouble shows in RenderAll.
bool Renderer::SetupMeshes(Core::Context* context, RenderSettings* settings)
{
    bool result = true;
    for (uint64_t i = 0; i < settings->GetMeshComponentCount(); ++i)
    {
        Scene::MeshComponent* component = settings->GetMeshComponent(i);
        Scene::Mesh* mesh = component != nullptr ? component->GetMesh() : nullptr;
        if (mesh == nullptr || FindRenderMesh(mesh) != nullptr)
            continue;
        const Scene::SceneObject* owner = component->GetOwner();
        spdlog::info("Setup RenderMesh obj[{}] mesh[{}]", owner != nullptr ? owner->GetName() : std::string(),
                     mesh->GetName());
        auto renderMesh = std::make_shared<RenderMesh>();
        mesh->AddRenderComponent(renderMesh);
        // Attached before set-up, so a failed one is not tried (and reported) again.
        if (!renderMesh->Setup(context, this, component))
        {
            spdlog::error("Failed: RenderMesh::Setup()");
            result = false;
        }
    }
    return result;
}

// Draws once per component, so a mesh used by two components is drawn twice, each time with its
// own component. A component without a mesh is passed over and is no failure, but a mesh without a
// RenderMesh is one, since SetupMeshes should have run first.
bool Renderer::RenderAll(Core::Context* context, RenderSettings* settings)
{
    bool result = true;
    for (uint64_t i = 0; i < settings->GetMeshComponentCount(); ++i)
    {
        Scene::MeshComponent* component = settings->GetMeshComponent(i);
        Scene::Mesh* mesh = component != nullptr ? component->GetMesh() : nullptr;
        if (mesh == nullptr)
            continue;
        RenderMesh* renderMesh = FindRenderMesh(mesh);
        if (renderMesh == nullptr)
        {
            spdlog::error("Renderer::RenderAll(): RenderMesh is nullptr.");
            result = false;
            continue;
        }
        if (renderMesh->Render(context, this, component))
        {
            // A success arms the report again: a mesh that fails in frames 1 and 2, draws in frame
            // 3 and fails in frame 4 is logged in frames 1 and 4.
            renderMesh->SetReportedRenderFailure(false);
            continue;
        }
        // Reported once while the mesh keeps failing, not every frame.
        if (!renderMesh->HasReportedRenderFailure())
            spdlog::error("Renderer::RenderAll(): Failed to RenderMesh::Render().");
        renderMesh->SetReportedRenderFailure(true);
        result = false;
    }
    return result;
}

void Renderer::AddRenderPass(std::shared_ptr<RenderPass> pass)
{
    renderPasses_.push_back(std::move(pass));
}

// Compares record pointers, so a pass of a derived type is not found through the record of its
// base. Null entries are skipped, and the returned pointer is borrowed from the list.
RenderPass* Renderer::FindRenderPass(const Core::TypeRecord* record) const
{
    for (const auto& pass : renderPasses_)
    {
        if (pass != nullptr && pass->GetType() == record)
            return pass.get();
    }
    return nullptr;
}

// An index past the end gives null. The pointer is good only until the next Render, which refills
// the list.
const RenderLightSettings* Renderer::GetLight(uint64_t index) const
{
    return index < lights_.size() ? &lights_[index] : nullptr;
}

float Renderer::GetClipModeValue() const
{
    // For modes 1, 2 and 3 the value is the mode minus one: 0, 1 and 2. The initial mode is 1, so
    // a renderer left alone gives 0.
    switch (clipMode_)
    {
    case 1:
        return 0.0f;
    case 3:
        return 2.0f;
    default:
        return 1.0f;
    }
}

// Gives 0 when no target is set or the target has no texture, so callers need no null check of
// their own.
uint32_t Renderer::GetTargetWidth() const
{
    const Texture* texture = renderTarget_ != nullptr ? renderTarget_->GetTexture() : nullptr;
    return texture != nullptr ? texture->GetWidth() : 0;
}

uint32_t Renderer::GetTargetHeight() const
{
    const Texture* texture = renderTarget_ != nullptr ? renderTarget_->GetTexture() : nullptr;
    return texture != nullptr ? texture->GetHeight() : 0;
}

// Only forgets the borrowed pointers; the targets themselves are not released here.
void Renderer::ClearTargets()
{
    renderTarget_ = nullptr;
    depthStencil_ = nullptr;
}

// Builds the states and the buffer in locals and moves them into the members at the very end, so a
// failed creation leaves those members unchanged. Call it once per renderer, because each call
// appends the two post renders again.
bool Renderer::SetupQuadRender(Core::Context* context)
{
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    if (subsystem == nullptr)
        return false;
    AddPostRender<PostCopyRender>();
    AddPostRender<PostHomographyRender>();
    for (const auto& postRender : postRenders_)
    {
        if (!postRender->InitializeShader(context))
        {
            spdlog::error("Renderer::SetupQuadRender(): Failed to InitializeShader");
            return false;
        }
    }

    const BlendDesc blend = MakeAlphaBlendDesc(false);
    auto blendState = subsystem->CreateBlendState(&blend);
    if (blendState == nullptr)
    {
        spdlog::error("Renderer::SetupQuadRender(): Failed to create BlendState.");
        return false;
    }
    // Solid fill without culling, so a quad shows whichever way its corners wind.
    auto rasterizerState = subsystem->CreateRasterizerState(RasterizerDesc{1, 0, 1});
    if (rasterizerState == nullptr)
    {
        spdlog::error("Renderer::SetupQuadRender(): Failed to create RasterizerState.");
        return false;
    }
    auto depthStencilState = subsystem->CreateDepthStencilState(DepthStencilDesc{1, ComparisonFunc::Less});
    if (depthStencilState == nullptr)
    {
        spdlog::error("Renderer::SetupQuadRender(): Failed to create DepthStencilState.");
        return false;
    }
    // Room for four corners of 16 bytes, left unfilled because RenderQuad writes the corners
    // before each draw.
    auto vertexBuffer = subsystem->CreateVertexBuffer(sizeof(QuadVertex), 4, nullptr);
    if (vertexBuffer == nullptr)
    {
        spdlog::error("Failed: Renderer::SetupQuadRender() [CreateBuffer]");
        return false;
    }
    quadBlendState_ = std::move(blendState);
    quadRasterizerState_ = std::move(rasterizerState);
    quadDepthStencilState_ = std::move(depthStencilState);
    quadVertexBuffer_ = std::move(vertexBuffer);
    return true;
}

PostRender* Renderer::FindPostRender(const Core::TypeRecord* record) const
{
    for (const auto& postRender : postRenders_)
    {
        if (postRender != nullptr && postRender->GetType() == record)
            return postRender.get();
    }
    return nullptr;
}

// Uploads the corners, binds the shared quad state and the current targets, lets the post render
// add its own set-up and then draws. It relies on the members filled by SetupQuadRender, and the
// vertices must point to four whole QuadVertex records.
void Renderer::RenderQuad(Core::Context* context, PostRender* postRender, const void* vertices)
{
    RenderContext* renderContext = FindRenderContext(context);
    if (postRender == nullptr || renderContext == nullptr)
        return;
    renderContext->UpdateVertexBuffer(quadVertexBuffer_.get(), 4 * sizeof(QuadVertex), vertices);
    renderContext->SetVertexBuffer(0, quadVertexBuffer_.get(), sizeof(QuadVertex), 0);
    // As a strip, four corners make two triangles, one from corners 0, 1, 2 and one from corners
    // 1, 2, 3, so no index buffer is needed.
    renderContext->SetPrimitiveTopology(PrimitiveTopology::TriangleStrip);
    renderContext->SetBlendState(quadBlendState_.get());
    renderContext->SetRasterizerState(quadRasterizerState_.get());
    // Covers the whole colour target with the full depth range. The size is read at each call, so
    // a change of target is followed without further set-up.
    const Viewport viewport{
        0.0f, 0.0f, static_cast<float>(GetTargetWidth()), static_cast<float>(GetTargetHeight()), 0.0f, 1.0f};
    renderContext->SetViewports(1, &viewport);
    renderContext->SetRenderTarget(renderTarget_, depthStencil_);
    // Comes after the shared state, so whatever the post render binds here takes the place of what
    // was bound above.
    if (!postRender->Setup(context))
    {
        spdlog::error("Renderer::RenderQuad(): Failed to PostRender::Setup()");
        return;
    }
    renderContext->Draw(4);
    renderContext->ClearState();
}

} // namespace HalvoViewer::Engine::Render
