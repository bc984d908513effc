/*
 * Checks the scene graph from the outside: type records, tree lookup, components, matrices, update
 * order, reflected properties and pivots. Most tests build a Scene or a lone SceneObject and walk
 * a table of cases, naming the current row with SCOPED_TRACE so that a failure tells which one
 * broke. Transform data goes in by two routes: SetTranslation, SetScale and SetLocalMatrix change
 * the local matrix at once, while a write through "T", "R" or "S" changes only the stored field.
 * By either route the world matrix follows only in Scene::Update, so a test that expects a new
 * world matrix has to run the update first.
 */
#include "engine/core/Context.h"
#include "engine/core/Property.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/RenderObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneTexture.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Core = HalvoViewer::Engine::Core;
namespace Render = HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Scene;

namespace
{

// Compares element by element with an absolute tolerance. The checks are EXPECT, not ASSERT, so
// one run reports every element that is off instead of stopping at the first.
void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance)
{
    // glm matrices are indexed by column first, so [3] is the translation column and [c][r] must
    // not be swapped.
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
    }
}

// Exact comparison, meant for values that pass through unrounded. Zero and negative zero count as
// equal, so a negated zero vector matches whichever sign it carries; a NaN never matches.
void ExpectVec3Eq(const glm::vec3& actual, const glm::vec3& expected)
{
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// Looks the path up on the static record, so no object is needed until the property is read or
// written. An unknown path gives null, and the callers dereference the result straight away, so
// they must pass a path that exists.
const Core::Property* SceneObjectProperty(std::string_view path)
{
    return SceneObject::StaticType()->FindProperty(path);
}

// Writes its rotation into the object through the reflected property "R".
void WriteRotation(SceneObject& object, const glm::quat& rotation)
{
    // The two quaternion types order their parts differently: identity is glm::quat(1, 0, 0, 0)
    // with w first, but Core::Quaternion{0, 0, 0, 1} with w last. FromGlm has to do the
    // conversion; copying the four numbers in order would give another rotation.
    const Core::PropertyValue value(Core::FromGlm(rotation));
    // A failed ASSERT leaves only this helper; the calling test runs on with the old rotation.
    ASSERT_TRUE(SceneObjectProperty("R")->SetValue(&object, &value));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

TEST(SceneRecordTest, NamesAndParentsOfEveryRecord)
{
    struct Case
    {
        const Core::TypeRecord* record;
        // The name stored in the record, which need not be the C++ class name: the record of
        // SceneTexture is called "Texture".
        const char* name;
        // Direct parent only, compared by address, so each type must have a single record that
        // every call of StaticType() returns.
        const Core::TypeRecord* parent;
    };
    const Case cases[] = {
        {SceneObject::StaticType(), "SceneObject", Core::Object::StaticType()},
        {SceneComponent::StaticType(), "SceneComponent", Core::Object::StaticType()},
        {CameraComponent::StaticType(), "CameraComponent", SceneComponent::StaticType()},
        {MeshComponent::StaticType(), "MeshComponent", SceneComponent::StaticType()},
        {LightComponent::StaticType(), "LightComponent", SceneComponent::StaticType()},
        {PunctualLightComponent::StaticType(), "PuctualLightComponent", LightComponent::StaticType()},
        {PunctualDirectionalLightComponent::StaticType(), "PunctualDirectionalLightComponent",
         PunctualLightComponent::StaticType()},
        {PunctualPointLightComponent::StaticType(), "PunctualPointLightComponent",
         PunctualLightComponent::StaticType()},
        {PunctualSpotLightComponent::StaticType(), "PunctualSpotLightComponent",
         PunctualLightComponent::StaticType()},
        {AnimationComponent::StaticType(), "AnimationComponent", SceneComponent::StaticType()},
        {Mesh::StaticType(), "Mesh", Core::Object::StaticType()},
        {SceneTexture::StaticType(), "Texture", Core::Object::StaticType()},
        {FileTexture::StaticType(), "FileTexture", SceneTexture::StaticType()},
        {Material::StaticType(), "Material", Core::Object::StaticType()},
        {SimpleMaterial::StaticType(), "SimpleMaterial", Material::StaticType()},
        {LambertMaterial::StaticType(), "LambertMaterial", Material::StaticType()},
        {PhongMaterial::StaticType(), "PhongMaterial", Material::StaticType()},
        {Render::RenderComponent::StaticType(), "RenderComponent", Core::Object::StaticType()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must come before the two checks below, which dereference the record.
        ASSERT_NE(c.record, nullptr);
        EXPECT_STREQ(c.record->GetName(), c.name);
        EXPECT_EQ(c.record->GetParent(), c.parent);
    }
}

// Tests each object against the whole list of records, not just its ancestors, so a chain that is
// too long fails as surely as one that is too short. The spot light, for example, must answer yes
// to 5 of the 19 records and no to the other 14.
TEST(SceneRecordTest, EachKindIsExactlyItsRecordChain)
{
    // Also holds records that no row below has as its own, such as SceneComponent, Material and
    // RenderComponent. They are needed as questions to ask of the objects. A new scene type should
    // be added here as well, or nothing checks that the other kinds deny being it.
    const std::vector<const Core::TypeRecord*> all = {
        Core::Object::StaticType(),
        SceneObject::StaticType(),
        SceneComponent::StaticType(),
        CameraComponent::StaticType(),
        MeshComponent::StaticType(),
        LightComponent::StaticType(),
        PunctualLightComponent::StaticType(),
        PunctualDirectionalLightComponent::StaticType(),
        PunctualPointLightComponent::StaticType(),
        PunctualSpotLightComponent::StaticType(),
        AnimationComponent::StaticType(),
        Mesh::StaticType(),
        SceneTexture::StaticType(),
        FileTexture::StaticType(),
        Material::StaticType(),
        SimpleMaterial::StaticType(),
        LambertMaterial::StaticType(),
        PhongMaterial::StaticType(),
        Render::RenderComponent::StaticType(),
    };

    struct Case
    {
        const char* label;
        std::shared_ptr<Core::Object> object;
        const Core::TypeRecord* own;
        // Complete set, with the object's own record and "Object" included. The loop runs over the
        // records and not over this set, so a name that belongs to no listed record would go
        // unnoticed.
        std::set<std::string> isA; // record names
    };
    const std::vector<Case> cases = {
        {"scene object",
         std::make_shared<SceneObject>("o"),
         SceneObject::StaticType(),
         {"SceneObject", "Object"}},
        {"camera",
         std::make_shared<CameraComponent>(""),
         CameraComponent::StaticType(),
         {"CameraComponent", "SceneComponent", "Object"}},
        {"mesh component",
         std::make_shared<MeshComponent>(""),
         MeshComponent::StaticType(),
         {"MeshComponent", "SceneComponent", "Object"}},
        {"plain light",
         std::make_shared<LightComponent>(""),
         LightComponent::StaticType(),
         {"LightComponent", "SceneComponent", "Object"}},
        {"directional light",
         std::make_shared<PunctualDirectionalLightComponent>(""),
         PunctualDirectionalLightComponent::StaticType(),
         {"PunctualDirectionalLightComponent", "PuctualLightComponent", "LightComponent", "SceneComponent",
          "Object"}},
        {"point light",
         std::make_shared<PunctualPointLightComponent>(""),
         PunctualPointLightComponent::StaticType(),
         {"PunctualPointLightComponent", "PuctualLightComponent", "LightComponent", "SceneComponent",
          "Object"}},
        {"spot light",
         std::make_shared<PunctualSpotLightComponent>(""),
         PunctualSpotLightComponent::StaticType(),
         {"PunctualSpotLightComponent", "PuctualLightComponent", "LightComponent", "SceneComponent",
          "Object"}},
        {"animation component",
         std::make_shared<AnimationComponent>(""),
         AnimationComponent::StaticType(),
         {"AnimationComponent", "SceneComponent", "Object"}},
        // A mesh is a render object in the class tree, but its record hangs directly under "Object".
        {"mesh", std::make_shared<Mesh>(""), Mesh::StaticType(), {"Mesh", "Object"}},
        {"file texture",
         std::make_shared<FileTexture>(""),
         FileTexture::StaticType(),
         {"FileTexture", "Texture", "Object"}},
        {"simple material",
         std::make_shared<SimpleMaterial>(""),
         SimpleMaterial::StaticType(),
         {"SimpleMaterial", "Material", "Object"}},
        {"lambert material",
         std::make_shared<LambertMaterial>(""),
         LambertMaterial::StaticType(),
         {"LambertMaterial", "Material", "Object"}},
        {"phong material",
         std::make_shared<PhongMaterial>(""),
         PhongMaterial::StaticType(),
         {"PhongMaterial", "Material", "Object"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.object->GetType(), c.own);
        EXPECT_FALSE(c.object->IsA(nullptr));
        for (const Core::TypeRecord* record : all)
        {
            SCOPED_TRACE(record->GetName());
            // A set counts a name as 0 or 1, which turns membership into the expected answer.
            EXPECT_EQ(c.object->IsA(record), c.isA.count(record->GetName()) == 1);
        }
    }
}

// A cast succeeds towards an ancestor and keeps the address, gives null for a sibling type, and
// passes a null pointer through as null.
TEST(SceneRecordTest, CastFollowsTheRecords)
{
    auto spot = std::make_shared<PunctualSpotLightComponent>("");
    EXPECT_EQ(Core::Cast<LightComponent>(spot.get()), spot.get());
    EXPECT_EQ(Core::Cast<PunctualPointLightComponent>(spot.get()), nullptr);
    EXPECT_EQ(Core::Cast<CameraComponent>(static_cast<Core::Object*>(nullptr)), nullptr);

    auto texture = std::make_shared<FileTexture>("");
    EXPECT_EQ(Core::Cast<SceneTexture>(texture.get()), texture.get());
    EXPECT_EQ(Core::Cast<Material>(texture.get()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Scene and object tree

TEST(SceneTreeTest, NewSceneHasABareRoot)
{
    Scene scene("s");
    EXPECT_EQ(scene.GetName(), "s");
    SceneObject* root = scene.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "root");
    // SceneObject has a name separate from the one in its Object base. Through the base the root
    // is unnamed, so code holding a Core::Object pointer does not see "root".
    EXPECT_EQ(static_cast<const Core::Object*>(root)->GetName(), "");
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(root->GetChildCount(), 0u);
    // With no children, even index 0 is out of range and gives null.
    EXPECT_EQ(root->GetChild(0), nullptr);
    EXPECT_TRUE(root->GetComponents().empty());
    EXPECT_EQ(root->GetLocalMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(root->GetWorldMatrix(), glm::mat4(1.0f));
    ExpectVec3Eq(root->GetTranslation(), glm::vec3(0.0f));
    ExpectVec3Eq(root->GetScale(), glm::vec3(1.0f));
    EXPECT_EQ(root->GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    ExpectVec3Eq(root->GetPivot(), glm::vec3(0.0f));
    // The search by name takes in the root itself, whereas FindChild starts one level lower.
    EXPECT_EQ(scene.FindObject("root"), root);
    EXPECT_EQ(scene.FindObject("other"), nullptr);
    EXPECT_EQ(scene.GetMeshCount(), 0u);
    EXPECT_EQ(scene.GetMaterialCount(), 0u);
    EXPECT_EQ(scene.GetFileTextureCount(), 0u);
    EXPECT_EQ(scene.GetAnimationClipCount(), 0u);
}

// root
//  +- a (a1)        +- b (a1b) +- q (a1bq)
//  +- a (a2)        +- b (a2b), c (a2c)
//  +- "" (e1)       +- "" (e1e)
//  +- d             +- "" (dEmpty)
//  +- q (rootQ)
class SceneTreeFixture : public testing::Test
{
protected:
    // Builds the tree drawn above. The order of the calls matters: it fixes the child indices and
    // decides which of several objects with the same name a lookup meets first. The repeated and
    // empty names are there on purpose, to make those choices visible.
    SceneTreeFixture() : scene_("tree")
    {
        root_ = scene_.GetRoot();
        a1_ = root_->AddChild("a");
        a1b_ = a1_->AddChild("b");
        a1bq_ = a1b_->AddChild("q");
        a2_ = root_->AddChild("a");
        a2b_ = a2_->AddChild("b");
        a2c_ = a2_->AddChild("c");
        e1_ = root_->AddChild("");
        e1e_ = e1_->AddChild("");
        d_ = root_->AddChild("d");
        dEmpty_ = d_->AddChild("");
        rootQ_ = root_->AddChild("q");
    }

    // Holds the tree that the raw pointers below point into, so they are good only as long as this
    // scene lives.
    Scene scene_;
    SceneObject* root_ = nullptr;
    SceneObject* a1_ = nullptr;
    SceneObject* a1b_ = nullptr;
    SceneObject* a1bq_ = nullptr;
    SceneObject* a2_ = nullptr;
    SceneObject* a2b_ = nullptr;
    SceneObject* a2c_ = nullptr;
    SceneObject* e1_ = nullptr;
    SceneObject* e1e_ = nullptr;
    SceneObject* d_ = nullptr;
    SceneObject* dEmpty_ = nullptr;
    SceneObject* rootQ_ = nullptr;
};

// Children are kept in the order they were added: a1_, a2_, e1_, d_ and rootQ_ at indices 0 to 4.
// A second child named "a" is accepted as a separate object and does not replace the first.
TEST_F(SceneTreeFixture, AddChildLinksParentAndOrder)
{
    ASSERT_EQ(root_->GetChildCount(), 5u);
    EXPECT_EQ(root_->GetChild(0), a1_);
    EXPECT_EQ(root_->GetChild(1), a2_);
    EXPECT_EQ(root_->GetChild(4), rootQ_);
    EXPECT_EQ(root_->GetChild(5), nullptr);
    // The largest index would wrap to 0 if a bounds check added one to it, so it is tried next to
    // the plain one-past-the-end case.
    EXPECT_EQ(root_->GetChild(std::numeric_limits<size_t>::max()), nullptr);
    EXPECT_EQ(a1b_->GetParent(), a1_);
    EXPECT_EQ(a1_->GetParent(), root_);
    EXPECT_EQ(a2_->GetName(), "a");
    EXPECT_EQ(a2c_->GetChildCount(), 0u);
}

// A path is cut at each slash, and every piece must match a child's name exactly, case included.
// The first match on a level is final, with no return to later siblings.
TEST_F(SceneTreeFixture, FindChildPaths)
{
    struct Case
    {
        const char* path;
        // Empty pieces are names like others. "" is one empty piece and finds e1_; "/" is two and
        // goes on to e1e_; "d/" asks d_ for its unnamed child. "a//b" fails because a1_ has no
        // unnamed child, and "a/b/" because a1b_ has none.
        SceneObject* expected;
    };
    const Case cases[] = {
        {"a", a1_},
        {"a/b", a1b_},
        {"a/b/q", a1bq_},
        // The first "a" has no "c"; the second "a" is never tried.
        {"a/c", nullptr},
        {"", e1_},
        {"/", e1e_},
        {"d/", dEmpty_},
        {"a/b/", nullptr},
        {"a//b", nullptr},
        {"b", nullptr},
        {"root", nullptr},
        {"root/a", nullptr},
        {"q", rootQ_},
        {"x", nullptr},
        {"a/x", nullptr},
        {"A", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        EXPECT_EQ(root_->FindChild(c.path), c.expected);
    }
    // The search starts below the object it is asked on.
    EXPECT_EQ(a2_->FindChild("c"), a2c_);
    // An object is not its own child: a2_ is itself named "a", but only its children "b" and "c"
    // are looked at.
    EXPECT_EQ(a2_->FindChild("a"), nullptr);
}

// The object asked is tested first, then each child with its whole subtree before the next child.
// "c" therefore turns up under the second "a", after the first "a" and everything below it has
// been passed over.
TEST_F(SceneTreeFixture, FindByNameIsDepthFirst)
{
    struct Case
    {
        const char* name;
        SceneObject* expected;
    };
    const Case cases[] = {
        {"root", root_},
        {"a", a1_},
        {"b", a1b_},
        {"c", a2c_},
        // Depth first: the grandchild under the first "a" comes before the root's own child "q".
        {"q", a1bq_},
        {"", e1_},
        {"d", d_},
        {"zzz", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("name \"") + c.name + "\"");
        EXPECT_EQ(root_->FindByName(c.name), c.expected);
        EXPECT_EQ(scene_.FindObject(c.name), c.expected);
    }
    // The start object counts as a match, and the search stays inside its subtree: two other
    // objects are named "q", but neither is below a2_.
    EXPECT_EQ(a2_->FindByName("a"), a2_);
    EXPECT_EQ(a2_->FindByName("q"), nullptr);
}

TEST_F(SceneTreeFixture, HasDescendantWithAndWithoutFlag)
{
    struct Case
    {
        const char* label;
        const SceneObject* ancestor;
        const SceneObject* object;
        // Expected answer with the flag off, when only direct children count.
        bool direct;
        // Expected answer with the flag on, when any depth counts. Neither setting makes an object
        // its own descendant.
        bool recursive;
    };
    const Case cases[] = {
        {"child", root_, a1_, true, true},
        {"grandchild", root_, a1b_, false, true},
        {"great-grandchild", root_, a1bq_, false, true},
        {"itself", root_, root_, false, false},
        {"parent", a1_, root_, false, false},
        {"cousin", a1_, a2b_, false, false},
        {"null", root_, nullptr, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.ancestor->HasDescendant(c.object, false), c.direct);
        EXPECT_EQ(c.ancestor->HasDescendant(c.object, true), c.recursive);
    }
}

// ---------------------------------------------------------------------------------------------
// Components

TEST(SceneComponentTest, AddComponentSetsOwnerAndLookupsFollowListOrder)
{
    SceneObject object("o");
    // Never added to the object. It shows that a component starts without an owner and that adding
    // others leaves it that way.
    auto loose = std::make_shared<CameraComponent>("loose");
    EXPECT_EQ(loose->GetOwner(), nullptr);

    auto camera = std::make_shared<CameraComponent>("cam");
    auto point = std::make_shared<PunctualPointLightComponent>("point");
    auto spot = std::make_shared<PunctualSpotLightComponent>("spot");
    auto meshComponent = std::make_shared<MeshComponent>("mesh");
    // The order of these four calls is the list order, and the lookups below depend on it.
    object.AddComponent(camera);
    object.AddComponent(point);
    object.AddComponent(spot);
    object.AddComponent(meshComponent);

    for (const auto& component : object.GetComponents())
        EXPECT_EQ(component->GetOwner(), &object);
    EXPECT_EQ(loose->GetOwner(), nullptr);
    ASSERT_EQ(object.GetComponents().size(), 4u);
    EXPECT_EQ(object.GetComponents()[2], spot);

    // Lookup by record accepts derived types and returns the first match in the list.
    // LightComponent gives the point light at index 1, not the spot light at index 2, and both
    // SceneComponent and Object give the camera at index 0.
    struct ByRecord
    {
        const Core::TypeRecord* record;
        SceneComponent* expected;
    };
    const ByRecord byRecord[] = {
        {SceneComponent::StaticType(), camera.get()},
        {Core::Object::StaticType(), camera.get()},
        {LightComponent::StaticType(), point.get()},
        {PunctualLightComponent::StaticType(), point.get()},
        {PunctualSpotLightComponent::StaticType(), spot.get()},
        {MeshComponent::StaticType(), meshComponent.get()},
        {PunctualDirectionalLightComponent::StaticType(), nullptr},
        {SceneObject::StaticType(), nullptr},
        {nullptr, nullptr},
    };
    for (const ByRecord& c : byRecord)
    {
        // The last row has a null record, which must not be asked for its name.
        SCOPED_TRACE(c.record != nullptr ? c.record->GetName() : "null");
        EXPECT_EQ(object.GetComponent(c.record), c.expected);
    }

    // Unlike the lookup by record, this one does not climb to ancestors, so "LightComponent" finds
    // nothing although two lights are present. Nor is the component's own name searched: "cam" is
    // what the camera was called, not its type.
    struct ByName
    {
        const char* name;
        SceneComponent* expected;
    };
    // Only the exact record name counts; ancestors' names and prefixes find nothing.
    const ByName byName[] = {
        {"CameraComponent", camera.get()},
        {"PunctualPointLightComponent", point.get()},
        {"PunctualSpotLightComponent", spot.get()},
        {"MeshComponent", meshComponent.get()},
        {"PuctualLightComponent", nullptr},
        {"LightComponent", nullptr},
        {"SceneComponent", nullptr},
        {"PunctualSpotLightComponen", nullptr},
        {"PunctualSpotLightComponentX", nullptr},
        {"cam", nullptr},
        {"", nullptr},
    };
    for (const ByName& c : byName)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(object.FindComponentByTypeName(c.name), c.expected);
    }
}

// The caller gets a plain pointer to a component that is already in the object's list with its
// owner set, so it needs no AddComponent afterwards.
TEST(SceneComponentTest, CreateComponentAddsAnUnnamedComponent)
{
    SceneObject object("o");
    MeshComponent* component = object.CreateComponent<MeshComponent>();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetName(), "");
    EXPECT_EQ(component->GetOwner(), &object);
    EXPECT_EQ(object.GetComponent(MeshComponent::StaticType()), component);
}

// ---------------------------------------------------------------------------------------------
// Matrices

TEST(SceneMatrixTest, SetTranslationUpdatesLocalAtOnceAndWorldAtSceneUpdate)
{
    Scene scene("s");
    Core::Context context;
    SceneObject* object = scene.GetRoot()->AddChild("o");
    object->SetTranslation({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(object->GetLocalMatrix()[3], glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
    // The world matrix is still the identity here, so code that reads it between a setter and the
    // next update sees the old placement.
    EXPECT_EQ(object->GetWorldMatrix(), glm::mat4(1.0f));

    scene.Update(&context);
    EXPECT_EQ(object->GetWorldMatrix()[3], glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));

    object->SetScale({2.0f, 3.0f, 4.0f});
    // With no rotation set, the local matrix is translation times scale. Scaling does not touch
    // the translation column, which stays (1, 2, 3).
    EXPECT_EQ(object->GetLocalMatrix(),
              glm::scale(glm::translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f}), glm::vec3(2.0f, 3.0f, 4.0f)));
    // The scale came after the update, so the world X axis still has length 1; it would become 2
    // at the next update.
    EXPECT_EQ(object->GetWorldMatrix()[0], glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST(SceneMatrixTest, RotationThroughPropertyTakesEffectAtNextSceneUpdate)
{
    Scene scene("s");
    Core::Context context;
    SceneObject* object = scene.GetRoot()->AddChild("o");
    const glm::quat quarterTurnZ = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    WriteRotation(*object, quarterTurnZ);

    // A write through the property bypasses the setter, so even the local matrix is stale until
    // the update rebuilds it from the fields.
    EXPECT_EQ(object->GetLocalMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(object->GetWorldMatrix(), glm::mat4(1.0f));

    scene.Update(&context);
    const glm::mat4 expected = glm::mat4_cast(quarterTurnZ);
    ExpectMatrixNear(object->GetLocalMatrix(), expected, 1e-6f);
    ExpectMatrixNear(object->GetWorldMatrix(), expected, 1e-6f);
    // +X turns into +Y.
    EXPECT_NEAR(object->GetWorldMatrix()[0][1], 1.0f, 1e-6f);
}

// Gives root, parent and child transforms of their own, so that leaving out a level or multiplying
// in the wrong order changes the result.
TEST(SceneMatrixTest, WorldIsParentWorldTimesLocal)
{
    Scene scene("s");
    Core::Context context;
    SceneObject* parent = scene.GetRoot()->AddChild("parent");
    SceneObject* child = parent->AddChild("child");
    scene.GetRoot()->SetTranslation({0.0f, 0.0f, -1.0f});
    parent->SetTranslation({10.0f, 0.0f, 0.0f});
    parent->SetScale({2.0f, 2.0f, 2.0f});
    WriteRotation(*parent, glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f)));
    child->SetTranslation({1.0f, 0.0f, 0.0f});
    // Turning the child about its own origin changes its axes but not where it sits, so this
    // rotation is absent from the position worked out below.
    WriteRotation(*child, glm::angleAxis(glm::radians(30.0f), glm::vec3(1.0f, 0.0f, 0.0f)));

    scene.Update(&context);
    // Compared with a tolerance because the test repeats the product itself and rounding may
    // differ in the last digits.
    ExpectMatrixNear(child->GetWorldMatrix(), parent->GetWorldMatrix() * child->GetLocalMatrix(), 1e-5f);
    ExpectMatrixNear(parent->GetWorldMatrix(), scene.GetRoot()->GetWorldMatrix() * parent->GetLocalMatrix(),
                     1e-5f);
    // The child's origin: (1, 0, 0) scaled by 2, turned onto +Y, moved by (10, 0, 0) and (0, 0, -1).
    const glm::vec4 origin = child->GetWorldMatrix()[3];
    EXPECT_NEAR(origin.x, 10.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 2.0f, 1e-5f);
    EXPECT_NEAR(origin.z, -1.0f, 1e-5f);
}

// Feeds in a matrix built from known parts, reads the parts back, then lets the update rebuild the
// matrix from them. Errors in the decomposition would otherwise stay hidden until that first
// update.
TEST(SceneMatrixTest, SetLocalMatrixDecomposesIntoReproducingTRS)
{
    struct Case
    {
        const char* label;
        glm::vec3 translation;
        // The diagonal of a rotation matrix sums to 1 + 2 cos(angle): about 2.29 for 50 degrees,
        // but -0.88 for 160 and almost -1 for 179.
        float degrees;
        // Need not have unit length; it is normalised before use, as angleAxis requires.
        glm::vec3 axis;
        glm::vec3 scale;
    };
    // The large angles make the diagonal sum negative, so both ways of recovering the
    // quaternion are exercised.
    const Case cases[] = {
        {"small turn", {1.0f, -2.0f, 3.0f}, 50.0f, {1.0f, 2.0f, 3.0f}, {2.0f, 0.5f, 3.0f}},
        {"large turn", {-4.0f, 0.25f, 7.0f}, 160.0f, {-2.0f, 1.0f, 0.5f}, {0.75f, 4.0f, 1.5f}},
        {"half turn mostly about y", {0.0f, 5.0f, 0.0f}, 179.0f, {0.2f, 1.0f, -0.3f}, {1.0f, 2.0f, 3.0f}},
        {"turn mostly about z", {3.0f, 3.0f, 3.0f}, 120.0f, {0.1f, -0.2f, 1.0f}, {5.0f, 1.0f, 0.5f}},
        // Flattened objects have no full decomposition, yet keep their place, turn and zero scale.
        {"flattened along y", {5.0f, 0.0f, -1.0f}, 30.0f, {0.3f, 0.2f, 1.0f}, {2.0f, 0.0f, 3.0f}},
        {"collapsed to a point", {5.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Scene scene("s");
        Core::Context context;
        SceneObject* object = scene.GetRoot()->AddChild("o");
        const glm::quat rotation = glm::angleAxis(glm::radians(c.degrees), glm::normalize(c.axis));
        // Read from right to left for a point: scale, then turn, then move. This is the order in
        // which the object puts its own matrix together, so another order here would not survive
        // the round trip.
        const glm::mat4 matrix = glm::translate(glm::mat4(1.0f), c.translation) * glm::mat4_cast(rotation) *
                                 glm::scale(glm::mat4(1.0f), c.scale);

        object->SetLocalMatrix(matrix);
        // Exact on purpose: the matrix handed in is kept as it is and not replaced by one rebuilt
        // from the parts.
        EXPECT_EQ(object->GetLocalMatrix(), matrix);
        EXPECT_EQ(object->GetWorldMatrix(), glm::mat4(1.0f));

        const glm::vec3 t = object->GetTranslation();
        const glm::vec3 s = object->GetScale();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(t[i], c.translation[i], 1e-5f);
            EXPECT_NEAR(s[i], c.scale[i], 1e-5f);
        }
        // q and -q are the same rotation; the conjugate is not.
        const glm::quat r = object->GetRotation();
        // For unit quaternions the dot product is 1 or -1 exactly when the rotations agree.
        // Against the conjugate it would be the cosine of the angle, 0.64 for the 50 degree row,
        // so a turn in the wrong direction is caught.
        EXPECT_NEAR(std::abs(glm::dot(r, rotation)), 1.0f, 1e-5f);

        // The matrix is rebuilt from T, R and S at the world update and must come out the same.
        scene.Update(&context);
        ExpectMatrixNear(object->GetLocalMatrix(), matrix, 1e-5f);
        ExpectMatrixNear(object->GetWorldMatrix(), matrix, 1e-5f);
    }
}

// ---------------------------------------------------------------------------------------------
// Update order

namespace
{

// Records the order of updates and, when asked, moves its object along X through "T.x".
class RecordingComponent : public SceneComponent
{
    // Goes with HALVO_DEFINE_TYPE after the class, which names the record and its parent. The two
    // belong together.
    HALVO_TYPE()

public:
    // Several components can share one journal, which is what makes their relative order visible.
    // The pointer is neither copied from nor checked, so it must be valid whenever an update runs.
    RecordingComponent(std::string_view name, std::vector<std::string>* journal)
        : SceneComponent(name), journal_(journal)
    {
    }

    void Update(Core::Context* context, SceneObject* owner) override
    {
        journal_->push_back(GetName());
        lastContext = context;
        lastOwner = owner;
        // Empty by default, in which case the update only takes notes.
        if (moveTo)
        {
            // "T.x" accepts a float value only, so the optional is unwrapped to a plain float
            // first.
            const Core::PropertyValue value(*moveTo);
            // Writes the field and leaves the matrices alone, so the move becomes visible only if
            // the owner's matrices are built after its components have run.
            ASSERT_TRUE(SceneObject::StaticType()->FindProperty("T.x")->SetValue(owner, &value));
        }
    }

    std::optional<float> moveTo;
    Core::Context* lastContext = nullptr;
    SceneObject* lastOwner = nullptr;

private:
    std::vector<std::string>* journal_;
};

HALVO_DEFINE_TYPE(RecordingComponent, "RecordingComponent", SceneComponent)

} // namespace

// On each object the components run first, in list order, then the children, each with its whole
// subtree before the next one.
TEST(SceneUpdateTest, ComponentsBeforeChildrenInListOrder)
{
    Scene scene("s");
    Core::Context context;
    std::vector<std::string> journal;
    SceneObject* root = scene.GetRoot();
    SceneObject* kid = root->AddChild("kid");
    SceneObject* grandkid = kid->AddChild("grandkid");
    SceneObject* kid2 = root->AddChild("kid2");

    auto add = [&journal](SceneObject* object, const char* name)
    {
        auto component = std::make_shared<RecordingComponent>(name, &journal);
        object->AddComponent(component);
        return component;
    };
    // Components are added deepest object first and the root last, so the expected journal cannot
    // come about merely from the order of adding.
    auto grandkidComponent = add(grandkid, "grandkid");
    add(kid2, "kid2");
    add(kid, "kid");
    add(root, "root1");
    add(root, "root2");

    scene.Update(&context);
    // "grandkid" comes before "kid2" because the first child's subtree is finished before its
    // sibling starts.
    const std::vector<std::string> expected = {"root1", "root2", "kid", "grandkid", "kid2"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(grandkidComponent->lastContext, &context);
    EXPECT_EQ(grandkidComponent->lastOwner, grandkid);
}

// Pins the order inside one update: the components of an object, then its matrices, then its
// children. If the matrices came first, the parent would appear at x = 4 one update late.
TEST(SceneUpdateTest, ComponentWriteIntoTranslationShowsInTheSameUpdate)
{
    Scene scene("s");
    Core::Context context;
    std::vector<std::string> journal;
    SceneObject* parent = scene.GetRoot()->AddChild("parent");
    SceneObject* child = parent->AddChild("child");
    child->SetTranslation({0.0f, 1.0f, 0.0f});
    auto mover = std::make_shared<RecordingComponent>("mover", &journal);
    mover->moveTo = 4.0f;
    parent->AddComponent(mover);

    scene.Update(&context);
    EXPECT_EQ(parent->GetTranslation().x, 4.0f);
    EXPECT_EQ(parent->GetWorldMatrix()[3], glm::vec4(4.0f, 0.0f, 0.0f, 1.0f));
    // The child keeps its own y = 1 and takes x = 4 from the parent, so the children must be
    // visited after the parent's world matrix is final.
    EXPECT_EQ(child->GetWorldMatrix()[3], glm::vec4(4.0f, 1.0f, 0.0f, 1.0f));
}

// ---------------------------------------------------------------------------------------------
// Reflected properties "T", "R", "S"

TEST(SceneObjectPropertyTest, PathsOnTheSceneObjectRecord)
{
    // The index order T, R, S is fixed here too, so code may rely on positions as well as names.
    // An index past the last one gives null.
    const Core::TypeRecord* record = SceneObject::StaticType();
    ASSERT_EQ(record->GetPropertyCount(), 3u);
    EXPECT_EQ(record->GetPropertyAt(0)->GetName(), "T");
    EXPECT_EQ(record->GetPropertyAt(1)->GetName(), "R");
    EXPECT_EQ(record->GetPropertyAt(2)->GetName(), "S");
    EXPECT_EQ(record->GetPropertyAt(3), nullptr);

    const Core::Property* t = record->GetPropertyAt(0);
    const Core::Property* s = record->GetPropertyAt(2);
    struct Case
    {
        const char* path;
        // Compared by address: a path such as "T.x" must lead to the very object that
        // GetElement(0) returns, not to an equal copy. The rotation has no element paths, so "R.x"
        // is null, and case matters on both sides of the dot.
        const Core::Property* expected;
    };
    const Case cases[] = {
        {"T", t},
        {"T.x", t->GetElement(0)},
        {"T.y", t->GetElement(1)},
        {"T.z", t->GetElement(2)},
        {"S.z", s->GetElement(2)},
        {"R", record->GetPropertyAt(1)},
        {"R.x", nullptr},
        {"T.w", nullptr},
        {"T.xy", nullptr},
        {"T.", nullptr},
        {"T.X", nullptr},
        {"Q", nullptr},
        {"t", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        EXPECT_EQ(record->FindProperty(c.path), c.expected);
    }

    const Core::Property* x = record->FindProperty("T.x");
    ASSERT_NE(x, nullptr);
    // An element carries no name of its own; it can be reached only through its vector's path or
    // index.
    EXPECT_EQ(x->GetName(), "");
    EXPECT_EQ(x->GetValueType(), Core::kValueFloat);
    EXPECT_EQ(t->GetValueType(), Core::kValueVector3);
    EXPECT_EQ(record->FindProperty("R")->GetValueType(), Core::kValueQuaternion);
    EXPECT_EQ(s->GetValueType(), Core::kValueVector3);
}

// Writing 2.5 to "T.x" turns (1, 2, 3) into (2.5, 2, 3). The neighbours must survive, since
// animating one axis would otherwise wipe out the other two.
TEST(SceneObjectPropertyTest, ElementWritesOnlyItsComponent)
{
    SceneObject object("o");
    object.SetTranslation({1.0f, 2.0f, 3.0f});
    const Core::PropertyValue value(2.5f);
    ASSERT_TRUE(SceneObjectProperty("T.x")->SetValue(&object, &value));
    ExpectVec3Eq(object.GetTranslation(), {2.5f, 2.0f, 3.0f});
    // Only the field changed; the local matrix waits for the next update.
    EXPECT_EQ(object.GetLocalMatrix()[3], glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));

    Core::PropertyValue read;
    ASSERT_TRUE(SceneObjectProperty("T.z")->GetValue(&object, &read));
    EXPECT_EQ(read.GetTag(), Core::kValueFloat);
    EXPECT_EQ(read.Get<float>(), 3.0f);

    // A vector value is refused by an element property.
    const Core::PropertyValue vector(Core::Vector3{7.0f, 7.0f, 7.0f});
    // The refusal is reported by the return value and must leave the field as it was, with no
    // single component picked out of the vector.
    EXPECT_FALSE(SceneObjectProperty("T.y")->SetValue(&object, &vector));
    ExpectVec3Eq(object.GetTranslation(), {2.5f, 2.0f, 3.0f});
}

// Reading and writing treat the tag differently. A read ignores what the value held and replaces
// both tag and content; a write demands the tag of the property's own type and converts nothing.
TEST(SceneObjectPropertyTest, GetOverwritesTheTagAndSetChecksIt)
{
    SceneObject object("o");
    object.SetScale({2.0f, 3.0f, 4.0f});
    const Core::Property* s = SceneObjectProperty("S");

    Core::PropertyValue value(9.0f);
    // The tags are written as plain numbers here: 5 for a float, 7 for a vector and 9 for a
    // quaternion. Renumbering them makes this test fail even when all code uses the constants.
    ASSERT_EQ(value.GetTag(), 5);
    EXPECT_TRUE(s->GetValue(&object, &value));
    EXPECT_EQ(value.GetTag(), 7);
    EXPECT_EQ(value.Get<Core::Vector3>(), (Core::Vector3{2.0f, 3.0f, 4.0f}));

    Core::PropertyValue rotation(Core::Quaternion{0.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_EQ(rotation.GetTag(), 9);
    EXPECT_FALSE(s->SetValue(&object, &rotation));
    ExpectVec3Eq(object.GetScale(), {2.0f, 3.0f, 4.0f});

    const Core::PropertyValue scale(Core::Vector3{5.0f, 6.0f, 7.0f});
    EXPECT_TRUE(s->SetValue(&object, &scale));
    ExpectVec3Eq(object.GetScale(), {5.0f, 6.0f, 7.0f});
}

// Every failing call must say so through its return value and leave both the output and the object
// unchanged.
TEST(SceneObjectPropertyTest, ForeignOrMissingOwnersAndIndicesAreRefused)
{
    SceneObject object("o");
    // A valid object whose record does not descend from SceneObject. Accepting it would mean
    // treating its memory as a SceneObject's fields.
    CameraComponent camera("cam");
    const Core::PropertyValue input(Core::Vector3{1.0f, 1.0f, 1.0f});
    const Core::PropertyValue quaternion(Core::Quaternion{0.0f, 1.0f, 0.0f, 0.0f});
    for (const char* path : {"T", "T.y", "R", "S"})
    {
        SCOPED_TRACE(path);
        const Core::Property* p = SceneObjectProperty(path);
        // Filled with a known float so that a refused read which still wrote to its output shows
        // up in the tag and number below.
        Core::PropertyValue out(3.0f);
        EXPECT_FALSE(p->GetValue(nullptr, &out));
        EXPECT_FALSE(p->GetValue(&camera, &out));
        EXPECT_EQ(out.GetTag(), 5);
        EXPECT_EQ(out.Get<float>(), 3.0f);
        EXPECT_FALSE(p->SetValue(nullptr, &input));
        EXPECT_FALSE(p->SetValue(&camera, &input));
        // With both inputs tried, "T" and "S" get a fitting vector and "R" a fitting quaternion,
        // so there the refusal has to come from the owner and not from the value's type.
        EXPECT_FALSE(p->SetValue(&camera, &quaternion));
        EXPECT_FALSE(p->SetValue(&object, nullptr));
    }

    const Core::Property* r = SceneObjectProperty("R");
    Core::PropertyValue out;
    // "R" is a single value, so index 0 reads it and index 1 is out of range.
    EXPECT_FALSE(r->GetValue(&object, 1, &out));
    EXPECT_TRUE(r->GetValue(&object, 0, &out));
    EXPECT_EQ(out.GetTag(), 9);
    EXPECT_EQ(out.Get<Core::Quaternion>(), (Core::Quaternion{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(r->SetValue(&object, 1, &quaternion));
    // Still the identity: the refused write at index 1 did not fall back to index 0.
    EXPECT_EQ(object.GetRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

// ---------------------------------------------------------------------------------------------
// Pivot

TEST(ScenePivotTest, CentreOfTheBoxAndNeverInfinite)
{
    constexpr float kLargest = std::numeric_limits<float>::max();
    struct Case
    {
        const char* label;
        BoundingBox box;
        // For the ordinary box, x is -1 + 4 * 0.5 = 1, y is 2 + 4 * 0.5 = 4 and z is 4 + 1 * 0.5 =
        // 4.5. In the widest box, max - min overflows to infinity on x and y, yet 0 is expected
        // there, while z is an ordinary 1.
        glm::vec3 centre;
    };
    const Case cases[] = {
        {"ordinary box", {{-1.0f, 2.0f, 4.0f}, {3.0f, 6.0f, 5.0f}}, {1.0f, 4.0f, 4.5f}},
        {"point", {{7.0f, -8.0f, 9.0f}, {7.0f, -8.0f, 9.0f}}, {7.0f, -8.0f, 9.0f}},
        // The empty box (min largest, max its negation) must not give an infinite centre.
        {"empty box", BoundingBox::Empty(), {0.0f, 0.0f, 0.0f}},
        {"box wider than the float range",
         {{-kLargest, -kLargest, 0.0f}, {kLargest, kLargest, 2.0f}},
         {0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        SceneObject object("o");
        object.SetPivot(c.box);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(std::isfinite(object.GetPivot()[i]));
            // The negated pivot is read through its own getter, so it is checked separately and
            // must follow each SetPivot.
            EXPECT_TRUE(std::isfinite(object.GetNegativePivot()[i]));
        }
        ExpectVec3Eq(object.GetPivot(), c.centre);
        ExpectVec3Eq(object.GetNegativePivot(), -c.centre);
        // The pivot takes no part in the matrices.
        EXPECT_EQ(object.GetLocalMatrix(), glm::mat4(1.0f));
    }

    // The centre is min + (max - min) * 0.5 in single precision.
    SceneObject object("o");
    // The y range is chosen for rounding. Near 1e7 neighbouring floats are 1 apart, so the exact
    // middle 10000001.5 cannot be stored and becomes 10000002. The expected value is computed with
    // the same steps, which allows an exact comparison.
    const BoundingBox box{{0.1f, 1e7f, -3.3f}, {0.7f, 1e7f + 3.0f, 1.9f}};
    object.SetPivot(box);
    ExpectVec3Eq(object.GetPivot(), box.min + (box.max - box.min) * 0.5f);
}
