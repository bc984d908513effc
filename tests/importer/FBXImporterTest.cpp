/*
 * Runs the scene import on small FBX files and checks the engine scene that comes out, together
 * with its progress, warnings and errors. ImportFbx does a whole import and returns these in one
 * result. Two tests drive FbxSceneConverter directly, to see its steps and who holds the scene,
 * and one drives FBXImporter itself for its handling of paths. The last two build their input in a
 * temporary folder, because it depends on unusual names or on things that are not regular files.
 */
#include "engine/scene/AnimationClip.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/SceneTexture.h"
#include "importer/FbxSceneConverter.h"
#include "tests/importer/FbxTestSupport.h"
#include "tests/support/UnusualFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

using namespace HalvoViewer::Engine::Scene;
using namespace HalvoViewer::Testing;
using HalvoViewer::Engine::Core::Cast;
using HalvoViewer::Importer::FbxSceneConverter;
namespace fs = std::filesystem;

namespace
{

// The root's components of a kind, and whether any other object has one.
int CountAnimationComponents(const SceneObject* object)
{
    // Counts the object itself and everything below it. A result of 1 for the root, together with
    // a component found on the root, proves that no other object has one.
    int count = 0;
    for (const auto& component : object->GetComponents())
        count += Cast<AnimationComponent>(component.get()) != nullptr ? 1 : 0;
    for (size_t i = 0; i < object->GetChildCount(); ++i)
        count += CountAnimationComponents(object->GetChild(i));
    return count;
}

// Direct children only, in their stored order, so a comparison with the result checks the order
// too.
std::vector<std::string> ChildNames(const SceneObject* object)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < object->GetChildCount(); ++i)
        names.push_back(object->GetChild(i)->GetName());
    return names;
}

// Indexes column first, as glm does. The assertion leaves this helper at the first element that is
// not finite, but not the calling test, which goes on with its next check.
void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected)
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            ASSERT_TRUE(std::isfinite(actual[c][r])) << "element " << c << "," << r;
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << "element " << c << "," << r;
        }
    }
}

glm::mat4 Rotation(float degrees, const glm::vec3& axis)
{
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis);
}

// A load that fails to initialize reports these two lines in this order. The tests compare the
// whole list, so an additional error fails them as well.
const char* const kDriverErrors[] = {"Importer::Import(): Failed to initialize FbxImporter.",
                                     "FBXImporter::ProcessLoadScene(): Failed to import fbx."};

} // namespace

// The progress stays where the failure met it: at step 0, with the text of that step, while the
// maximum of 8 is already set.
TEST(FBXImporterTest, MissingFileFailsAtTheFirstStep)
{
    const FbxImport result = ImportFbx(ImporterDataDir() / "no-such-file.fbx");
    EXPECT_EQ(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>(std::begin(kDriverErrors), std::end(kDriverErrors)));
    EXPECT_EQ(result.progress, 0u);
    EXPECT_EQ(result.progressMax, 8u);
    EXPECT_EQ(result.message, "Import FBX File");
}

// A file that exists but holds no FBX gives the same two errors as a missing one.
TEST(FBXImporterTest, FileThatIsNoFbxFailsToInitialize)
{
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("text.fbx", "just some words\n"));
    EXPECT_EQ(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>(std::begin(kDriverErrors), std::end(kDriverErrors)));
}

