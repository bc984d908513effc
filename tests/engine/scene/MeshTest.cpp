/*
 * Exercises the contracts of meshes, their skins and blend shapes, the plane builder, the mesh
 * component's channel weights and the scene's bounding box. The vertex count drives much of it:
 * skin entries and blend deltas follow each accepted resize, and a skin cannot be created while
 * the count is zero. Optional parts come in a fixed order, first vertices, then CreateSkin or
 * CreateBlendShapes, then the bones, palettes or channels that fill them. A component sizes its
 * weights from the mesh it is given, and the tests write those weights through the reflected
 * property. Refused calls are checked twice, once for the return value and once for state left
 * untouched. The bounds tests place meshes in an object tree, update the scene and then read the
 * united box and the root's pivots.
 */
#include "engine/scene/Mesh.h"

#include "engine/core/Context.h"
#include "engine/core/Property.h"
#include "engine/scene/Material.h"
#include "engine/scene/Scene.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Core = HalvoViewer::Engine::Core;
namespace Render = HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Scene;
using HalvoViewer::Testing::LogCapture;

namespace
{

// Severity passed to LogCapture to pick out the messages a refused call must produce.
constexpr int kError = 4;

// Compares exactly, so it suits values that floats hold without rounding. Negative zero equals
// zero here, while a NaN component fails even against NaN.
void ExpectVec3Eq(const glm::vec3& actual, const glm::vec3& expected)
{
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// The tolerance is absolute and applies to each component separately. A tolerance of zero demands
// equality.
void ExpectVec3Near(const glm::vec3& actual, const glm::vec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Stricter than comparing fields with zero: padding bytes count, and a float holding -0.0 fails
// because its sign bit is set. A size of zero gives true without reading the pointer.
bool AllBytesZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// The property belongs to the type and not to one component, so callers pass the component as
// owner on each read or write.
const Core::Property* WeightsProperty()
{
    return MeshComponent::StaticType()->FindProperty("BlendShapeChannelWeights");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Building a mesh

TEST(MeshTest, NewMeshIsEmpty)
{
    Scene scene("s");
    std::shared_ptr<Mesh> mesh = scene.CreateMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(scene.GetMeshCount(), 1u);
    EXPECT_EQ(scene.GetMesh(0), mesh);
    EXPECT_EQ(scene.GetMesh(1), nullptr);
    EXPECT_EQ(mesh->GetName(), "");

    EXPECT_EQ(mesh->GetVertexFormat(), 0);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetVertexStride(), 0u);
    EXPECT_EQ(mesh->GetIndexCount(), 0u);
    EXPECT_EQ(mesh->GetSubMeshCount(), 0u);
    EXPECT_EQ(mesh->GetMaterialCount(), 0u);
    // Lookups by index on an empty mesh answer with null, so a caller can probe slot 0 without
    // checking the count first.
    EXPECT_EQ(mesh->GetMaterial(0), nullptr);
    EXPECT_FALSE(mesh->HasSkin());
    EXPECT_EQ(mesh->GetSkinVertices(), nullptr);
    EXPECT_EQ(mesh->GetSkinVertexCount(), 0u);
    EXPECT_EQ(mesh->GetBones(), nullptr);
    EXPECT_EQ(mesh->GetBonePaletteCount(), 0u);
    EXPECT_EQ(mesh->GetBonePalette(0), nullptr);
    EXPECT_FALSE(mesh->HasBlendShapes());
    EXPECT_EQ(mesh->GetBlendShapeChannelCount(), 0u);
    EXPECT_EQ(mesh->GetBlendShapeChannelName(0), nullptr);
    EXPECT_EQ(mesh->GetBlendShapeTargetDeltas(0, 0), nullptr);
    EXPECT_EQ(mesh->GetGeometryMatrix(), glm::mat4(1.0f));
    // All zero, not the empty box.
    ExpectVec3Eq(mesh->GetBounds().min, glm::vec3(0.0f));
    ExpectVec3Eq(mesh->GetBounds().max, glm::vec3(0.0f));
    EXPECT_EQ(mesh->FindRenderComponent(Render::RenderComponent::StaticType()), nullptr);
    // Asking for the root type as well shows that the null above is not just a mismatch of type:
    // the mesh has no render component to offer.
    EXPECT_EQ(mesh->FindRenderComponent(Core::Object::StaticType()), nullptr);
}

TEST(MeshTest, SetVertexFormatAcceptsOnlyFormatOne)
{
    Mesh mesh("m");
    // Covers both neighbours of the accepted value, a negative one and a large one. The count of 4
    // passed along must not be stored either, or the mesh would report vertices that have no
    // layout.
    for (int32_t format : {0, 2, -1, 255})
    {
        SCOPED_TRACE(format);
        EXPECT_FALSE(mesh.SetVertexFormat(format, 4));
        EXPECT_EQ(mesh.GetVertexFormat(), 0);
        EXPECT_EQ(mesh.GetVertexCount(), 0u);
        EXPECT_EQ(mesh.GetVertexStride(), 0u);
    }

    ASSERT_TRUE(mesh.SetVertexFormat(1, 3));
    EXPECT_EQ(mesh.GetVertexCount(), 3u);
    // A vertex holds a position, a normal and a texture coordinate, so 3 + 3 + 2 floats of 4 bytes
    // give 32.
    EXPECT_EQ(mesh.GetVertexStride(), 32u);
    EXPECT_TRUE(AllBytesZero(mesh.GetVertexData(), 3 * 32));
    // A nonzero fill makes kept bytes distinguishable from bytes that the next resize clears.
    std::memset(mesh.GetVertexData(), 0xAB, 3 * 32);

    // Growing keeps the existing bytes and zero-fills the new ones.
    ASSERT_TRUE(mesh.SetVertexFormat(1, 5));
    EXPECT_EQ(mesh.GetVertexCount(), 5u);
    EXPECT_EQ(mesh.GetVertexData()[0], 0xAB);
    // Offset 95 is the last byte of the three old vertices, so together with offset 0 both ends of
    // the kept range are checked.
    EXPECT_EQ(mesh.GetVertexData()[3 * 32 - 1], 0xAB);
    EXPECT_TRUE(AllBytesZero(mesh.GetVertexData() + 3 * 32, 2 * 32));

    // Growing again after a shrink zero-fills too, though the storage still holds the old bytes.
    std::memset(mesh.GetVertexData(), 0xAB, 5 * 32);
    ASSERT_TRUE(mesh.SetVertexFormat(1, 2));
    ASSERT_TRUE(mesh.SetVertexFormat(1, 5));
    EXPECT_EQ(mesh.GetVertexData()[2 * 32 - 1], 0xAB);
    // Two vertices survive the shrink, which is bytes 0 to 63. The 96 bytes from offset 64 were
    // filled before it and must now read as zero.
    EXPECT_TRUE(AllBytesZero(mesh.GetVertexData() + 2 * 32, 3 * 32));

    // A refusal later changes nothing either.
    EXPECT_FALSE(mesh.SetVertexFormat(2, 1));
    EXPECT_EQ(mesh.GetVertexFormat(), 1);
    EXPECT_EQ(mesh.GetVertexCount(), 5u);
}

TEST(MeshTest, IndicesSubMeshesAndMaterials)
{
    Mesh mesh("m");
    ASSERT_TRUE(mesh.ResizeIndices(3));
    EXPECT_EQ(mesh.GetIndexCount(), 3u);
    EXPECT_EQ(mesh.GetIndexData()[2], 0u);
    mesh.GetIndexData()[0] = 7;
    ASSERT_TRUE(mesh.ResizeIndices(6));
    EXPECT_EQ(mesh.GetIndexData()[0], 7u);
    EXPECT_EQ(mesh.GetIndexData()[5], 0u);
    // Growing again after a shrink zero-fills too.
    mesh.GetIndexData()[4] = 9;
    ASSERT_TRUE(mesh.ResizeIndices(2));
    ASSERT_TRUE(mesh.ResizeIndices(6));
    EXPECT_EQ(mesh.GetIndexData()[0], 7u);
    EXPECT_EQ(mesh.GetIndexData()[4], 0u);

    // The range starts at index 3 and takes 3 indices, the second triangle of the six. Material
    // slot 1 is named before any material has been added, so sub-meshes and materials can be
    // filled in either order.
    mesh.AddSubMesh({-1, 1, 3, 3});
    ASSERT_EQ(mesh.GetSubMeshCount(), 1u);
    EXPECT_EQ(mesh.GetSubMesh(0).reserved, -1);
    EXPECT_EQ(mesh.GetSubMesh(0).materialIndex, 1);
    EXPECT_EQ(mesh.GetSubMesh(0).firstIndex, 3);
    EXPECT_EQ(mesh.GetSubMesh(0).indexCount, 3);

    auto first = std::make_shared<LambertMaterial>("a");
    auto second = std::make_shared<PhongMaterial>("b");
    mesh.AddMaterial(first);
    mesh.AddMaterial(second);
    EXPECT_EQ(mesh.GetMaterialCount(), 2u);
    // Slots follow the order of the AddMaterial calls, which is what a sub-mesh's materialIndex
    // relies on. Different material classes share the one list.
    EXPECT_EQ(mesh.GetMaterial(0), first.get());
    EXPECT_EQ(mesh.GetMaterial(1), second.get());
    EXPECT_EQ(mesh.GetMaterial(2), nullptr);

    const glm::mat4 geometry = glm::translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f});
    mesh.SetGeometryMatrix(geometry);
    EXPECT_EQ(mesh.GetGeometryMatrix(), geometry);
}

// ---------------------------------------------------------------------------------------------
// Skins

TEST(MeshSkinTest, CreateSkinNeedsVertices)
{
    Mesh mesh("m");
    {
        // The inner block ends this capture before the next one starts, so each set of
        // expectations sees the messages of its own CreateSkin call.
        LogCapture log;
        EXPECT_FALSE(mesh.CreateSkin());
        EXPECT_EQ(log.Texts(kError), std::vector<std::string>{"Mesh::CreateSkin(): Vertex Data is empty"});
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    EXPECT_FALSE(mesh.HasSkin());

    ASSERT_TRUE(mesh.SetVertexFormat(1, 5));
    {
        LogCapture log;
        EXPECT_TRUE(mesh.CreateSkin());
        EXPECT_TRUE(log.Lines().empty());
    }
    ASSERT_TRUE(mesh.HasSkin());
    EXPECT_EQ(mesh.GetSkinVertexCount(), 5u);
    ASSERT_NE(mesh.GetSkinVertices(), nullptr);
    // A new skin has one zeroed entry per vertex, so no vertex carries a weight until the caller
    // writes it. Bones and palettes start out empty and are added separately.
    EXPECT_TRUE(AllBytesZero(mesh.GetSkinVertices(), 5 * sizeof(Mesh::SkinVertex)));
    EXPECT_EQ(mesh.GetBoneCount(), 0u);
    EXPECT_EQ(mesh.GetBonePaletteCount(), 0u);
}

TEST(MeshSkinTest, BonesAndPalettesNeedASkin)
{
    Mesh mesh("m");
    SceneObject node("bone");
    Mesh::Bone bone;
    bone.node = &node;
    bone.bindMatrix = glm::scale(glm::mat4(1.0f), {2.0f, 2.0f, 2.0f});
    Mesh::BonePalette palette;
    palette.first = 4;
    palette.count = 8;
    palette.bones[0] = 0;

    // The same bone and palette are accepted further down once a skin exists, so the missing skin
    // is the sole reason for these refusals.
    EXPECT_FALSE(mesh.AddBone(bone));
    EXPECT_FALSE(mesh.AddBonePalette(palette));
    EXPECT_EQ(mesh.GetBonePaletteCount(), 0u);
    EXPECT_EQ(mesh.GetBones(), nullptr);

    ASSERT_TRUE(mesh.SetVertexFormat(1, 12));
    ASSERT_TRUE(mesh.CreateSkin());
    EXPECT_TRUE(mesh.AddBone(bone));
    EXPECT_TRUE(mesh.AddBonePalette(palette));
    ASSERT_EQ(mesh.GetBoneCount(), 1u);
    ASSERT_NE(mesh.GetBones(), nullptr);
    // The bone keeps the node pointer as given, so it refers to the caller's object and not to a
    // copy of it.
    EXPECT_EQ(mesh.GetBones()[0].node, &node);
    EXPECT_EQ(mesh.GetBones()[0].bindMatrix, bone.bindMatrix);
    ASSERT_EQ(mesh.GetBonePaletteCount(), 1u);
    const Mesh::BonePalette* stored = mesh.GetBonePalette(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->first, 4);
    EXPECT_EQ(stored->count, 8);
    EXPECT_EQ(stored->bones[0], 0);
    // Only entry 0 was set above. The last entry still being -1 shows that the whole array, with
    // its unused slots, reached the stored palette.
    EXPECT_EQ(stored->bones[63], -1);
    EXPECT_EQ(mesh.GetBonePalette(1), nullptr);
}

TEST(MeshSkinTest, BonePaletteStartsEmpty)
{
    const Mesh::BonePalette palette;
    EXPECT_EQ(palette.first, 0);
    EXPECT_EQ(palette.count, 0);
    // This must stop the test on a mismatch, because the loop below reads entries 0 to 63 and a
    // smaller array would be read past its end.
    ASSERT_EQ(Mesh::BonePalette::kMaxBones, 64);
    // Unused entries need a value that cannot be mistaken for a bone index. Zero would not do,
    // since it names the first bone.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(palette.bones[i], -1) << "entry " << i;
}

TEST(MeshSkinTest, FailedCreateSkinKeepsTheSkinAndASuccessfulOneReplacesIt)
{
    Mesh mesh("m");
    SceneObject node("bone");
    ASSERT_TRUE(mesh.SetVertexFormat(1, 3));
    ASSERT_TRUE(mesh.CreateSkin());
    ASSERT_TRUE(mesh.AddBone({&node, glm::mat4(1.0f)}));
    ASSERT_TRUE(mesh.AddBonePalette(Mesh::BonePalette()));

    // Zero vertices is an accepted resize, and it is the way to make the next CreateSkin fail
    // while a skin with a bone and a palette is still in place.
    ASSERT_TRUE(mesh.SetVertexFormat(1, 0));
    {
        LogCapture log;
        EXPECT_FALSE(mesh.CreateSkin());
        EXPECT_TRUE(log.Contains(kError, "Mesh::CreateSkin(): Vertex Data is empty"));
    }
    // HasSkin tells whether a skin exists, not whether it has entries, so it stays true with no
    // vertices left. The check for vertices has to come before the old skin is dropped, or a
    // failed call would lose the bones.
    EXPECT_TRUE(mesh.HasSkin());
    EXPECT_EQ(mesh.GetBoneCount(), 1u);
    EXPECT_EQ(mesh.GetBonePaletteCount(), 1u);

    ASSERT_TRUE(mesh.SetVertexFormat(1, 2));
    // The old skin was resized to two entries along with the vertices. Marking one of them proves
    // that the zeros below come from a fresh skin and not from the resize.
    mesh.GetSkinVertices()[1].weights[0] = 1.0f;
    ASSERT_TRUE(mesh.CreateSkin());
    EXPECT_EQ(mesh.GetSkinVertexCount(), 2u);
    EXPECT_TRUE(AllBytesZero(mesh.GetSkinVertices(), 2 * sizeof(Mesh::SkinVertex)));
    // Bones and palettes belong to the skin and go with it, so after a successful CreateSkin they
    // must be added again.
    EXPECT_EQ(mesh.GetBoneCount(), 0u);
    EXPECT_EQ(mesh.GetBonePaletteCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Blend shapes

TEST(MeshBlendShapeTest, ChannelsTargetsAndDeltas)
{
    Mesh mesh("m");
    ASSERT_TRUE(mesh.SetVertexFormat(1, 4));
    // Channels need the list that CreateBlendShapes makes. Without it the call is refused and does
    // not create the list on its own.
    EXPECT_FALSE(mesh.AddBlendShapeChannel("smile", 2));
    EXPECT_FALSE(mesh.HasBlendShapes());
    EXPECT_EQ(mesh.GetBlendShapeChannelCount(), 0u);

    ASSERT_TRUE(mesh.CreateBlendShapes());
    // This reports that the list exists, which is already true with no channels in it. Code that
    // needs a channel has to check the count as well.
    EXPECT_TRUE(mesh.HasBlendShapes());
    EXPECT_EQ(mesh.GetBlendShapeChannelCount(), 0u);
    EXPECT_EQ(mesh.GetBlendShapeChannelName(0), nullptr);

    ASSERT_TRUE(mesh.AddBlendShapeChannel("smile", 2));
    ASSERT_TRUE(mesh.AddBlendShapeChannel("frown", 1));
    ASSERT_EQ(mesh.GetBlendShapeChannelCount(), 2u);
    EXPECT_STREQ(mesh.GetBlendShapeChannelName(0), "smile");
    EXPECT_STREQ(mesh.GetBlendShapeChannelName(1), "frown");
    EXPECT_EQ(mesh.GetBlendShapeChannelName(2), nullptr);
    // The result is the channel's position in the order of adding. Callers must test for -1 before
    // using it as an unsigned index.
    EXPECT_EQ(mesh.FindBlendShapeChannel("frown"), 1);
    EXPECT_EQ(mesh.FindBlendShapeChannel("grin"), -1);

    EXPECT_EQ(mesh.GetBlendShapeTargetCount(0), 2u);
    EXPECT_EQ(mesh.GetBlendShapeTargetCount(1), 1u);
    struct Case
    {
        uint32_t channel;
        uint32_t target;
        bool exists;
    };
    // Target 1 exists in channel 0 but not in channel 1, so the limit has to be taken from the
    // channel asked for. The entries {0, 2} and {2, 0} step just past the last target and the last
    // channel.
    const Case cases[] = {
        {0, 0, true}, {0, 1, true}, {0, 2, false}, {1, 0, true}, {1, 1, false}, {2, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " target " << c.target);
        const Mesh::BlendShapeDelta* deltas = mesh.GetBlendShapeTargetDeltas(c.channel, c.target);
        EXPECT_EQ(deltas != nullptr, c.exists);
        // Each existing target has one delta for each of the 4 vertices. A missing target gives a
        // count of 0 along with the null pointer, so a loop over the count does nothing.
        EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(c.channel, c.target), c.exists ? 4u : 0u);
        if (deltas != nullptr)
        {
            EXPECT_TRUE(AllBytesZero(deltas, 4 * sizeof(Mesh::BlendShapeDelta)));
        }
    }

    // The two targets of one channel have storage of their own.
    mesh.GetBlendShapeTargetDeltas(0, 0)[3].position = {1.0f, 2.0f, 3.0f};
    ExpectVec3Eq(mesh.GetBlendShapeTargetDeltas(0, 1)[3].position, glm::vec3(0.0f));

    // A new list replaces the old one.
    ASSERT_TRUE(mesh.CreateBlendShapes());
    EXPECT_EQ(mesh.GetBlendShapeChannelCount(), 0u);
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltas(0, 0), nullptr);
}

TEST(MeshBlendShapeTest, VertexResizeKeepsSkinAndDeltasCoveringEveryVertex)
{
    Mesh mesh("m");
    ASSERT_TRUE(mesh.SetVertexFormat(1, 4));
    ASSERT_TRUE(mesh.CreateSkin());
    ASSERT_TRUE(mesh.CreateBlendShapes());
    ASSERT_TRUE(mesh.AddBlendShapeChannel("a", 2));
    // The marks sit on vertex 3, the last one before the resize, and one is in the second target,
    // so a resize that handled just the first target or dropped the tail would show up here.
    mesh.GetSkinVertices()[3].weights[0] = 0.5f;
    mesh.GetBlendShapeTargetDeltas(0, 1)[3].normal = {0.0f, 1.0f, 0.0f};

    ASSERT_TRUE(mesh.SetVertexFormat(1, 7));
    EXPECT_EQ(mesh.GetVertexCount(), 7u);
    EXPECT_EQ(mesh.GetSkinVertexCount(), 7u);
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(0, 0), 7u);
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(0, 1), 7u);
    EXPECT_EQ(mesh.GetSkinVertices()[3].weights[0], 0.5f);
    ExpectVec3Eq(mesh.GetBlendShapeTargetDeltas(0, 1)[3].normal, {0.0f, 1.0f, 0.0f});
    // Growing from 4 to 7 adds entries 4, 5 and 6. They must be zero in the skin and in both
    // targets, so new vertices start without weights or offsets.
    EXPECT_TRUE(AllBytesZero(mesh.GetSkinVertices() + 4, 3 * sizeof(Mesh::SkinVertex)));
    EXPECT_TRUE(AllBytesZero(mesh.GetBlendShapeTargetDeltas(0, 0) + 4, 3 * sizeof(Mesh::BlendShapeDelta)));
    EXPECT_TRUE(AllBytesZero(mesh.GetBlendShapeTargetDeltas(0, 1) + 4, 3 * sizeof(Mesh::BlendShapeDelta)));

