/*
 * Implements the nodes of the scene tree, which hold children, components and a transform.
 * Translation, rotation and scale are the lasting form of that transform: UpdateWorldMatrix
 * rebuilds the local matrix from them, applies the parent's world matrix and then descends. Update
 * only runs the components, so world matrices are current after a following UpdateWorldMatrix.
 * AccumulateBounds reads those matrices and therefore comes after both.
 */
#include "engine/scene/SceneObject.h"

#include "engine/core/Property.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SceneComponent.h"

#include <glm/gtc/epsilon.hpp>
#include <glm/gtc/matrix_transform.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include <cmath>
#include <limits>

namespace HalvoViewer::Engine::Scene
{

namespace
{

// A matrix with a zero scale on some axis (a flattened object) has no full decomposition.
// Translation and column lengths are read directly; the rotation comes from the columns that
// remain, the missing one completed by a cross product, so T, R and S rebuild the matrix.
void DecomposeFlat(const glm::mat4& matrix, glm::vec3& scale, glm::quat& rotation, glm::vec3& translation)
{
    translation = glm::vec3(matrix[3]);
    glm::mat3 basis(1.0f);
    int live = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const glm::vec3 column(matrix[axis]);
        scale[axis] = glm::length(column);
        // A column this short gives no reliable direction, and dividing by a zero length would
        // give NaN. The identity column stays in its place for now.
        if (scale[axis] > std::numeric_limits<float>::epsilon())
        {
            basis[axis] = column / scale[axis];
            ++live;
        }
    }
    if (live == 2)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            // This operand order keeps the basis right-handed: for a missing Y, axis is 1 and Z x
            // X gives Y.
            if (!(scale[axis] > std::numeric_limits<float>::epsilon()))
                basis[axis] = glm::normalize(glm::cross(basis[(axis + 1) % 3], basis[(axis + 2) % 3]));
        }
    }
    else if (live < 2)
    {
        basis = glm::mat3(1.0f); // one axis or none gives no orientation to keep
    }
    // A mirrored basis has a negative determinant, which a quaternion can't express. Negating
    // basis and scale together keeps their product: diag(-1, 1, 1) with scale (2, 2, 2) becomes
    // diag(1, -1, -1) with (-2, -2, -2), still diag(-2, 2, 2).
    if (glm::determinant(basis) < 0.0f)
    {
        basis = -basis;
        scale = -scale;
    }
    rotation = glm::quat_cast(basis);
}

} // namespace

HALVO_DEFINE_TYPE(SceneComponent, "SceneComponent", Core::Object)

void SceneComponent::Update(Core::Context*, SceneObject*)
{
}

const Core::TypeRecord* SceneObject::StaticType()
{
    static const Core::Vector3PropertyT<SceneObject, float> t("T", &Translation, &Translation);
    static const Core::PropertyT<SceneObject, Core::Quaternion> r("R", &Rotation, &Rotation);
    static const Core::Vector3PropertyT<SceneObject, float> s("S", &Scale, &Scale);
    static const Core::Property* const properties[] = {&t, &r, &s};
    static const Core::TypeRecord record("SceneObject", Object::StaticType(), properties, std::size(properties));
    return &record;
}

SceneObject::SceneObject(std::string_view name) : Object(""), name_(name)
{
}

SceneObject::~SceneObject() = default;

SceneObject* SceneObject::AddChild(std::string_view name)
{
    auto child = std::make_shared<SceneObject>(name);
    // A plain back pointer: only the parent owns the child, so no ownership cycle arises.
    child->parent_ = this;
    children_.push_back(child);
    return child.get();
}

SceneObject* SceneObject::GetChild(size_t index) const
{
    return index < children_.size() ? children_[index].get() : nullptr;
}

SceneObject* SceneObject::FindChild(std::string_view path) const
{
    const size_t slash = path.find('/');
    // For "arm/hand/thumb" the head is "arm" and the recursion receives "hand/thumb". Without a
    // slash, substr(0, npos) yields the whole path.
    const std::string_view head = path.substr(0, slash);
    for (const auto& child : children_)
    {
        if (child->name_ != head)
            continue;
        if (slash == std::string_view::npos)
            return child.get();
        // The first child with this name decides the result; a later sibling of the same name is
        // not tried when the rest of the path is missing.
        return child->FindChild(path.substr(slash + 1));
    }
    return nullptr;
}

SceneObject* SceneObject::FindByName(std::string_view name)
{
    // The search is depth-first and starts with the object itself, so a deep match in an earlier
    // branch beats a direct child further on. A slash has no special meaning here.
    if (name_ == name)
        return this;
    for (const auto& child : children_)
    {
        if (SceneObject* found = child->FindByName(name))
            return found;
    }
    return nullptr;
}

bool SceneObject::HasDescendant(const SceneObject* object, bool recursive) const
{
    for (const auto& child : children_)
    {
        if (child.get() == object || (recursive && child->HasDescendant(object, true)))
            return true;
    }
    return false;
}

void SceneObject::AddComponent(std::shared_ptr<SceneComponent> component)
{
    // Null is dropped here because the loops over components_ dereference each entry without a
    // test.
    if (component == nullptr)
        return;
    component->SetOwner(this);
    components_.push_back(std::move(component));
}