// Uses the converter without the importer around it. It reports seven steps, 0 to 6; the 8 that a
// finished import shows is not among them.
TEST(FBXImporterTest, ConverterReportsItsStepsInOrder)
{
    std::vector<std::pair<uint64_t, std::string>> steps;
    // The text is copied into a string at once, so the list does not depend on how long the
    // pointer stays valid.
    FbxSceneConverter converter([&](uint64_t step, const char* text) { steps.emplace_back(step, text); });
    ASSERT_TRUE(converter.Import(ImporterDataDir() / "nodes_cameras_lights.fbx"));
    const std::vector<std::pair<uint64_t, std::string>> expected = {
        {0, "Import FBX File"}, {1, "Triangulate"},     {2, "Analyze Materials"}, {3, "Analyze Nodes"},
        {4, "Analyze Meshes"},  {5, "Analyze Cameras"}, {6, "Analyze Lights"}};
    EXPECT_EQ(steps, expected);
    EXPECT_NE(converter.GetScene(), nullptr);
    EXPECT_NE(converter.GetFbxScene(), nullptr);
    // Both scenes are available after the import and until this call, which drops the two
    // together.
    converter.Clear();
    EXPECT_EQ(converter.GetScene(), nullptr);
    EXPECT_EQ(converter.GetFbxScene(), nullptr);
}

TEST(FBXImporterTest, RelativePathIsMadeAbsoluteBeforeItIsLogged)
{
    // The current folder belongs to the whole process, so it is kept here and set back below for
    // the tests that follow.
    const fs::path previous = fs::current_path();
    fs::current_path(ImporterDataDir());
    LogCapture log;
    {
        // The importer lives in a block of its own and is gone before the current folder changes
        // back.
        HalvoViewer::Importer::FBXImporter importer;
        importer.SetPath("nodes_cameras_lights.fbx");
        importer.LoadAsync();
        // Asked for directly after LoadAsync, so the scene has to be complete when that call
        // returns. It is an expectation and not an assertion, because leaving the test here would
        // skip the return to the previous folder.
        EXPECT_NE(importer.GetScene(), nullptr);
    }
    fs::current_path(previous);
    // Spelt as the platform makes a path absolute (the Windows build adds a drive letter).
    EXPECT_TRUE(log.Contains(2, "Import FBX File.[" +
                                    fs::absolute(ImporterDataDir() / "nodes_cameras_lights.fbx").string() +
                                    "]"));
}

TEST(FBXImporterTest, ExceptionDuringConversionReleasesTheScene)
{
    // A weak pointer watches the scene without keeping it alive, so expired() tells whether the
    // last owner has let go.
    std::weak_ptr<Scene> built;
    // The callback is made before the converter it has to ask, so it captures this pointer by
    // reference. The pointer is set after construction and before Import, which is when the
    // callback is first needed.
    FbxSceneConverter* converterSeen = nullptr;
    {
        FbxSceneConverter converter(
            [&](uint64_t step, const char*)
            {
                // Step 4 is "Analyze Meshes": materials and nodes have been through their steps by
                // then, so there is a partly built scene to release.
                if (step == 4)
                {
                    built = converterSeen->GetScene();
                    throw std::bad_alloc();
                }
            });
        converterSeen = &converter;
        EXPECT_THROW(converter.Import(ImporterDataDir() / "skin_blend_shape.fbx"), std::bad_alloc);
        // What was built so far is still the converter's until it goes.
        EXPECT_FALSE(built.expired());
    }
    // The converter went out of scope with the block above, and the scene with it: nothing else
    // held on to it after the exception.
    EXPECT_TRUE(built.expired());
}

