/*
 * Stores mesh geometry with optional skin and blend-shape data, and attaches a mesh to the scene
 * through a component. SetVertexFormat comes first when building, because CreateSkin and
 * AddBlendShapeChannel size their per-vertex arrays from its vertex count. CreateSkin must precede
 * AddBone and AddBonePalette, and CreateBlendShapes must precede AddBlendShapeChannel, or those
 * calls return false. MeshComponent::SetMesh comes last, since it sizes the weights from the
 * channels present at that moment.
 */
#include "engine/scene/Mesh.h"

#include "engine/core/Property.h"
#include "engine/scene/Material.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <new>
#include <spdlog/spdlog.h>
#include <stdexcept>

namespace HalvoViewer::Engine::Scene
{

namespace
{

// Resizes without letting an allocation failure escape: huge counts from a file are refused.
template <typename Array> bool TryResize(Array& array, size_t count)
{
    // bad_alloc means that the memory was refused; length_error means that the count exceeds what
    // the container can ever hold. Other exceptions still pass through.
    try
    {
        array.resize(count);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    catch (const std::length_error&)
    {
        return false;
    }
}

// Resizes; the elements added are zeroed unless the caller writes them all itself.
template <typename Array> bool TryResize(Array& array, size_t count, Mesh::NewData newData)
{
    // Read before the resize, since it marks where the added elements begin.
    const size_t old = array.size();
    if (!TryResize(array, count))
        return false;
    // Only the tail is filled, so existing data survives: growing from 32 to 128 bytes zeroes
    // bytes 32 to 127. When shrinking, the start iterator would lie past the end, so the fill is
    // skipped.
    if (newData == Mesh::NewData::Zeroed && count > old)
        std::fill(array.begin() + static_cast<ptrdiff_t>(old), array.end(), typename Array::value_type(0));
    return true;
}

} // namespace

HALVO_DEFINE_TYPE(Mesh, "Mesh", Core::Object)

Mesh::BonePalette::BonePalette() : first(0), count(0)
{
    // -1 can't be mistaken for an index, whereas 0 could.
    std::fill(std::begin(bones), std::end(bones), -1);
}

Mesh::Mesh(std::string_view name) : RenderObject(name) {}

Mesh::~Mesh() = default;

bool Mesh::SetVertexFormat(int32_t format, uint32_t vertexCount, NewData newData)
{
    // Any other format is refused before the mesh is touched.
    if (format != 1)
        return false;
    // The cast widens before the multiplication: 200,000,000 vertices need 6,400,000,000 bytes,
    // which would wrap in 32 bits.
    if (!TryResize(vertexData_, static_cast<size_t>(vertexCount) * kVertexStride, newData))
        return false;
    // GetVertexCount reports 0 until this is 1, so it is set only once the vertex array has its
    // size.
    vertexFormat_ = 1;
    // Per-vertex skin and blend-shape data always cover every vertex that is drawn.
    bool fits = skin_ == nullptr || TryResize(skin_->vertices, vertexCount);
    // After one failure the && skips the remaining targets. False then comes back although the
    // vertex array already has its new size, so the caller must treat the mesh as incomplete.
    if (blendShapes_ != nullptr)
    {
        for (BlendShapeChannel& channel : *blendShapes_)
        {
            for (BlendShapeTarget& target : channel.targets)
                fits = fits && TryResize(target.deltas, vertexCount);
        }
    }
    return fits;
}

uint32_t Mesh::GetVertexCount() const
{
    // Derived from the byte size, so there is no second count to keep in step: 128 bytes / 32 = 4
    // vertices.
    return vertexFormat_ == 1 ? static_cast<uint32_t>(vertexData_.size() / kVertexStride) : 0;
}

bool Mesh::ResizeIndices(uint32_t count, NewData newData)
{
    return TryResize(indices_, count, newData);
}

void Mesh::AddMaterial(std::shared_ptr<Material> material)
{
    materials_.push_back(std::move(material));
}

Material* Mesh::GetMaterial(uint32_t index) const
{
    // Null also comes back for a slot that was filled with a null material, so callers test the
    // result either way.
    return index < materials_.size() ? materials_[index].get() : nullptr;
}

bool Mesh::CreateSkin()
{
    const uint32_t vertexCount = GetVertexCount();
    if (vertexCount == 0)
    {
        spdlog::error("Mesh::CreateSkin(): Vertex Data is empty");
        return false;
    }
    // Built in a local and installed last, so a failed allocation leaves an earlier skin in place.
    // On success that earlier skin goes, together with its bones and palettes.
    auto skin = std::make_unique<Skin>();
    if (!TryResize(skin->vertices, vertexCount))
        return false;
    skin_ = std::move(skin);
    return true;
}

bool Mesh::AddBone(const Bone& bone)
{
    if (skin_ == nullptr)
        return false;
    // The bone is copied but its node is a plain pointer, which does not keep the scene object
    // alive.
    skin_->bones.push_back(bone);
    return true;
}

bool Mesh::AddBonePalette(const BonePalette& palette)
{
    if (skin_ == nullptr)
        return false;
    skin_->palettes.push_back(palette);
    return true;
}

Mesh::SkinVertex* Mesh::GetSkinVertices()
{
    // The pointer holds until SetVertexFormat or CreateSkin replaces or moves the array.
    return skin_ != nullptr ? skin_->vertices.data() : nullptr;
}

const Mesh::SkinVertex* Mesh::GetSkinVertices() const
{
    return skin_ != nullptr ? skin_->vertices.data() : nullptr;
}

uint32_t Mesh::GetSkinVertexCount() const
{
    return skin_ != nullptr ? static_cast<uint32_t>(skin_->vertices.size()) : 0;
}

const Mesh::Bone* Mesh::GetBones() const
{
    return skin_ != nullptr ? skin_->bones.data() : nullptr;
}

uint32_t Mesh::GetBoneCount() const
{
    return skin_ != nullptr ? static_cast<uint32_t>(skin_->bones.size()) : 0;
}

uint32_t Mesh::GetBonePaletteCount() const
{
    return skin_ != nullptr ? static_cast<uint32_t>(skin_->palettes.size()) : 0;
}

const Mesh::BonePalette* Mesh::GetBonePalette(uint32_t index) const
{
    return skin_ != nullptr && index < skin_->palettes.size() ? &skin_->palettes[index] : nullptr;
}

bool Mesh::CreateBlendShapes()
{
    // Calling this again drops all channels added so far.
    blendShapes_ = std::make_unique<std::vector<BlendShapeChannel>>();
    return true;
}

bool Mesh::AddBlendShapeChannel(std::string_view name, uint32_t targetCount)
{
    if (blendShapes_ == nullptr)
        return false;
    // Filled as a local and appended last, so running out of memory at a later target leaves no
    // half-built channel in the list.
    BlendShapeChannel channel;
    channel.name = name;
    if (!TryResize(channel.targets, targetCount))
        return false;
    // One delta per vertex for each target: 3 targets on 1000 vertices take 3 * 1000 * 24 = 72,000
    // bytes. Without a vertex format the count is 0, and SetVertexFormat grows the arrays later.
    for (BlendShapeTarget& target : channel.targets)
    {
        if (!TryResize(target.deltas, GetVertexCount()))
            return false;
    }
    blendShapes_->push_back(std::move(channel));
    return true;
}

const Mesh::BlendShapeTarget* Mesh::FindTarget(uint32_t channel, uint32_t target) const
{
    // Both indices are checked in this method, so the delta pointer and the delta count follow the
    // same bounds rule.
    if (blendShapes_ == nullptr || channel >= blendShapes_->size())
        return nullptr;
    const auto& targets = (*blendShapes_)[channel].targets;
    return target < targets.size() ? &targets[target] : nullptr;
}

Mesh::BlendShapeDelta* Mesh::GetBlendShapeTargetDeltas(uint32_t channel, uint32_t target)
{
    // std::as_const selects the const overload; without it this method would call itself
    // endlessly.
    return const_cast<BlendShapeDelta*>(std::as_const(*this).GetBlendShapeTargetDeltas(channel, target));
}

const Mesh::BlendShapeDelta* Mesh::GetBlendShapeTargetDeltas(uint32_t channel, uint32_t target) const
{
    const BlendShapeTarget* found = FindTarget(channel, target);
    return found != nullptr ? found->deltas.data() : nullptr;
}

uint32_t Mesh::GetBlendShapeTargetDeltaCount(uint32_t channel, uint32_t target) const
{
    const BlendShapeTarget* found = FindTarget(channel, target);
    return found != nullptr ? static_cast<uint32_t>(found->deltas.size()) : 0;
}

uint32_t Mesh::GetBlendShapeChannelCount() const
{
    return blendShapes_ != nullptr ? static_cast<uint32_t>(blendShapes_->size()) : 0;
}

const char* Mesh::GetBlendShapeChannelName(uint32_t index) const
{
    // Points into the channel's own string, so adding another channel can invalidate it.
    return blendShapes_ != nullptr && index < blendShapes_->size() ? (*blendShapes_)[index].name.c_str()
                                                                   : nullptr;
}

uint32_t Mesh::GetBlendShapeTargetCount(uint32_t channel) const
{
    return blendShapes_ != nullptr && channel < blendShapes_->size()
               ? static_cast<uint32_t>((*blendShapes_)[channel].targets.size())
               : 0;
}

int64_t Mesh::FindBlendShapeChannel(std::string_view name) const
{
    if (blendShapes_ == nullptr)
        return -1;
    // When two channels share a name, the earlier one wins.
    for (size_t i = 0; i < blendShapes_->size(); ++i)
    {
        if ((*blendShapes_)[i].name == name)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// Accessors of the reflected weight array.
struct MeshComponentWeights
{
    static uint64_t Count(MeshComponent* c) { return c->weights_.size(); }
    // The index is not checked here or in Write: the caller keeps it below Count.
    static const float* Read(MeshComponent* c, uint64_t i) { return &c->weights_[i]; }
    static float* Write(MeshComponent* c, uint64_t i) { return &c->weights_[i]; }
    static int64_t IndexByName(MeshComponent* c, std::string_view name)
    {
        // Weight i belongs to channel i, so the channel index serves directly as the weight index.
        return c->mesh_ != nullptr ? c->mesh_->FindBlendShapeChannel(name) : -1;
    }
};

const Core::TypeRecord* MeshComponent::StaticType()
{
    using W = MeshComponentWeights;
    // Built on the first call and in this order, because the array takes the address of weights
    // and the record takes the array. Static storage keeps the returned pointer valid after the
    // call.
    static const Core::ArrayPropertyT<MeshComponent, float> weights("BlendShapeChannelWeights", &W::Count,
                                                                    &W::Read, &W::Write, &W::IndexByName);
    static const Core::Property* const properties[] = {&weights};
    static const Core::TypeRecord record("MeshComponent", SceneComponent::StaticType(), properties,
                                         std::size(properties));
    return &record;
}

void MeshComponent::SetMesh(std::shared_ptr<Mesh> mesh)
{
    // The mesh is stored first because the channel count is read from it. Setting even the same
    // mesh again resets every weight to 0.
    mesh_ = std::move(mesh);
    weights_.assign(mesh_ != nullptr ? mesh_->GetBlendShapeChannelCount() : 0, 0.0f);
}

float MeshComponent::GetBlendShapeWeight(uint64_t channel) const
{
    return mesh_ != nullptr && channel < weights_.size() ? weights_[channel] : 0.0f;
}

SceneObject* CreatePlaneMesh(Scene* scene, std::shared_ptr<Material> material, float width, float height,
                             std::string_view name, SceneObject* parent)
{
    if (scene == nullptr || material == nullptr)
    {
        spdlog::error("CreatePlaneMesh(): scene or material is nullptr.");
        return nullptr;
    }
    // Written so that NaN is refused too.
    if (!(width > 0.0f) || !(height > 0.0f))
    {
        spdlog::error("CreatePlaneMesh(): Wrong size[{}, {}].", width, height);
        return nullptr;
    }

    std::shared_ptr<Mesh> mesh = scene->CreateMesh();
    // Both arrays are written through their pointers below: they must have their size first.
    if (!mesh->SetVertexFormat(1, 4) || !mesh->ResizeIndices(6))
    {
        spdlog::error("Failed: CreatePlaneMesh() [Out of memory]");
        return nullptr;
    }
    // The quad is centred on the origin in the XY plane: width 4 and height 2 give x from -2 to 2
    // and y from -1 to 1.
    const float x = width / 2;
    const float y = height / 2;
    const glm::vec3 normal(0.0f, 0.0f, 1.0f);
    const Mesh::Vertex vertices[4] = {
        {{-x, +y, 0.0f}, normal, {0.0f, 1.0f}},
        {{-x, -y, 0.0f}, normal, {0.0f, 0.0f}},
        {{+x, -y, 0.0f}, normal, {1.0f, 0.0f}},
        {{+x, +y, 0.0f}, normal, {1.0f, 1.0f}},
    };
    std::copy(std::begin(vertices), std::end(vertices),
              reinterpret_cast<Mesh::Vertex*>(mesh->GetVertexData()));

    // Two triangles share the diagonal from vertex 0 to vertex 2. Both run counter-clockwise seen
    // from +Z, which agrees with the normal.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(std::begin(indices), std::end(indices), mesh->GetIndexData());
    mesh->AddMaterial(std::move(material));
    // Uses material 0, the one just added, and covers indices 0 to 5.
    mesh->AddSubMesh({-1, 0, 0, 6});

    SceneObject* owner = parent != nullptr ? parent : scene->GetRoot();
    SceneObject* object = owner->AddChild(name);
    object->CreateComponent<MeshComponent>()->SetMesh(mesh);
    return object;
}

} // namespace HalvoViewer::Engine::Scene