    // A channel added now takes the new count.
    ASSERT_TRUE(mesh.AddBlendShapeChannel("b", 1));
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(1, 0), 7u);

    // Shrinking has to reach all three targets, including the one in the channel added after the
    // first resize. A target left at 7 would no longer match the vertices.
    ASSERT_TRUE(mesh.SetVertexFormat(1, 2));
    EXPECT_EQ(mesh.GetSkinVertexCount(), 2u);
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(0, 0), 2u);
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(0, 1), 2u);
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(1, 0), 2u);

    // A refused format touches none of it.
    EXPECT_FALSE(mesh.SetVertexFormat(2, 9));
    EXPECT_EQ(mesh.GetSkinVertexCount(), 2u);
    EXPECT_EQ(mesh.GetBlendShapeTargetDeltaCount(1, 0), 2u);
}

// ---------------------------------------------------------------------------------------------
// Plane mesh

TEST(PlaneMeshTest, RefusesMissingInputsAndWrongSizes)
{
    auto material = std::make_shared<SimpleMaterial>("plane");
    struct Case
    {
        const char* label;
        bool withScene;
        bool withMaterial;
        float width;
        float height;
        const char* error;
    };
    // Each row breaks one condition and keeps the others valid, so the message must come from that
    // condition. NaN has its own row because a check written as width <= 0 is false for NaN and
    // would let it through, while a negated width > 0 catches it.
    const Case cases[] = {
        {"no scene", false, true, 2.0f, 1.0f, "CreatePlaneMesh(): scene or material is nullptr."},
        {"no material", true, false, 2.0f, 1.0f, "CreatePlaneMesh(): scene or material is nullptr."},
        {"width zero", true, true, 0.0f, 1.0f, "CreatePlaneMesh(): Wrong size[0, 1]."},
        {"height negative", true, true, 2.0f, -1.5f, "CreatePlaneMesh(): Wrong size[2, -1.5]."},
        {"width not a number", true, true, std::nanf(""), 1.0f, "CreatePlaneMesh(): Wrong size[nan, 1]."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Scene scene("s");
        // Created after the scene, so the capture covers the plane call alone and the comparison
        // below can ask for exactly one error.
        LogCapture log;
        SceneObject* object =
            CreatePlaneMesh(c.withScene ? &scene : nullptr, c.withMaterial ? material : nullptr, c.width,
                            c.height, "plane", nullptr);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(log.Texts(kError), std::vector<std::string>{c.error});
        // The inputs must be checked before anything is created, or a refusal would leave a stray
        // object or mesh in the scene. In the row without a scene this holds by itself, as the
        // local scene is not passed in.
        EXPECT_EQ(scene.GetRoot()->GetChildCount(), 0u);
        EXPECT_EQ(scene.GetMeshCount(), 0u);
    }
}

TEST(PlaneMeshTest, BuildsOneQuadUnderTheRoot)
{
    Scene scene("s");
    auto material = std::make_shared<SimpleMaterial>("plane");
    LogCapture log;
    SceneObject* object = CreatePlaneMesh(&scene, material, 2.0f, 1.0f, "aim", nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(object->GetName(), "aim");
    // A null parent means the scene's root.
    EXPECT_EQ(object->GetParent(), scene.GetRoot());
    ASSERT_EQ(scene.GetRoot()->GetChildCount(), 1u);
    EXPECT_EQ(scene.GetRoot()->GetChild(0), object);

    // The lookup returns a base pointer, and the cast relies on it having matched by type. A null
    // result stays null through the cast, so the assertion that follows still catches it.
    auto* component = static_cast<MeshComponent*>(object->GetComponent(MeshComponent::StaticType()));
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetName(), "");
    ASSERT_EQ(scene.GetMeshCount(), 1u);
    const Mesh* mesh = component->GetMesh();
    ASSERT_EQ(mesh, scene.GetMesh(0).get());

    ASSERT_EQ(mesh->GetVertexFormat(), 1);
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    struct Expected
    {
        glm::vec3 position;
        glm::vec2 uv;
    };
    // The plane is centred on the origin, so width 2 gives x = -1 and 1, and height 1 gives y =
    // -0.5 and 0.5. Corners run top left, bottom left, bottom right, top right, and the second
    // texture coordinate grows upwards.
    const Expected expected[4] = {
        {{-1.0f, 0.5f, 0.0f}, {0.0f, 1.0f}},
        {{-1.0f, -0.5f, 0.0f}, {0.0f, 0.0f}},
        {{1.0f, -0.5f, 0.0f}, {1.0f, 0.0f}},
        {{1.0f, 0.5f, 0.0f}, {1.0f, 1.0f}},
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const Mesh::Vertex& v = mesh->GetVertices()[i];
        ExpectVec3Eq(v.position, expected[i].position);
        ExpectVec3Eq(v.normal, {0.0f, 0.0f, 1.0f});
        EXPECT_EQ(v.uv, expected[i].uv);
    }

    ASSERT_EQ(mesh->GetIndexCount(), 6u);
    const std::vector<uint32_t> indices(mesh->GetIndexData(), mesh->GetIndexData() + 6);
    // Two triangles share the diagonal from corner 0 to corner 2. Both run counter-clockwise when
    // seen from +Z, which agrees with the normal (0, 0, 1). Reordering the corners without the
    // indices would break that.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
    EXPECT_EQ(mesh->GetSubMesh(0).reserved, -1);
    EXPECT_EQ(mesh->GetSubMesh(0).materialIndex, 0);
    EXPECT_EQ(mesh->GetSubMesh(0).firstIndex, 0);
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 6);
    ASSERT_EQ(mesh->GetMaterialCount(), 1u);
    EXPECT_EQ(mesh->GetMaterial(0), material.get());
    EXPECT_FALSE(mesh->HasSkin());
    EXPECT_FALSE(mesh->HasBlendShapes());
    // The bounds are left as they were: all zero.
    ExpectVec3Eq(mesh->GetBounds().min, glm::vec3(0.0f));
    // In a bounds computation such a mesh counts as a single point at its object's position and
    // not as an area, as UnsetBoundsCountAsTheWorldOrigin shows.
    ExpectVec3Eq(mesh->GetBounds().max, glm::vec3(0.0f));
}