// One file covers the tree, the local matrices, the camera lenses, the kinds of light and the clip
// of a file without animation.
TEST(FBXImporterTest, NodesCamerasAndLights)
{
    const FbxImport result = ImportFbx(ImporterDataDir() / "nodes_cameras_lights.fbx");
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    // The progress has reached the maximum of 8, one of the two signs of a finished import; the
    // message is the other.
    EXPECT_EQ(result.progress, 8u);
    EXPECT_EQ(result.message, "Finished");
    EXPECT_EQ(result.scene->GetName(), "");

    SceneObject* root = result.scene->GetRoot();
    EXPECT_EQ(root->GetName(), "RootNode");
    EXPECT_EQ(ChildNames(root),
              (std::vector<std::string>{"Parent", "Flat", "Camera", "AimedCamera", "Target", "PinholeCamera",
                                        "FilmlessCamera", "Spot", "Area", "Point", "Sun"}));

    // The camera turn of -90 degrees about Y, the light turn of -90 degrees about X.
    const glm::mat4 cameraTurn = Rotation(-90.0f, {0, 1, 0});
    // The first turn carries -Z onto +X, the second carries -Z onto -Y. Both are part of the
    // object's local matrix, so the table below expects them there.
    const glm::mat4 lightTurn = Rotation(-90.0f, {1, 0, 0});
    // AimedCamera has no turn: it stands at the origin, and its Target at (0, 0, -10) lies
    // straight along -Z. The Parent row is translation times scale, so the scale of 2 does not
    // touch the offset (1, 2, 3).
    const struct
    {
        const char* path;
        glm::mat4 local;
    } cases[] = {
        {"Parent", glm::scale(glm::translate(glm::mat4(1.0f), {1, 2, 3}), glm::vec3(2.0f))},
        {"Parent/Child", glm::translate(glm::mat4(1.0f), {0, 1, 0})},
        {"Flat", glm::scale(glm::translate(glm::mat4(1.0f), {5, 0, 0}), glm::vec3(0.0f))},
        // Under a parent scaled to nothing the child keeps its own transform, not NaN.
        {"Flat/InsideFlat", glm::translate(glm::mat4(1.0f), {0, 4, 0})},
        {"Camera", cameraTurn},
        {"AimedCamera", glm::mat4(1.0f)},
        {"Target", glm::translate(glm::mat4(1.0f), {0, 0, -10})},
        {"Spot", lightTurn},
        {"Area", lightTurn},
        {"Point", lightTurn},
        {"Sun", lightTurn},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        SceneObject* object = root->FindChild(c.path);
        ASSERT_NE(object, nullptr);
        ExpectMatrixNear(object->GetLocalMatrix(), c.local);
    }

    // For the aimed camera the field of view comes from the film: 0.612 inch * 25.4 = 15.5448 mm,
    // divided by twice the focal length of about 34.893 mm gives 0.2227, and twice the arc tangent
    // of that is about 25.1 degrees.
    const struct
    {
        const char* path;
        const char* name;
        float fov;
        float nearPlane;
        float farPlane;
    } cameras[] = {
        {"Camera", "Lens", 53.130102f, 0.5f, 500.0f},
        {"AimedCamera", "Aimed", 2.0f * std::atan(0.612f * 25.4f / (2.0f * 34.89327621672628f)) * 57.29578f,
         10.0f, 4000.0f},
        // No usable lens: the component keeps its own field of view instead of 180 degrees or 0.
        {"PinholeCamera", "Pinhole", 35.0f, 10.0f, 4000.0f},
        {"FilmlessCamera", "Filmless", 35.0f, 10.0f, 4000.0f},
    };
    for (const auto& c : cameras)
    {
        SCOPED_TRACE(c.path);
        auto* camera =
            Cast<CameraComponent>(root->FindChild(c.path)->GetComponent(CameraComponent::StaticType()));
        // The component is found by type and then cast; a null here would mean that the node got
        // no camera.
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetName(), c.name);
        EXPECT_NEAR(camera->GetFov(), c.fov, 1e-3f);
        EXPECT_FLOAT_EQ(camera->GetNear(), c.nearPlane);
        EXPECT_FLOAT_EQ(camera->GetFar(), c.farPlane);
    }
    // The table above has two cameras without a usable lens, and the import as a whole gives two
    // warnings.
    EXPECT_EQ(result.warnings.size(), 2u);

    auto* spot = Cast<PunctualSpotLightComponent>(
        root->FindChild("Spot")->GetComponent(PunctualSpotLightComponent::StaticType()));
    ASSERT_NE(spot, nullptr);
    EXPECT_FLOAT_EQ(spot->GetCutoffInnerAngle(), 20.0f);
    EXPECT_FLOAT_EQ(spot->GetCutoffOuterAngle(), 45.0f);
    // The list itself is checked: one component, whose type is compared for equality, so a more
    // specific kind of light does not pass for the plain one.
    const auto& areaComponents = root->FindChild("Area")->GetComponents();
    ASSERT_EQ(areaComponents.size(), 1u);
    EXPECT_EQ(areaComponents[0]->GetType(), LightComponent::StaticType());
    EXPECT_EQ(Cast<LightComponent>(areaComponents[0].get())->GetOrientationFlag(), 1);
    EXPECT_NE(root->FindChild("Point")->GetComponent(PunctualPointLightComponent::StaticType()), nullptr);
    EXPECT_NE(root->FindChild("Sun")->GetComponent(PunctualDirectionalLightComponent::StaticType()), nullptr);
    EXPECT_EQ(result.scene->GetMeshCount(), 0u);

    // A file without animation still gets its one clip, held by the root and not playing.
    ASSERT_EQ(result.scene->GetAnimationClipCount(), 1u);
    // Start and end are both 0, but the length is not their difference: it is 200, the same as the
    // frame time, so the empty clip still has a length above zero.
    const AnimationClip& clip = *result.scene->GetAnimationClip(0);
    EXPECT_EQ(clip.GetName(), "");
    EXPECT_EQ(clip.GetStartTime(), 0);
    EXPECT_EQ(clip.GetEndTime(), 0);
    EXPECT_EQ(clip.GetLength(), 200);
    EXPECT_EQ(clip.GetFrameTime(), 200);
    EXPECT_TRUE(clip.GetChannels().empty());
    auto* animation = Cast<AnimationComponent>(root->GetComponent(AnimationComponent::StaticType()));
    ASSERT_NE(animation, nullptr);
    // Compares pointers: the component has to hold the scene's own clip, not an equal one.
    EXPECT_EQ(animation->GetClip(), result.scene->GetAnimationClip(0).get());
    EXPECT_EQ(animation->GetState(), AnimationComponent::kStopped);
    EXPECT_EQ(CountAnimationComponents(root), 1);
}