SceneComponent* SceneObject::GetComponent(const Core::TypeRecord* record) const
{
    for (const auto& component : components_)
    {
        if (component->IsA(record))
            return component.get();
    }
    return nullptr;
}

SceneComponent* SceneObject::FindComponentByTypeName(std::string_view name) const
{
    for (const auto& component : components_)
    {
        // Compares the component's own type name, so a base type's name does not find a derived
        // component, unlike the IsA test in GetComponent.
        if (component->GetType()->GetName() == name)
            return component.get();
    }
    return nullptr;
}

void SceneObject::SetTranslation(const glm::vec3& translation)
{
    translation_ = Core::FromGlm(translation);
    // Only the local matrix is refreshed; the world matrices of this object and its children wait
    // for UpdateWorldMatrix.
    UpdateLocalMatrix();
}

void SceneObject::SetScale(const glm::vec3& scale)
{
    scale_ = Core::FromGlm(scale);
    UpdateLocalMatrix();
}

void SceneObject::SetLocalMatrix(const glm::mat4& matrix)
{
    // Kept as given only until the next UpdateLocalMatrix, which rebuilds it from T, R and S. Skew
    // and perspective are not stored and disappear then.
    localMatrix_ = matrix;
    glm::vec3 scale;
    glm::quat rotation;
    glm::vec3 translation;
    glm::vec3 skew;
    glm::vec4 perspective;
    // glm::decompose also gives up when the determinant is merely tiny: a scale of 0.001 on three
    // axes gives 1e-9. So the fallback can meet three usable columns as well.
    if (!glm::decompose(matrix, scale, rotation, translation, skew, perspective))
        DecomposeFlat(matrix, scale, rotation, translation);
    translation_ = Core::FromGlm(translation);
    rotation_ = Core::FromGlm(rotation);
    scale_ = Core::FromGlm(scale);
}

void SceneObject::SetPivot(const BoundingBox& box)
{
    // Halves are summed where the difference would overflow, which gives the empty box
    // (and any box wider than the float range) a finite centre instead of infinity.
    glm::vec3 centre;
    for (int axis = 0; axis < 3; ++axis)
    {
        // From 2 to 6 the extent is 4 and the centre 2 + 2 = 4. From -3e38 to 3e38 the extent
        // overflows, and the halves give -1.5e38 + 1.5e38 = 0.
        const float extent = box.max[axis] - box.min[axis];
        centre[axis] = std::isfinite(extent) ? box.min[axis] + extent * 0.5f
                                             : box.min[axis] * 0.5f + box.max[axis] * 0.5f;
    }
    pivot_ = centre;
    negativePivot_ = centre * -1.0f;
}

void SceneObject::Update(Core::Context* context)
{
    for (const auto& component : components_)
        component->Update(context, this);
    for (const auto& child : children_)
        child->Update(context);
}

void SceneObject::UpdateLocalMatrix()
{
    const Core::Quaternion& q = rotation_;
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    const float w = q.w;
    // The rotation of R as written, not normalised, scaled column by column.
    glm::mat4 local(1.0f);
    // A quarter turn about Z has x = y = 0 and z = w = 0.7071, so this column becomes about (0, 1,
    // 0): the X axis turns to Y.
    local[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0) * scale_.x;
    local[1] = glm::vec4(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0) * scale_.y;
    local[2] = glm::vec4(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0) * scale_.z;
    local[3] = glm::vec4(translation_.x, translation_.y, translation_.z, 1);
    localMatrix_ = local;
}

void SceneObject::UpdateWorldMatrix()
{
    // Picks up changes to T, R or S that were made without a rebuild of the local matrix.
    UpdateLocalMatrix();
    // The parent's world matrix must already be current, so updates start at the root. A parent at
    // x = 10 with scale 2 puts a child at x = 1 at 10 + 2 * 1 = 12.
    worldMatrix_ = parent_ != nullptr ? parent_->worldMatrix_ * localMatrix_ : localMatrix_;
    for (const auto& child : children_)
        child->UpdateWorldMatrix();
}

void SceneObject::AccumulateBounds(BoundingBox& box) const
{
    // The cast relies on GetComponent having matched the MeshComponent record. Only the first such
    // component counts.
    const auto* meshComponent = static_cast<const MeshComponent*>(GetComponent(MeshComponent::StaticType()));
    if (meshComponent != nullptr && meshComponent->GetMesh() != nullptr)
    {
        const BoundingBox local = meshComponent->GetMesh()->GetBounds();
        // An empty box has no corners; transforming its sentinels would give infinities.
        for (int corner = 0; corner < 8 && !local.IsEmpty(); ++corner)
        {
            // Bits 0, 1 and 2 choose max over min for x, y and z: corner 5 is binary 101, so it
            // takes max.x, min.y and max.z. All eight are needed, as a rotation can make any of
            // them the outermost.
            const glm::vec4 point((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                                  (corner & 4) ? local.max.z : local.min.z, 1.0f);
            const glm::vec3 world(worldMatrix_ * point);
            box.min = glm::min(box.min, world);
            box.max = glm::max(box.max, world);
        }
    }
    for (const auto& child : children_)
        child->AccumulateBounds(box);
}

} // namespace HalvoViewer::Engine::Scene