TEST(PlaneMeshTest, GoesUnderTheGivenParent)
{
    Scene scene("s");
    SceneObject* parent = scene.GetRoot()->AddChild("holder");
    SceneObject* object =
        CreatePlaneMesh(&scene, std::make_shared<LambertMaterial>("m"), 4.0f, 4.0f, "p", parent);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetParent(), parent);
    // The root still has just the holder, so the plane was not attached in both places.
    EXPECT_EQ(scene.GetRoot()->GetChildCount(), 1u);
    EXPECT_EQ(parent->FindChild("p"), object);
}

// ---------------------------------------------------------------------------------------------
// Mesh component and channel weights

namespace
{

// Builds a mesh whose channel indices follow the order of the names. It uses EXPECT and not ASSERT
// because gtest's fatal assertions return without a value and do not compile in a function that
// returns one.
std::shared_ptr<Mesh> MeshWithChannels(Scene& scene, const std::vector<std::string>& names)
{
    std::shared_ptr<Mesh> mesh = scene.CreateMesh();
    EXPECT_TRUE(mesh->SetVertexFormat(1, 4));
    EXPECT_TRUE(mesh->CreateBlendShapes());
    for (const std::string& name : names)
        EXPECT_TRUE(mesh->AddBlendShapeChannel(name, 1));
    return mesh;
}

} // namespace