// Goes through the seven materials by index, so their order in the scene is part of what is
// checked.
TEST(FBXImporterTest, MaterialsAndSharedTextures)
{
    const FbxImport result = ImportFbx(ImporterDataDir() / "materials.fbx");
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    const Scene& scene = *result.scene;
    ASSERT_EQ(scene.GetMaterialCount(), 7u);

    // A missing texture becomes an empty path, so the comparison fails with a message instead of
    // the test reading through null.
    auto texturePath = [](SceneTexture* texture)
    { return texture != nullptr ? Cast<FileTexture>(texture)->GetPath() : fs::path(); };
    const fs::path wood = ImporterDataDir() / "wood.png";
    const fs::path checker = ImporterDataDir() / "maps" / "checker.png";

    // Material 0 is the one Phong material here. Its values are compared exactly, while the
    // Lambert ones below, some of which are products of colour and weight, get a tolerance.
    auto* shiny = Cast<PhongMaterial>(scene.GetMaterial(0).get());
    ASSERT_NE(shiny, nullptr);
    EXPECT_EQ(shiny->GetName(), "Shiny");
    EXPECT_EQ(shiny->GetDiffuse(), glm::vec3(0.8f, 0.4f, 0.0f));
    EXPECT_EQ(shiny->GetAmbient(), glm::vec3(0.2f));
    EXPECT_EQ(shiny->GetSpecular(), glm::vec3(0.5f));
    EXPECT_EQ(shiny->GetShininess(), 20.0f);
    EXPECT_EQ(shiny->GetOpacity(), 1.0f);
    // Stored as "C:\Users\artist\scenes\wood.png": found by its name beside the FBX file.
    EXPECT_TRUE(IsSameExistingFile(texturePath(shiny->GetDiffuseTexture()), wood));

    // An empty path in a row means that the material must have no texture at all.
    const struct
    {
        size_t index;
        const char* name;
        glm::vec3 diffuse;
        glm::vec3 ambient;
        fs::path texture;
    } lamberts[] = {
        // The first file texture of the layered texture, stored with "\" separators.
        {1, "Layered", {0.5f, 0.25f, 0.125f}, glm::vec3(0.04f), checker},
        {2, "SharesWood", glm::vec3(0.8f), glm::vec3(0.04f), wood},
        // A texture that exists nowhere stays missing.
        {3, "LostTexture", glm::vec3(0.8f), glm::vec3(0.04f), {}},
        // Standard Surface: nameless, base colour times base weight.
        {4, "", glm::vec3(0.4f), glm::vec3(0.2f), {}},
        {5, "Toon", glm::vec3(0.7f), glm::vec3(0.2f), {}},
        // 3ds Max Standard Surface: base colour times base weight, the texture from the colour map,
        // stored relative with "\" separators.
        {6, "", glm::vec3(0.5f, 0.25f, 0.125f), glm::vec3(0.2f), checker},
    };
    for (const auto& c : lamberts)
    {
        SCOPED_TRACE(c.index);
        auto* material = Cast<LambertMaterial>(scene.GetMaterial(c.index).get());
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetName(), c.name);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(material->GetDiffuse()[axis], c.diffuse[axis], 1e-6f);
            EXPECT_NEAR(material->GetAmbient()[axis], c.ambient[axis], 1e-6f);
        }
        if (c.texture.empty())
            EXPECT_EQ(material->GetDiffuseTexture(), nullptr);
        else
            EXPECT_TRUE(IsSameExistingFile(texturePath(material->GetDiffuseTexture()), c.texture));
    }
    // Two materials name wood.png and two checker.png: one texture each, shared.
    EXPECT_EQ(scene.GetFileTextureCount(), 2u);
    // The pointers are compared, because two separate textures with the same path would pass the
    // checks above.
    EXPECT_EQ(Cast<LambertMaterial>(scene.GetMaterial(1).get())->GetDiffuseTexture(),
              Cast<LambertMaterial>(scene.GetMaterial(6).get())->GetDiffuseTexture());
    EXPECT_EQ(shiny->GetDiffuseTexture(),
              Cast<LambertMaterial>(scene.GetMaterial(2).get())->GetDiffuseTexture());
}

