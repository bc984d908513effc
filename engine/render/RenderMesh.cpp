/*
 * Puts a scene mesh and its file textures on the GPU, then animates and draws the mesh each time
 * it is rendered. Setup uploads vertices, indices and animation data, loads the textures its
 * materials refer to, and makes sure the renderer owns one pass per material kind in use. Render
 * then runs blend shapes and skinning as compute steps that hand two scratch buffers back and
 * forth, and draws every sub-mesh from the last buffer written, or from the original vertices if
 * no step ran. Setup must come first, since Render draws nothing without the buffers it makes.
 * Counts, slots and ranges that come with the mesh are cut to what the buffers hold before the GPU
 * sees them.
 */
#include "engine/render/RenderMesh.h"

#include "engine/core/Property.h"
#include "engine/render/RenderLookup.h"
#include "engine/render/RenderPass.h"
#include "engine/render/Renderer.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/SceneTexture.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Render
{

// The third argument names the base type, so a lookup for the base also accepts the derived
// component.
HALVO_DEFINE_TYPE(TextureRenderComponent, "TextureRenderComponent", RenderComponent)
HALVO_DEFINE_TYPE(FileTextureRenderComponent, "FileTextureRenderComponent", TextureRenderComponent)
HALVO_DEFINE_TYPE(RenderMesh, "RenderMesh", RenderComponent)

namespace
{

// The highest slot a skin vertex may name: the palette image holds kMaxBones matrices, numbered
// from 0.
constexpr int32_t kMaxSkinSlot = Scene::Mesh::BonePalette::kMaxBones - 1;

// The pass class that draws a material, by the first of the three kinds it is; null for
// any other kind.
const Core::TypeRecord* PassRecordFor(const Scene::Material* material)
{
    if (material->IsA(Scene::SimpleMaterial::StaticType()))
        return SimpleRenderPass::StaticType();
    if (material->IsA(Scene::LambertMaterial::StaticType()))
        return LambertRenderPass::StaticType();
    if (material->IsA(Scene::PhongMaterial::StaticType()))
        return PhongRenderPass::StaticType();
    return nullptr;
}

// Anything that is not the simple or Lambert record yields a Phong pass, so callers must rule out
// null first, as SetupSubMesh does after PassRecordFor.
std::shared_ptr<RenderPass> MakePass(const Core::TypeRecord* record)
{
    if (record == SimpleRenderPass::StaticType())
        return std::make_shared<SimpleRenderPass>();
    if (record == LambertRenderPass::StaticType())
        return std::make_shared<LambertRenderPass>();
    return std::make_shared<PhongRenderPass>();
}

// Skin vertices as the kernel may read them: one per vertex, every slot within 0 to 63.
// Returns the mesh's own array when it already is so, else fills `copy`.
const Scene::Mesh::SkinVertex* SafeSkinVertices(const Scene::Mesh& mesh, uint32_t vertexCount,
                                                std::vector<Scene::Mesh::SkinVertex>& copy)
{
    const Scene::Mesh::SkinVertex* skin = mesh.GetSkinVertices();
    // A mesh without a skin array counts as having zero skin vertices, so the copy below takes
    // nothing from the null pointer.
    const uint32_t skinCount = skin != nullptr ? mesh.GetSkinVertexCount() : 0;
    const auto inRange = [](const Scene::Mesh::SkinVertex& vertex)
    {
        return std::all_of(std::begin(vertex.bones), std::end(vertex.bones),
                           [](int32_t slot) { return slot >= 0 && slot <= kMaxSkinSlot; });
    };
    // The size is compared first, so the scan runs only when the array has exactly one entry per
    // vertex. The returned pointer then belongs to the mesh and `copy` stays empty.
    if (skinCount == vertexCount && std::all_of(skin, skin + skinCount, inRange))
        return skin;
    // Vertices beyond the mesh's skin data get slot 0 with zero weights, so the buffer still has
    // an entry for each vertex. Surplus skin entries are dropped by the min below.
    copy.assign(vertexCount, Scene::Mesh::SkinVertex{{0, 0, 0, 0}, {0.0f, 0.0f, 0.0f, 0.0f}});
    std::copy_n(skin, std::min(skinCount, vertexCount), copy.begin());
    for (Scene::Mesh::SkinVertex& vertex : copy)
    {
        // Bad slots are pulled to the nearest valid one with the weights left alone: -1 becomes 0
        // and 70 becomes 63. Without this the kernel would index outside the bone matrices.
        for (int32_t& slot : vertex.bones)
            slot = std::clamp(slot, 0, kMaxSkinSlot);
    }
    // The pointer leads into the caller's vector, which therefore has to live until the buffer has
    // been created from it.
    return copy.data();
}

// The first target's deltas of a channel, one per vertex (zeros where the target has none).
const Scene::Mesh::BlendShapeDelta* SafeDeltas(const Scene::Mesh& mesh, uint32_t channel,
                                               uint32_t vertexCount,
                                               std::vector<Scene::Mesh::BlendShapeDelta>& copy)
{
    // Only target 0 of the channel is read; further targets of the same channel play no part.
    const Scene::Mesh::BlendShapeDelta* deltas = mesh.GetBlendShapeTargetDeltas(channel, 0);
    const uint32_t count = deltas != nullptr ? mesh.GetBlendShapeTargetDeltaCount(channel, 0) : 0;
    if (count == vertexCount)
        return deltas;
    // The delta buffer is created with vertexCount entries, so the source must be that long. With
    // 100 vertices and 80 deltas, the last 20 are zero and those vertices do not move; with 120
    // deltas, the last 20 are ignored.
    copy.assign(vertexCount, Scene::Mesh::BlendShapeDelta{glm::vec3(0.0f), glm::vec3(0.0f)});
    std::copy_n(deltas, std::min(count, vertexCount), copy.begin());
    return copy.data();
}

// Runs the bound kernel over `count` vertices from `first`, updating the constants' range
// before each dispatch.
template <typename Constants>
void DispatchChunked(ComputeContext& compute, ConstantBuffer* buffer, Constants& image, uint32_t first,
                     uint32_t count)
{
    // Callers bind the shader and the vertex buffers beforehand and call ClearState afterwards;
    // this loop touches only the constants in slot 0. The other members of `image`, such as the
    // weight or the bones, go up unchanged with every chunk.
    for (const ComputeRange& range : SplitComputeRange(first, count))
    {
        image.firstVertex = range.firstVertex;
        image.vertexCount = range.vertexCount;
        compute.UpdateConstantBuffer(buffer, sizeof(Constants), &image);
        compute.SetConstantBuffer(0, buffer);
        // The group count is rounded up, so the last group can have more threads than vertices
        // left; vertexCount in the constants tells the kernel where the range ends.
        compute.Dispatch(range.groups, 1, 1);
    }
}

// Fills the light slots of a pass from the renderer's list, slot i taking light i, and ignores
// lights past kMaxLights. SetLitDraw turns off the slots that stay unfilled.
template <typename Pass> void SetLights(Pass& pass, Renderer& renderer)
{
    const uint64_t count = renderer.GetLightCount();
    for (uint64_t i = 0; i < count && i < kMaxLights; ++i)
    {
        const RenderLightSettings* light = renderer.GetLight(i);
        const auto index = static_cast<uint32_t>(i);
        // The passes take the direction towards the light, the reverse of the way it shines: a
        // light shining along (0, -1, 0) is passed as (0, 1, 0).
        const glm::vec3 toLight = -light->direction;
        if (auto* directional = Core::Cast<Scene::PunctualDirectionalLightComponent>(light->light))
            pass.SetDirectionalLight(index, directional, toLight);
        else if (auto* point = Core::Cast<Scene::PunctualPointLightComponent>(light->light))
            pass.SetPointLight(index, point, light->position);
        else if (auto* spot = Core::Cast<Scene::PunctualSpotLightComponent>(light->light))
            pass.SetSpotLight(index, spot, light->position, toLight);
        else // the default light, or a kind without parameters of its own
            pass.SetDefaultLight(index, toLight, glm::vec3(1.0f));
    }
}

// One sub-mesh's transforms, each a renderer matrix times the same model matrix: into view space,
// into projected space, and into the space of the clip box.
struct DrawMatrices
{
    glm::mat4 modelView;
    glm::mat4 modelViewProjection;
    glm::mat4 clipModel;
};

// Sets what all three pass kinds need. Passes are shared by the meshes of a renderer, so each draw
// sets all of this again instead of relying on what an earlier draw left.
template <typename Pass>
void SetDrawBindings(Pass& pass, Renderer& renderer, const std::shared_ptr<VertexBuffer>& drawBuffer,
                     const std::shared_ptr<IndexBuffer>& indexBuffer, const DrawMatrices& matrices)
{
    pass.SetVertexBuffer(drawBuffer, Scene::Mesh::kVertexStride, 0);
    pass.SetIndexBuffer(indexBuffer, 0);
    pass.SetRenderTarget(renderer.GetRenderTarget());
    pass.SetDepthStencil(renderer.GetDepthStencil());
    // The viewport covers the whole target, read anew for each draw so that a resized target is
    // followed.
    pass.SetViewport(0.0f, 0.0f, static_cast<float>(renderer.GetTargetWidth()),
                     static_cast<float>(renderer.GetTargetHeight()));
    pass.SetModelViewMatrix(matrices.modelView);
    pass.SetClipModelMatrix(matrices.clipModel);
    pass.SetModelViewProjectionMatrix(matrices.modelViewProjection);
}

template <typename Pass, typename Material>
void SetLitDraw(Pass& pass, Renderer& renderer, const Material* material, const DrawMatrices& matrices)
{
    // The inverse transpose keeps normals perpendicular to the surface under uneven scaling. A
    // model-view scale of (2, 1, 1) gives a normal scale of (0.5, 1, 1), where the plain matrix
    // would tilt slanted normals. Translation drops out with the cut to 3x3.
    pass.SetNormalMatrix(glm::transpose(glm::inverse(glm::mat3(matrices.modelView))));
    pass.SetMaterial(material);
    SetLights(pass, renderer);
    pass.SetClip(renderer.GetClipFlag(), renderer.GetClipModeValue());
    // The pass may still hold lights from an earlier draw. With two lights and a pass that takes
    // four, slots 2 and 3 are switched off here.
    for (uint64_t i = renderer.GetLightCount(); i < pass.GetMaxLightCount(); ++i)
        pass.DisableLight(static_cast<uint32_t>(i));
}

// Setup has to succeed before the indexed draw is issued; if either fails, the result is false and
// the sub-mesh counts as not drawn.
template <typename Pass>
bool DrawWith(Pass& pass, Core::Context* context, uint32_t indexCount, uint32_t firstIndex)
{
    if (!pass.Setup(context) || !pass.DrawIndexed(context, indexCount, firstIndex))
        return false;
    // The pass stays with the renderer after this draw, so its target and depth buffer are taken
    // out again and the next draw sets its own.
    pass.SetRenderTarget(nullptr);
    pass.SetDepthStencil(nullptr);
    return true;
}

} // namespace

// Cuts a vertex range into consecutive pieces of at most kMaxDispatchVertices, which keeps each
// dispatch within a bounded number of groups. An empty range gives no pieces and so no dispatch.
std::vector<ComputeRange> SplitComputeRange(uint32_t first, uint32_t count)
{
    std::vector<ComputeRange> ranges;
    while (count != 0)
    {
        const uint32_t chunk = std::min(count, kMaxDispatchVertices);
        // Integer division rounded up, so a partly filled group still runs: with a group size of
        // 64, 130 vertices would need (130 + 63) / 64 = 3 groups.
        ranges.push_back({first, chunk, (chunk + kComputeGroupSize - 1) / kComputeGroupSize});
        first += chunk;
        count -= chunk;
    }
    return ranges;
}

// Call this after a step has written `destination`. Starting with buffers {A, B}, source V and
// destination A, the first call gives result A, source A, destination B; the second gives result
// B, source B, destination A. Source and destination thus differ at every step, and V, the mesh's
// original vertices, is never written.
void ComputeChain::Advance()
{
    result = buffers.first;
    std::swap(buffers.first, buffers.second);
    source = buffers.second;
    destination = buffers.first;
}

// ---- file textures ----

bool FileTextureRenderComponent::Setup(Core::Context* context, Renderer*, Scene::FileTexture* texture)
{
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    if (subsystem == nullptr || texture == nullptr)
        return false;
    // The old texture is let go before loading, so a failed load leaves the component with no
    // texture and not with a stale one.
    texture_.reset();
    texture_ = subsystem->CreateTextureFromFile(texture->GetPath());
    if (texture_ != nullptr)
        return true;
    spdlog::error("FileTextureRenderComponent::Setup(): Failed to setup file.[{}]",
                  Platform::ToNarrow(texture->GetPath()));
    return false;
}

// ---- meshes ----

RenderMesh::RenderMesh() : RenderComponent("")
{
    // Palette slots marked -1 are skipped when the bones are filled in, so every matrix needs a
    // usable starting value; the identity leaves a vertex where it is.
    std::fill(std::begin(skinningImage_.bones), std::end(skinningImage_.bones), glm::mat4(1.0f));
}

RenderMesh::~RenderMesh() = default;

// Makes the GPU objects in order: vertices, scratch buffers, skinning, blend shapes, indices, then
// textures and passes. A failure before the textures ends the set-up at once. The index buffer
// comes after all animation parts, so on a first set-up such a failure leaves it null and Render
// refuses to draw.
bool RenderMesh::Setup(Core::Context* context, Renderer* renderer, Scene::MeshComponent* component)
{
    Scene::Mesh* mesh = component != nullptr ? component->GetMesh() : nullptr;
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    if (mesh == nullptr || subsystem == nullptr)
        return false;
    mesh_ = mesh;
    const bool animated = mesh->HasSkin() || mesh->HasBlendShapes();
    const uint32_t stride = mesh->GetVertexStride();
    const uint32_t vertexCount = mesh->GetVertexCount();
    const auto fail = [](const char* text)
    {
        spdlog::error("RenderMesh::Setup(): {}", text);
        return false;
    };

    // An animated mesh's vertices are the first compute step's input, so they need compute read
    // access; a static mesh is only drawn from.
    vertexBuffer_ = subsystem->CreateVertexBuffer(
        stride, vertexCount, animated ? VertexBufferAccess::ComputeRead : VertexBufferAccess::VertexOnly,
        mesh->GetVertexData());
    if (vertexBuffer_ == nullptr)
        return fail("Failed to create VertexBuffer");
    vertexCount_ = vertexCount;

    if (animated)
    {
        // Two scratch buffers, because a step cannot read and write the same one. They start
        // without data: a step writes its output before anything reads it.
        for (auto& buffer : animationBuffers_)
            buffer = subsystem->CreateVertexBuffer(stride, vertexCount, VertexBufferAccess::ComputeReadWrite,
                                                   nullptr);
        if (animationBuffers_[0] == nullptr || animationBuffers_[1] == nullptr)
            return fail("Failed to create Animation VertexBuffer");
    }

    if (mesh->HasSkin())
    {
        // Declared outside the call because SafeSkinVertices may return a pointer into it.
        std::vector<Scene::Mesh::SkinVertex> copy;
        skinBuffer_ = subsystem->CreateVertexBuffer(sizeof(Scene::Mesh::SkinVertex), vertexCount,
                                                    VertexBufferAccess::ComputeReadWrite,
                                                    SafeSkinVertices(*mesh, vertexCount, copy));
        if (skinBuffer_ == nullptr)
            return fail("Failed to create SkinIntices VertexBuffer");
        skinningConstants_ = subsystem->CreateConstantBuffer(sizeof(SkinningConstants), nullptr);
        if (skinningConstants_ == nullptr)
            return fail("Failed to create Skinning CB");
        ShaderManager* shaders = FindShaderManager(context);
        if (shaders != nullptr)
            skinningShader_ = shaders->LoadComputeShader(context, {"Shaders/SkinningCS", "SkinningMain", {}});
        if (skinningShader_ == nullptr)
            return fail("Failed to found Skinning Shader");
    }

    if (mesh->HasBlendShapes())
    {
        // A repeated set-up must not append to the old list: RunBlendShapeCompute uses the channel
        // number as the index into it.
        blendShapeDeltas_.clear();
        for (uint32_t channel = 0; channel < mesh->GetBlendShapeChannelCount(); ++channel)
        {
            std::vector<Scene::Mesh::BlendShapeDelta> copy;
            auto buffer = subsystem->CreateVertexBuffer(sizeof(Scene::Mesh::BlendShapeDelta), vertexCount,
                                                        VertexBufferAccess::ComputeRead,
                                                        SafeDeltas(*mesh, channel, vertexCount, copy));
            if (buffer == nullptr)
                return fail("Failed to create BlendShape VertexBuffer");
            blendShapeDeltas_.push_back(std::move(buffer));
        }
        blendShapeConstants_ = subsystem->CreateConstantBuffer(sizeof(BlendShapeConstants), nullptr);
        if (blendShapeConstants_ == nullptr)
            return fail("Failed to create BlendShape CB");
        ShaderManager* shaders = FindShaderManager(context);
        if (shaders != nullptr)
            blendShapeShader_ =
                shaders->LoadComputeShader(context, {"Shaders/BlendShapeCS", "BlendShapeMain", {}});
        if (blendShapeShader_ == nullptr)
            return fail("Failed to found BlendShape Shader");
    }

    indexBuffer_ =
        subsystem->CreateIndexBuffer(IndexType::UInt32, mesh->GetIndexCount(), mesh->GetIndexData());
    if (indexBuffer_ == nullptr)
        return fail("Failed to create IndexBuffer");
    indexCount_ = mesh->GetIndexCount();

    // A texture that cannot be loaded fails the set-up but not the rest of it: the sub-meshes
    // still get their passes, so the mesh draws (with nothing at texture slot 0).
    bool texturesLoaded = true;
    for (uint32_t m = 0; m < mesh->GetMaterialCount(); ++m)
    {
        Scene::Material* material = mesh->GetMaterial(m);
        if (material == nullptr)
            continue;
        // Textures are found through the material's type record: each object property whose type
        // is a scene texture is read, so no material kind needs code of its own here.
        const Core::TypeRecord* record = material->GetType();
        for (uint64_t p = 0; p < record->GetPropertyCount(); ++p)
        {
            const Core::Property* property = record->GetPropertyAt(p);
            if (property == nullptr || !property->IsObjectProperty() ||
                property->GetObjectType() == nullptr ||
                !property->GetObjectType()->IsDerivedFrom(Scene::SceneTexture::StaticType()))
                continue;
            Core::Object* value = nullptr;
            if (!property->GetObject(material, Scene::SceneTexture::StaticType(), &value))
            {
                Core::Property::WarnWrongGetType();
                continue;
            }
            auto* file = Core::Cast<Scene::FileTexture>(value);
            // The attached component marks a texture as handled, so one shared by several
            // materials or meshes is loaded once. It is attached before its own set-up runs, so a
            // texture that failed to load is not tried again either.
            if (file == nullptr ||
                file->FindRenderComponent(FileTextureRenderComponent::StaticType()) != nullptr)
                continue;
            auto textureComponent = std::make_shared<FileTextureRenderComponent>();
            file->AddRenderComponent(textureComponent);
            if (!textureComponent->Setup(context, renderer, file))
            {
                spdlog::error("RenderMesh::Setup(): Failed to setup FileTexture");
                texturesLoaded = false;
            }
        }
    }

    for (uint32_t i = 0; i < mesh->GetSubMeshCount(); ++i)
    {
        // The indices here are always in range, so this fails only when there is no renderer to
        // hold the passes.
        if (!SetupSubMesh(context, renderer, mesh, static_cast<int32_t>(i)))
            return false;
    }
    return texturesLoaded;
}

// Makes sure the renderer has a pass for the sub-mesh's material. A missing material or an unknown
// kind is logged and still counts as success, because a false result would stop the loop in Setup
// before the later sub-meshes.
bool RenderMesh::SetupSubMesh(Core::Context*, Renderer* renderer, Scene::Mesh* mesh, int32_t index)
{
    if (renderer == nullptr || mesh == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= mesh->GetSubMeshCount())
        return false;
    const Scene::Mesh::SubMesh& subMesh = mesh->GetSubMesh(static_cast<uint32_t>(index));
    const Scene::Material* material = subMesh.materialIndex >= 0
                                          ? mesh->GetMaterial(static_cast<uint32_t>(subMesh.materialIndex))
                                          : nullptr;
    if (material == nullptr)
    {
        // Such a sub-mesh is passed over when drawing; the others still need their passes.
        spdlog::warn("RenderMesh::SetupSubMesh(): Material is nullptr.");
        return true;
    }
    const Core::TypeRecord* passRecord = PassRecordFor(material);
    if (passRecord == nullptr)
    {
        spdlog::warn("RenderMesh::SetupSubMesh(): Unknown material type. [{}]",
                     material->GetType()->GetName());
        return true;
    }
    // One pass per class serves every sub-mesh and mesh of this renderer, so a pass that already
    // exists is reused.
    if (renderer->FindRenderPass(passRecord) == nullptr)
        renderer->AddRenderPass(MakePass(passRecord));
    return true;
}

// Animates the vertices if the mesh calls for it, then draws the sub-meshes. The result is false
// if there is nothing to draw from or if at least one sub-mesh failed.
bool RenderMesh::Render(Core::Context* context, Renderer* renderer, Scene::MeshComponent* component)
{
    Scene::Mesh* mesh = component != nullptr ? component->GetMesh() : nullptr;
    // A mesh whose set-up made no geometry has nothing to draw.
    if (mesh == nullptr || renderer == nullptr || vertexBuffer_ == nullptr || indexBuffer_ == nullptr)
        return false;
    std::shared_ptr<VertexBuffer> drawBuffer = vertexBuffer_;
    if ((mesh->HasSkin() || mesh->HasBlendShapes()) && animationBuffers_[0] != nullptr &&
        animationBuffers_[1] != nullptr)
    {
        // The chain begins by reading the original vertices and writing the first scratch buffer.
        // It is built anew for each render, so animation always starts from the unmoved mesh and
        // does not pile up from frame to frame.
        ComputeChain chain;
        chain.buffers = {animationBuffers_[0], animationBuffers_[1]};
        chain.source = vertexBuffer_;
        chain.destination = animationBuffers_[0];
        // Blend shapes go first because they work on the mesh in its own space, while skinning
        // moves the vertices to world space.
        if (mesh->HasBlendShapes())
            RunBlendShapeCompute(context, renderer, component, chain);
        if (mesh->HasSkin())
            RunSkinningCompute(context, renderer, mesh, chain);
        // A null result means no step wrote anything, for instance when all weights are zero; the
        // original vertices are then drawn.
        if (chain.result != nullptr)
            drawBuffer = chain.result;
    }

    // Every sub-mesh is tried: one that cannot draw does not hide the others.
    bool drawn = true;
    for (uint32_t i = 0; i < mesh->GetSubMeshCount(); ++i)
    {
        if (!RenderSubMesh(context, renderer, component->GetOwner(), mesh, drawBuffer,
                           static_cast<int32_t>(i)))
            drawn = false;
    }
    return drawn;
}

// Runs one compute step over the whole mesh for each channel with a positive weight, each reading
// what the one before it wrote. Missing GPU objects skip the step and still return true, so the
// mesh is drawn without it.
bool RenderMesh::RunBlendShapeCompute(Core::Context* context, Renderer*, Scene::MeshComponent* component,
                                      ComputeChain& chain)
{
    ComputeContext* compute = FindComputeContext(context);
    Scene::Mesh* mesh = component->GetMesh();
    if (compute == nullptr || mesh == nullptr || blendShapeShader_ == nullptr ||
        blendShapeConstants_ == nullptr)
        return true;
    // The mesh's channel count is read again here, so it is held to the number of delta buffers
    // that Setup made.
    const auto channels = std::min<uint64_t>(mesh->GetBlendShapeChannelCount(), blendShapeDeltas_.size());
    for (uint32_t channel = 0; channel < channels; ++channel)
    {
        const float weight = component->GetBlendShapeWeight(channel);
        // Written as a negated comparison so that NaN is skipped along with zero and negative
        // weights.
        if (!(weight > 0.0f) || blendShapeDeltas_[channel] == nullptr)
            continue;
        compute->SetComputeShader(blendShapeShader_.get());
        compute->SetShaderResouce(0, chain.source.get());
        compute->SetShaderResouce(1, blendShapeDeltas_[channel].get());
        compute->SetUnorderedAccessBuffer(2, chain.destination.get());
        blendShapeImage_.weight = weight;
        DispatchChunked(*compute, blendShapeConstants_.get(), blendShapeImage_, 0, vertexCount_);
        // Releases the buffer just written before the next step binds it as its source; advancing
        // the chain is what swaps the roles.
        compute->ClearState();
        chain.Advance();
    }
    return true;
}

// Skins the mesh palette by palette. Each palette covers its own vertex range, and all of them
// read the same source and write the same destination, so the chain moves on once at the end and
// not after each palette.
bool RenderMesh::RunSkinningCompute(Core::Context* context, Renderer*, Scene::Mesh* mesh, ComputeChain& chain)
{
    ComputeContext* compute = FindComputeContext(context);
    if (compute == nullptr || mesh == nullptr || skinningShader_ == nullptr ||
        skinningConstants_ == nullptr || skinBuffer_ == nullptr)
        return true;
    const Scene::Mesh::Bone* bones = mesh->GetBones();
    const uint32_t boneCount = mesh->GetBoneCount();
    bool written = false;
    for (uint32_t p = 0; p < mesh->GetBonePaletteCount(); ++p)
    {
        const Scene::Mesh::BonePalette* palette = mesh->GetBonePalette(p);
        // Ranges come from the file: a negative or empty one is nothing, and none reaches past
        // the buffers.
        if (palette == nullptr || palette->first < 0 || palette->count <= 0 ||
            static_cast<uint32_t>(palette->first) >= vertexCount_)
            continue;
        const auto first = static_cast<uint32_t>(palette->first);
        // The subtraction cannot wrap, as `first` was just checked to be below vertexCount_, and
        // it avoids a sum that could overflow. With 100 vertices, a palette of 20 starting at 90
        // is cut to 10.
        const uint32_t count = std::min(static_cast<uint32_t>(palette->count), vertexCount_ - first);
        for (int slot = 0; slot < Scene::Mesh::BonePalette::kMaxBones; ++slot)
        {
            const int32_t bone = palette->bones[slot];
            // An unused slot keeps the matrix it had, either the identity from the constructor or
            // one from an earlier palette.
            if (bone == -1)
                continue;
            // A bone index past the mesh's bones, or a bone without a node, leaves its vertices unmoved.
            if (bone < 0 || static_cast<uint32_t>(bone) >= boneCount || bones[bone].node == nullptr)
                skinningImage_.bones[slot] = glm::mat4(1.0f);
            else
                skinningImage_.bones[slot] = bones[bone].node->GetWorldMatrix() * bones[bone].bindMatrix;
        }
        compute->SetComputeShader(skinningShader_.get());
        compute->SetShaderResouce(0, chain.source.get());
        compute->SetShaderResouce(1, skinBuffer_.get());
        compute->SetUnorderedAccessBuffer(2, chain.destination.get());
        DispatchChunked(*compute, skinningConstants_.get(), skinningImage_, first, count);
        compute->ClearState();
        written = true;
    }
    // Without a single palette run the destination holds nothing of this render: draw what
    // the chain had before.
    if (written)
        chain.Advance();
    return true;
}

// Draws one sub-mesh with the pass of its material kind. Cases with nothing to draw, such as no
// material, an unknown kind or an empty index range, return true; false means that the pass is
// missing or that its set-up or draw failed.
bool RenderMesh::RenderSubMesh(Core::Context* context, Renderer* renderer, Scene::SceneObject* owner,
                               Scene::Mesh* mesh, const std::shared_ptr<VertexBuffer>& drawBuffer,
                               int32_t index)
{
    if (mesh == nullptr || index < 0 || static_cast<uint32_t>(index) >= mesh->GetSubMeshCount())
        return true;
    const Scene::Mesh::SubMesh& subMesh = mesh->GetSubMesh(static_cast<uint32_t>(index));
    const Scene::Material* material = subMesh.materialIndex >= 0
                                          ? mesh->GetMaterial(static_cast<uint32_t>(subMesh.materialIndex))
                                          : nullptr;
    const Core::TypeRecord* passRecord = material != nullptr ? PassRecordFor(material) : nullptr;
    if (passRecord == nullptr)
        return true;
    // The same lookup as in SetupSubMesh, so the pass is normally there; it can be missing if the
    // material's kind has changed since then.
    RenderPass* pass = renderer->FindRenderPass(passRecord);
    if (pass == nullptr)
        return false;
    // An index range from the file is drawn only as far as the index buffer reaches.
    if (subMesh.firstIndex < 0 || subMesh.indexCount <= 0 ||
        static_cast<uint32_t>(subMesh.firstIndex) >= indexCount_)
        return true;
    const auto firstIndex = static_cast<uint32_t>(subMesh.firstIndex);
    // Cut the same way as a palette range: with 300 indices, a sub-mesh of 60 starting at 270
    // draws 30.
    const uint32_t indexCount = std::min(static_cast<uint32_t>(subMesh.indexCount), indexCount_ - firstIndex);

    glm::mat4 model(1.0f);
    // The geometry matrix is applied first, then the owner's world matrix. A skinned mesh keeps
    // the identity because its bones have already placed it; multiplying by the owner here would
    // move it twice.
    if (!mesh->HasSkin())
        model = (owner != nullptr ? owner->GetWorldMatrix() : glm::mat4(1.0f)) * mesh->GetGeometryMatrix();
    const DrawMatrices matrices{renderer->GetViewMatrix() * model,
                                renderer->GetViewProjectionMatrix() * model,
                                renderer->GetClipBoxMatrix() * model};

    if (auto* simple = Core::Cast<SimpleRenderPass>(pass))
    {
        SetDrawBindings(*simple, *renderer, drawBuffer, indexBuffer_, matrices);
        // The cast holds because PassRecordFor chose this pass from the material's kind; a change
        // to that mapping must be matched in the casts here and below.
        simple->SetColor(static_cast<const Scene::SimpleMaterial*>(material)->GetColor());
        simple->SetClip(renderer->GetClipFlag(), renderer->GetClipModeValue());
        return DrawWith(*simple, context, indexCount, firstIndex);
    }
    if (auto* lambert = Core::Cast<LambertRenderPass>(pass))
    {
        SetDrawBindings(*lambert, *renderer, drawBuffer, indexBuffer_, matrices);
        SetLitDraw(*lambert, *renderer, static_cast<const Scene::LambertMaterial*>(material), matrices);
        return DrawWith(*lambert, context, indexCount, firstIndex);
    }
    auto* phong = Core::Cast<PhongRenderPass>(pass);
    if (phong == nullptr)
        return false;
    SetDrawBindings(*phong, *renderer, drawBuffer, indexBuffer_, matrices);
    SetLitDraw(*phong, *renderer, static_cast<const Scene::PhongMaterial*>(material), matrices);
    return DrawWith(*phong, context, indexCount, firstIndex);
}

} // namespace HalvoViewer::Engine::Render