TEST(MeshComponentTest, SetMeshSizesTheWeights)
{
    Scene scene("s");
    MeshComponent component("c");
    EXPECT_EQ(component.GetMesh(), nullptr);
    EXPECT_EQ(component.GetBlendShapeWeightCount(), 0u);
    // Reading a weight that does not exist gives 0, the same as an unused channel, so readers need
    // no mesh and no range check.
    EXPECT_EQ(component.GetBlendShapeWeight(0), 0.0f);

    std::shared_ptr<Mesh> mesh = MeshWithChannels(scene, {"a", "b", "c"});
    component.SetMesh(mesh);
    EXPECT_EQ(component.GetMesh(), mesh.get());
    ASSERT_EQ(component.GetBlendShapeWeightCount(), 3u);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(component.GetBlendShapeWeight(i), 0.0f);

    const Core::PropertyValue weight(0.75f);
    ASSERT_TRUE(WeightsProperty()->SetValue(&component, 1, &weight));
    EXPECT_EQ(component.GetBlendShapeWeight(1), 0.75f);
    EXPECT_EQ(component.GetBlendShapeWeight(3), 0.0f);
    // The largest index guards against checks that compute index + 1, which would wrap to 0, or
    // that convert to a signed type, where it becomes -1.
    EXPECT_EQ(component.GetBlendShapeWeight(std::numeric_limits<uint64_t>::max()), 0.0f);

    // Setting the mesh again starts the weights over.
    component.SetMesh(mesh);
    EXPECT_EQ(component.GetBlendShapeWeight(1), 0.0f);

    // Weight 0 is made nonzero before the mesh is removed, so the zeros read afterwards show that
    // the old weights are gone and not merely that they were unset.
    ASSERT_TRUE(WeightsProperty()->SetValue(&component, 0, &weight));
    component.SetMesh(nullptr);
    EXPECT_EQ(component.GetMesh(), nullptr);
    EXPECT_EQ(component.GetBlendShapeWeightCount(), 0u);
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_EQ(component.GetBlendShapeWeight(i), 0.0f);

    // A mesh without blend shapes has no weights.
    std::shared_ptr<Mesh> plain = scene.CreateMesh();
    component.SetMesh(plain);
    EXPECT_EQ(component.GetBlendShapeWeightCount(), 0u);
}