// Follows the skin from clusters to bones to the palette to the vertices, and then the blend
// shapes, on a mesh of two triangles.
TEST(FBXImporterTest, SkinAndBlendShapes)
{
    const FbxImport result = ImportFbx(ImporterDataDir() / "skin_blend_shape.fbx");
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    SceneObject* root = result.scene->GetRoot();
    const Mesh* mesh = MeshOf(root->FindChild("Body"));
    ASSERT_NE(mesh, nullptr);
    // Normals by corner: each of the six corners of the two triangles is its own vertex.
    ASSERT_EQ(mesh->GetVertexCount(), 6u);
    // Six indices for six vertices: no vertex is shared between the triangles, so whatever belongs
    // to a point is repeated for each corner that uses it.
    ASSERT_EQ(mesh->GetIndexCount(), 6u);

    ASSERT_TRUE(mesh->HasSkin());
    // Six clusters, one without points: five bones.
    ASSERT_EQ(mesh->GetBoneCount(), 5u);
    const char* const bonePaths[] = {"Armature/B0", "Armature/B0/B1", "Armature/B0/B1/B2",
                                     "Armature/B0/B1/B2/B3", "Armature/B0/B1/B2/B3/B4"};
    // Bones are matched with nodes by pointer and in the order of the chain, so b is also the bone
    // number used in the weight checks below.
    for (uint32_t b = 0; b < 5; ++b)
        EXPECT_EQ(mesh->GetBones()[b].node, root->FindChild(bonePaths[b])) << b;
    // inverse(transform link) x transform, the link being a translation by (5, 6, 7).
    ExpectMatrixNear(mesh->GetBones()[0].bindMatrix, glm::translate(glm::mat4(1.0f), {-5, -6, -7}));

    // One palette is enough for five bones. It starts at index 0 and covers the 6 indices, which
    // is the whole mesh.
    ASSERT_EQ(mesh->GetBonePaletteCount(), 1u);
    const Mesh::BonePalette& palette = *mesh->GetBonePalette(0);
    EXPECT_EQ(palette.first, 0);
    EXPECT_EQ(palette.count, 6);
    // The five bones, in the order the triangles' corners name them, then free entries.
    std::vector<int32_t> paletteBones(std::begin(palette.bones), std::begin(palette.bones) + 5);
    // Sorted on a copy: the test asks which bones are in the palette, not in what places they
    // stand.
    std::sort(paletteBones.begin(), paletteBones.end());
    EXPECT_EQ(paletteBones, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Places past the fifth hold -1, which is not a bone number.
    for (int k = 5; k < Mesh::BonePalette::kMaxBones; ++k)
        EXPECT_EQ(palette.bones[k], -1);

    // Point 0 had five influences: the fifth (bone 4, 0.25) replaced the smallest (bone 0, 0.1),
    // then all were divided by their sum; the others have one influence each, which becomes 1.
    // Skin vertices name their bones by palette place.
    const Mesh::SkinVertex* skin = mesh->GetSkinVertices();
    // Vertices are recognised by position, so the checks do not depend on the order in which the
    // corners were turned into vertices.
    for (uint32_t v = 0; v < 6; ++v)
    {
        SCOPED_TRACE(v);
        const glm::vec3 p = mesh->GetVertices()[v].position;
        const Mesh::SkinVertex& s = skin[v];
        if (p == glm::vec3(0, 0, 0))
        {
            // The four weights kept add up to 0.25 + 0.4 + 0.2 + 0.3 = 1.15, so the first becomes
            // about 0.217 and the four sum to 1 again. Bone 4 stands first because it took over
            // the place of bone 0.
            const float weights[] = {0.25f / 1.15f, 0.4f / 1.15f, 0.2f / 1.15f, 0.3f / 1.15f};
            const int32_t bones[] = {4, 1, 2, 3};
            for (int k = 0; k < 4; ++k)
            {
                // Two lookups: the vertex gives a place in the palette, and the palette gives the
                // bone of the mesh.
                EXPECT_EQ(palette.bones[s.bones[k]], bones[k]);
                EXPECT_NEAR(s.weights[k], weights[k], 1e-6f);
            }
            continue;
        }
        // The remaining point, which is neither (1, 0, 0) nor (1, 1, 0), belongs to bone 3.
        const int32_t bone = p == glm::vec3(1, 0, 0) ? 0 : p == glm::vec3(1, 1, 0) ? 1 : 3;
        EXPECT_EQ(palette.bones[s.bones[0]], bone);
        EXPECT_FLOAT_EQ(s.weights[0], 1.0f);
        for (int k = 1; k < 4; ++k)
        {
            // Place 0 is a real palette entry, so it is the weight of 0 that keeps an unused
            // influence from moving the vertex.
            EXPECT_EQ(s.bones[k], 0);
            EXPECT_EQ(s.weights[k], 0.0f);
        }
    }

    ASSERT_TRUE(mesh->HasBlendShapes());
    ASSERT_EQ(mesh->GetBlendShapeChannelCount(), 2u);
    EXPECT_STREQ(mesh->GetBlendShapeChannelName(0), "Smile");
    EXPECT_STREQ(mesh->GetBlendShapeChannelName(1), "Frown");
    ASSERT_EQ(mesh->GetBlendShapeTargetCount(0), 1u);
    // A channel without shapes is kept with no targets. Dropping it would shift the channel
    // numbers, and the component below has a weight for it too.
    EXPECT_EQ(mesh->GetBlendShapeTargetCount(1), 0u);
    const Mesh::BlendShapeDelta* deltas = mesh->GetBlendShapeTargetDeltas(0, 0);
    ASSERT_NE(deltas, nullptr);
    // The deltas are stored by vertex, not by point: each vertex made from the point (1, 1, 0) has
    // to carry the same shift, and the others have zeros.
    for (uint32_t v = 0; v < 6; ++v)
    {
        SCOPED_TRACE(v);
        const bool moved = mesh->GetVertices()[v].position == glm::vec3(1, 1, 0);
        EXPECT_EQ(deltas[v].position, moved ? glm::vec3(0, 0, 1) : glm::vec3(0.0f));
        EXPECT_EQ(deltas[v].normal, moved ? glm::vec3(0, 1, 0) : glm::vec3(0.0f));
    }
    auto* component = Cast<MeshComponent>(root->FindChild("Body")->GetComponent(MeshComponent::StaticType()));
    EXPECT_EQ(component->GetBlendShapeWeightCount(), 2u);
}

TEST(FBXImporterTest, FilesAndTexturesNamedInAnyScript)
{
    // The materials scene again, under folders and with texture names in other scripts: the file and
    // its textures must be found and readable by those names.
    auto utf8 = [](const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); };
    // Reads in binary mode, since it serves both the scene text and the comparison of image bytes.
    auto read = [](const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string text = read(ImporterDataDir() / "materials.fbx");
    ASSERT_FALSE(text.empty());
    const std::pair<std::string, std::string> renames[] = {
        {"wood.png", utf8(u8"Дерево-木目.png")},
        {"maps\\checker.png", utf8(u8"Карты-マップ\\checker.png")},
    };
    // Exchanges the names inside the scene text before it is saved. The new names differ in length
    // from the old, which a text file can bear but a binary FBX, with its stored offsets, could
    // not.
    for (const auto& [from, to] : renames)
    {
        // The search goes on behind the inserted text, at + to.size(), so it never looks into what
        // it has just put in. The sizes count bytes, not letters.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

    TempFolder temp;
    // The u8 literals make the path from UTF-8 whatever the platform's own narrow encoding is.
    const fs::path folder = temp.Path() / u8"Müller" / u8"モデル";
    const fs::path wood = folder / u8"Дерево-木目.png";
    const fs::path checker = folder / u8"Карты-マップ" / "checker.png";
    const fs::path scenePath = folder / u8"ünïcode.fbx";
    // Creates the deepest folder and its parents in one go. Both copies and the scene file need
    // this done first.
    fs::create_directories(checker.parent_path());
    fs::copy_file(ImporterDataDir() / "wood.png", wood);
    fs::copy_file(ImporterDataDir() / "maps" / "checker.png", checker);
    // The temporary stream is closed at the end of this statement, so the import finds the
    // complete file.
    std::ofstream(scenePath, std::ios::binary) << text;

    const FbxImport result = ImportFbx(scenePath);
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    EXPECT_EQ(result.message, "Finished");
    const Scene& scene = *result.scene;
    ASSERT_EQ(scene.GetMaterialCount(), 7u);
    EXPECT_EQ(scene.GetFileTextureCount(), 2u);
    // Each row pairs the path expected from the import with the file it was copied from. Rows 0
    // and 2 share one image, rows 1 and 6 the other, which fits the two textures counted above.
    const struct
    {
        size_t material;
        fs::path texture;
        fs::path original;
    } cases[] = {
        {0, wood, ImporterDataDir() / "wood.png"},
        {1, checker, ImporterDataDir() / "maps" / "checker.png"},
        {2, wood, ImporterDataDir() / "wood.png"},
        {6, checker, ImporterDataDir() / "maps" / "checker.png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.material);
        Material* material = scene.GetMaterial(c.material).get();
        SceneTexture* diffuse = nullptr;
        // Material 0 is Phong and the other rows are Lambert, so both casts are tried; if neither
        // fits, the texture stays null and the assertion below stops the test.
        if (auto* phong = Cast<PhongMaterial>(material))
            diffuse = phong->GetDiffuseTexture();
        else if (auto* lambert = Cast<LambertMaterial>(material))
            diffuse = lambert->GetDiffuseTexture();
        auto* texture = Cast<FileTexture>(diffuse);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(IsSameExistingFile(texture->GetPath(), c.texture));
        // Reading through the returned path shows that the name can be opened as it stands, and
        // that it leads to the right picture.
        EXPECT_EQ(read(texture->GetPath()), read(c.original));
    }
}

// The head of the file decides before its body is read: a large file of zeros is refused after a
// few kilobytes, and a FIFO, a device or a folder is not opened at all (a FIFO would block).
TEST(FBXImporterTest, WhatIsNoFbxFileIsRefusedBeforeItsBodyIsRead)
{
    TempFolder folder;
    const fs::path zeros = folder.Write("zeros.fbx", "");
    fs::resize_file(zeros, uint64_t(256) << 20); // a hole: costs no disk
    // The count is optional. Where either reading is missing, the size check is skipped and the
    // refusal alone is tested.
    const std::optional<uint64_t> before = BytesReadSoFar();
    const FbxImport refused = ImportFbx(zeros);
    const std::optional<uint64_t> after = BytesReadSoFar();
    EXPECT_EQ(refused.scene, nullptr);
    EXPECT_EQ(refused.errors, std::vector<std::string>(std::begin(kDriverErrors), std::end(kDriverErrors)));
    EXPECT_EQ(refused.layerErrors, std::vector<std::string>{"FbxImporter: " + zeros.string() + ": not an FBX file"});
    if (before && after)
    {
        // The limit is 1 MiB against a body of 256 MiB, which leaves room for other reads during
        // the import.
        EXPECT_LT(*after - *before, uint64_t(1) << 20) << "the body was read";
    }

    // Things with the right extension that are not regular files: a folder on every platform, and
    // a pipe and a link to a device where there are such things.
    std::vector<fs::path> paths = {folder.Path() / "folder.fbx"};
    fs::create_directories(paths.back());
#ifndef _WIN32
    paths.push_back(folder.Path() / "pipe.fbx");
    ASSERT_TRUE(MakeFifo(paths.back()));
    paths.push_back(folder.Path() / "zeros-device.fbx");
    fs::create_symlink("/dev/zero", paths.back());
#endif
    for (const fs::path& path : paths)
    {
        SCOPED_TRACE(path.filename().string());
        // Shared between the test and the helper thread, so it has to be atomic.
        std::atomic<bool> done{false};
        std::thread release(
            [&]
            {
                // Lets a blocked open go, so that a fault fails the test instead of hanging it.
                for (int i = 0; i < 2000 && !done; ++i)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
#ifndef _WIN32
                    // From i = 1000 on, about 1000 * 5 ms = 5 seconds have passed, the same as the
                    // limit below. An open that had to be released is therefore already late. The
                    // whole loop ends after about 10 seconds.
                    if (i >= 1000)
                        ReleaseFifoReader(path);
#endif
                }
            });
        const auto start = std::chrono::steady_clock::now();
        const FbxImport result = ImportFbx(path);
        const bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
        // Set before the join, so the thread leaves at its next look and does not run out its
        // time. The checks wait until after the join, because destroying a thread that was not
        // joined ends the program.
        done = true;
        release.join();
        EXPECT_TRUE(quick) << "the open blocked";
        EXPECT_EQ(result.scene, nullptr);
        // A different message from the one for the zeros: these paths are refused for what they
        // are, not for what their first bytes say.
        EXPECT_EQ(result.layerErrors, std::vector<std::string>{"FbxImporter: " + path.string() + ": not a regular file"});
    }
}