TEST(MeshComponentTest, ChannelWeightsArrayProperty)
{
    const Core::TypeRecord* record = MeshComponent::StaticType();
    ASSERT_EQ(record->GetPropertyCount(), 1u);
    const Core::Property* weights = WeightsProperty();
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(record->GetPropertyAt(0), weights);
    EXPECT_EQ(record->GetPropertyAt(1), nullptr);
    EXPECT_TRUE(weights->IsArray());
    EXPECT_EQ(weights->GetValueType(), Core::kValueFloat);

    Scene scene("s");
    MeshComponent component("c");
    component.SetMesh(MeshWithChannels(scene, {"blink", "smile", "frown"}));
    EXPECT_EQ(weights->GetArraySize(&component), 3u);

    struct Lookup
    {
        const char* name;
        int64_t index;
    };
    // Names match in full and by case. A different capital, the empty string and a prefix of a
    // real name are all misses.
    const Lookup lookups[] = {{"blink", 0},  {"smile", 1}, {"frown", 2},
                              {"Smile", -1}, {"", -1},     {"smil", -1}};
    for (const Lookup& c : lookups)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(weights->FindArrayIndex(&component, c.name), c.index);
    }

    const Core::PropertyValue half(0.5f);
    EXPECT_TRUE(weights->SetValue(&component, 2, &half));
    EXPECT_EQ(component.GetBlendShapeWeight(2), 0.5f);
    // Starts out holding a vector so that the tag check below proves GetValue replaces the type of
    // the value and not just its contents.
    Core::PropertyValue read(Core::Vector3{});
    EXPECT_TRUE(weights->GetValue(&component, 2, &read));
    EXPECT_EQ(read.GetTag(), Core::kValueFloat);
    EXPECT_EQ(read.Get<float>(), 0.5f);

    // Outside the array, a wrong tag, or a foreign owner: refused, nothing written.
    const Core::PropertyValue vector(Core::Vector3{1.0f, 1.0f, 1.0f});
    SceneObject stranger("o");
    EXPECT_FALSE(weights->SetValue(&component, 3, &half));
    // Indices are signed here, so -1, the result of a failed FindArrayIndex, can be passed
    // straight on and is refused.
    EXPECT_FALSE(weights->SetValue(&component, -1, &half));
    EXPECT_FALSE(weights->GetValue(&component, 3, &read));
    EXPECT_FALSE(weights->GetValue(&component, -1, &read));
    // Index 1 is in range, so the tag is the sole reason for this refusal. A vector is not
    // converted to a float.
    EXPECT_FALSE(weights->SetValue(&component, 1, &vector));
    // The owner's type has to be checked before it is treated as a mesh component, or this write
    // would land in the memory of an unrelated object.
    EXPECT_FALSE(weights->SetValue(&stranger, 0, &half));
    EXPECT_EQ(weights->GetArraySize(&stranger), 0u);
    EXPECT_EQ(weights->FindArrayIndex(&stranger, "smile"), -1);
    EXPECT_EQ(weights->GetArraySize(nullptr), 0u);
    EXPECT_EQ(component.GetBlendShapeWeight(0), 0.0f);
    // Channels 0 and 1 were the targets of refused writes or were never written, so both must
    // still be 0. Channel 2 keeps the 0.5 from the accepted write.
    EXPECT_EQ(component.GetBlendShapeWeight(1), 0.0f);

    // Without a mesh the array is empty and no name is found.
    MeshComponent empty("e");
    EXPECT_EQ(weights->GetArraySize(&empty), 0u);
    for (const char* name : {"blink", "smile", ""})
        EXPECT_EQ(weights->FindArrayIndex(&empty, name), -1) << name;
    EXPECT_FALSE(weights->SetValue(&empty, 0, &half));
    EXPECT_FALSE(weights->GetValue(&empty, &read));
}

// ---------------------------------------------------------------------------------------------
// Scene bounds

namespace
{

// Gives each test its own scene and context, so objects and meshes do not carry over between
// tests.
class SceneBoundsTest : public testing::Test
{
protected:
    SceneBoundsTest() : scene_("bounds") {}

    // An object under the parent with a mesh of the given local bounds.
    SceneObject* AddMeshObject(SceneObject* parent, const char* name, const BoundingBox& bounds)
    {
        SceneObject* object = parent->AddChild(name);
        std::shared_ptr<Mesh> mesh = scene_.CreateMesh();
        // The mesh gets no vertices, so its bounds are exactly the box given here and the tests
        // can choose boxes without building geometry.
        mesh->SetBounds(bounds);
        object->CreateComponent<MeshComponent>()->SetMesh(mesh);
        return object;
    }

    // Updates the scene before computing, so tests can add objects and change transforms freely
    // beforehand. They also read the root's pivots after this call, not before it.
    BoundingBox UpdateAndCompute()
    {
        scene_.Update(&context_);
        return scene_.ComputeBounds();
    }

    Scene scene_;
    Core::Context context_;
};

void ExpectBox(const BoundingBox& actual, const glm::vec3& min, const glm::vec3& max, float tolerance)
{
    ExpectVec3Near(actual.min, min, tolerance);
    ExpectVec3Near(actual.max, max, tolerance);
}

} // namespace

TEST_F(SceneBoundsTest, NoMeshGivesTheEmptyBoxAndAFinitePivot)
{
    scene_.GetRoot()->AddChild("bare")->CreateComponent<MeshComponent>(); // a component without a mesh
    const BoundingBox bounds = UpdateAndCompute();
    constexpr float kLargest = std::numeric_limits<float>::max();
    // The empty box is inverted, with its minimum at the largest float and its maximum at the
    // lowest. Any real box united with it then wins on both sides.
    ExpectVec3Eq(bounds.min, glm::vec3(kLargest));
    ExpectVec3Eq(bounds.max, glm::vec3(-kLargest));
    for (int i = 0; i < 3; ++i)
    {
        // The width of the inverted box, max - min, overflows to minus infinity, so a centre
        // derived from it would not be finite. With no mesh the pivots must stay at zero.
        EXPECT_TRUE(std::isfinite(scene_.GetRoot()->GetPivot()[i]));
        EXPECT_TRUE(std::isfinite(scene_.GetRoot()->GetNegativePivot()[i]));
    }
    ExpectVec3Eq(scene_.GetRoot()->GetPivot(), glm::vec3(0.0f));
    ExpectVec3Eq(scene_.GetRoot()->GetNegativePivot(), glm::vec3(0.0f));
}

TEST_F(SceneBoundsTest, TurnedAndMovedObjectGivesTheBoxOfItsCorners)
{
    // The three half sizes differ, so a swapped or skipped axis changes the result.
    SceneObject* object = AddMeshObject(scene_.GetRoot(), "box", {{-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}});
    object->SetTranslation({10.0f, 0.0f, 5.0f});
    // angleAxis takes radians and, for a unit axis, gives a unit quaternion, so the turn adds no
    // scaling to the box.
    const Core::PropertyValue rotation(
        Core::FromGlm(glm::angleAxis(glm::radians(45.0f), glm::vec3(0.0f, 0.0f, 1.0f))));
    ASSERT_TRUE(SceneObject::StaticType()->FindProperty("R")->SetValue(object, &rotation));

    const BoundingBox bounds = UpdateAndCompute();
    // Turned 45 degrees about Z, the corner (1, -2) reaches furthest in X and (1, 2) in Y:
    // both 3 / sqrt(2) from the centre.
    const float reach = 3.0f / std::sqrt(2.0f);
    // The reach is about 2.121, giving x from about 7.879 to 12.121. The turn leaves Z alone, so
    // it runs from 5 - 3 = 2 to 5 + 3 = 8.
    ExpectBox(bounds, {10.0f - reach, -reach, 2.0f}, {10.0f + reach, reach, 8.0f}, 1e-5f);
    // The pivot is the centre of the united box and the negative pivot is its negation. The local
    // box is symmetric about its origin, so the centre equals the translation.
    ExpectVec3Near(scene_.GetRoot()->GetPivot(), {10.0f, 0.0f, 5.0f}, 1e-5f);
    ExpectVec3Near(scene_.GetRoot()->GetNegativePivot(), {-10.0f, 0.0f, -5.0f}, 1e-5f);
}

TEST_F(SceneBoundsTest, NestedAndScaledObjectsAreUnited)
{
    SceneObject* parent = AddMeshObject(scene_.GetRoot(), "parent", {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}});
    parent->SetTranslation({0.0f, 5.0f, 0.0f});
    parent->SetScale({2.0f, 1.0f, 1.0f});
    SceneObject* child = AddMeshObject(parent, "child", {{-1.0f, -1.0f, -1.0f}, {0.0f, 0.0f, 0.0f}});
    // The child inherits the parent's transform: its x range [-1, 0] is doubled to [-2, 0], its y
    // range [-1, 0] moves up by 5 to [4, 5], and its own shift of -4 takes z to [-5, -4].
    child->SetTranslation({0.0f, 0.0f, -4.0f});

    const BoundingBox bounds = UpdateAndCompute();
    // parent: [0, 2] x [5, 6] x [0, 1]; child: x [-2, 0], y [4, 5], z [-5, -4].
    ExpectBox(bounds, {-2.0f, 4.0f, -5.0f}, {2.0f, 6.0f, 1.0f}, 1e-6f);
    // The centre is ((-2 + 2) / 2, (4 + 6) / 2, (-5 + 1) / 2), which lies in neither object's own
    // centre and so depends on both boxes.
    ExpectVec3Near(scene_.GetRoot()->GetPivot(), {0.0f, 5.0f, -2.0f}, 1e-6f);
}

TEST_F(SceneBoundsTest, OnlyTheFirstMeshComponentCounts)
{
    SceneObject* object = AddMeshObject(scene_.GetRoot(), "twice", {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}});
    std::shared_ptr<Mesh> big = scene_.CreateMesh();
    // Far larger than the first box, so counting this mesh even once would push the result out to
    // 100 on each side.
    big->SetBounds({{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}});
    object->CreateComponent<MeshComponent>()->SetMesh(big);

    // A first mesh component without a mesh hides a later one that has a mesh.
    SceneObject* hidden = scene_.GetRoot()->AddChild("hidden");
    hidden->CreateComponent<MeshComponent>();
    hidden->CreateComponent<MeshComponent>()->SetMesh(big);

    ExpectBox(UpdateAndCompute(), {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0.0f);
}

// A mesh with zero bounds is not skipped. Its box is a point at the object's local origin, which
// the transforms carry along: 1 + 2 = 3 in x, with 4 and 5 from the object itself. The result is
// therefore the object's position in the world.
TEST_F(SceneBoundsTest, UnsetBoundsCountAsTheWorldOrigin)
{
    SceneObject* parent = scene_.GetRoot()->AddChild("parent");
    parent->SetTranslation({1.0f, 0.0f, 0.0f});
    SceneObject* object = parent->AddChild("plain");
    object->SetTranslation({2.0f, 4.0f, 5.0f});
    object->CreateComponent<MeshComponent>()->SetMesh(scene_.CreateMesh());

    ExpectBox(UpdateAndCompute(), {3.0f, 4.0f, 5.0f}, {3.0f, 4.0f, 5.0f}, 0.0f);
}

TEST_F(SceneBoundsTest, MeshWithEmptyBoundsIsSkipped)
{
    AddMeshObject(scene_.GetRoot(), "nothing", BoundingBox::Empty());
    BoundingBox bounds = UpdateAndCompute();
    EXPECT_TRUE(bounds.IsEmpty());
    for (int i = 0; i < 3; ++i)
    {
        // The limits of the empty box are finite floats, so an infinity or NaN here would mean
        // that it had been put through a transform or some other arithmetic.
        EXPECT_FALSE(std::isinf(bounds.min[i]) || std::isnan(bounds.min[i]));
        EXPECT_FALSE(std::isinf(bounds.max[i]) || std::isnan(bounds.max[i]));
        EXPECT_TRUE(std::isfinite(scene_.GetRoot()->GetPivot()[i]));
    }

    SceneObject* turned = AddMeshObject(scene_.GetRoot(), "turned", BoundingBox::Empty());
    // Scaling the largest float by 2 or 3 overflows to infinity, and the factor -1 swaps minimum
    // and maximum in y, making an inverted range look like a huge real one. Emptiness must
    // therefore be tested before the transform is applied.
    turned->SetScale({2.0f, -1.0f, 3.0f});
    AddMeshObject(scene_.GetRoot(), "real", {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}});
    bounds = UpdateAndCompute();
    // Exact equality shows that the two empty boxes added nothing to the union, whatever their
    // order relative to the real one.
    ExpectBox(bounds, {1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, 0.0f);
    ExpectVec3Eq(scene_.GetRoot()->GetPivot(), {2.5f, 3.5f, 4.5f});
}
