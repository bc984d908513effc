// Scenes of Debian's assimp test models, written by several exporters, as the importer turns them
// into engine scenes. What is asserted is what the files hold.

#include "engine/scene/AnimationClip.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/SceneTexture.h"
#include "tests/importer/FbxTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace HalvoViewer::Engine::Scene;
using namespace HalvoViewer::Testing;
using HalvoViewer::Engine::Core::Cast;
namespace fs = std::filesystem;

namespace
{

// What one mesh of a sample file must look like after import. A file's table row lists only the
// meshes worth checking closely, so spider.fbx has 19 meshes and one entry here.
struct MeshExpectation
{
    const char* object;
    uint32_t vertices;
    // Equal vertex and index counts, such as 36 and 36, leave no need for triangles to share
    // vertices. The box has 24 vertices for 36 indices, so some of its vertices are used more than
    // once.
    uint32_t indices;
    // A count above zero also means that HasSkin must be true.
    uint32_t bones;    // 0: no skin
    uint32_t palettes; // each covering its vertex range
    glm::vec3 min;
    glm::vec3 max;
};

// Walks the tree depth first and stops at the first NaN or infinity. It reads local matrices, so a
// bad value is found at the object that holds it and not through its descendants' worlds. The
// object must not be null.
bool AllFinite(const SceneObject* object)
{
    const glm::mat4& m = object->GetLocalMatrix();
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            if (!std::isfinite(m[c][r]))
                return false;
        }
    }
    for (size_t i = 0; i < object->GetChildCount(); ++i)
    {
        if (!AllFinite(object->GetChild(i)))
            return false;
    }
    return true;
}

// Takes direct children only and keeps their order and any duplicates, so comparing the result
// with a list also checks the order in which the importer attached them.
std::vector<std::string> ChildNames(const SceneObject* object)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < object->GetChildCount(); ++i)
        names.push_back(object->GetChild(i)->GetName());
    return names;
}

} // namespace

TEST(FbxSampleSceneTest, AssimpModels)
{
    const struct
    {
        const char* file;
        // Compared as a whole list, so the order counts.
        std::vector<std::string> rootChildren;
        size_t meshes;
        std::vector<std::string> materials; // names in scene order
        std::vector<MeshExpectation> checkedMeshes;
        // An empty name does not mean that there is no clip: every case must yield exactly one,
        // and box.fbx expects an unnamed one that ends at 0 and has no channels.
        const char* clipName;
        // Independent of the channel count: cubes_with_names.fbx expects an end of 60000 with no
        // channels at all.
        int64_t clipEnd;
        // Checked twice, against the clip's channels and against the bindings of the root's
        // animation component.
        size_t channels;
    } cases[] = {
        {"box.fbx",
         {"root"},
         1,
         {"Material_50"},
         {{"root", 24, 36, 0, 0, glm::vec3(-100), glm::vec3(100)}},
         "",
         0,
         0},
        {"phong_cube.fbx",
         {"pCube1"},
         1,
         {"phong1"},
         {{"pCube1", 36, 36, 0, 0, glm::vec3(-0.5f), glm::vec3(0.5f)}},
         "",
         0,
         0},
        {"cubes_with_names.fbx",
         {"Cube2", "Cube3"},
         4,
         {"Mat_Green", "Mat_Red"},
         {{"Cube2", 36, 36, 0, 0, glm::vec3(-0.5f), glm::vec3(0.5f)},
          {"Cube3/Куб1", 1152, 1152, 0, 0, glm::vec3(-0.714658f), glm::vec3(0.714658f)}},
         "Take 001",
         60000,
         0},
        // Fourteen bones, one palette over all vertices; only the lower chain's bones move.
        {"animation_with_skeleton.fbx",
         {"Cube", "Light", "Camera", "Armature"},
         1,
         {"Material"},
         {{"Cube", 6336, 6336, 14, 1, glm::vec3(-29.3375f, -0.916667f, -0.916667f),
           glm::vec3(29.3375f, 0.916667f, 0.916667f)}},
         "Armature|ArmatureAction",
         10000,
         21},
        // Nine clusters, one of them without points: eight bones.
        {"huesitos.fbx",
         {"Armature", "Cylinder", "Lamp", "Camera"},
         1,
         {"Material.001"},
         {{"Cylinder", 360, 360, 8, 1, glm::vec3(-1.02342f, -1.02342f, -1.25619f),
           glm::vec3(4.3343f, 2.19193f, 4.18218f)}},
         "Armature|Action",
         18600,
         77},
        {"spider.fbx",
         {"klZahn",  "OK",      "Bein3Li", "Auge",    "Kopf2",       "Zahn",    "Bein3Re",
          "Bein4Re", "Bein4Li", "Brust",   "klZahn2", "Bein2Li",     "HLeib01", "Kopf",
          "Zahn2",   "Bein1Re", "Bein1Li", "Bein2Re", "Duplicate05", "Lamp",    "Camera"},
         19,
         {"BeinTex", "Skin", "Augentex", "HLeibTex"},
         {{"Brust", 60, 60, 0, 0, glm::vec3(-51.6476f, -14.3293f, -28.4798f),
           glm::vec3(-6.22944f, -2.98359f, 8.47976f)}},
         "",
         0,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        // GTEST_SKIP returns from the whole test body, so one absent file also ends the loop for
        // the cases after it.
        if (!fs::exists(AssimpModel(c.file)))
            GTEST_SKIP() << "assimp-testmodels is not installed";
        const FbxImport result = ImportFbx(AssimpModel(c.file));
        // Everything below dereferences the scene, so the test cannot go on without one.
        ASSERT_NE(result.scene, nullptr);
        // ImportFbx puts lines that start with "FbxImporter: " into layerErrors, so this list
        // holds just the importer's own errors. Comparing with an empty vector prints the lines
        // when it fails.
        EXPECT_EQ(result.errors, std::vector<std::string>{});
        // ImportFbx reads the message after fetching the scene, so this is the step the load ended
        // on.
        EXPECT_EQ(result.message, "Finished");
        const Scene& scene = *result.scene;
        SceneObject* root = scene.GetRoot();
        EXPECT_EQ(root->GetName(), "RootNode");
        EXPECT_EQ(ChildNames(root), c.rootChildren);
        EXPECT_TRUE(AllFinite(root));
        EXPECT_EQ(scene.GetMeshCount(), c.meshes);
        // An assertion, not an expectation, because the loop below indexes the scene's materials
        // by the table's count.
        ASSERT_EQ(scene.GetMaterialCount(), c.materials.size());
        for (size_t m = 0; m < c.materials.size(); ++m)
            EXPECT_EQ(scene.GetMaterial(m)->GetName(), c.materials[m]);
        for (const MeshExpectation& e : c.checkedMeshes)
        {
            SCOPED_TRACE(e.object);
            // MeshOf gives null for a null object as well as for one without a mesh component, so
            // the next check covers both a missing object and a missing mesh.
            const Mesh* mesh = MeshOf(root->FindChild(e.object));
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->GetVertexCount(), e.vertices);
            EXPECT_EQ(mesh->GetIndexCount(), e.indices);
            EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
            // The table's bounds are rounded decimals such as -0.714658, hence a tolerance on each
            // axis instead of equality.
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_NEAR(mesh->GetBounds().min[axis], e.min[axis], 1e-3f);
                EXPECT_NEAR(mesh->GetBounds().max[axis], e.max[axis], 1e-3f);
            }
            EXPECT_EQ(mesh->HasSkin(), e.bones > 0);
            EXPECT_EQ(mesh->GetBoneCount(), e.bones);
            // Must hold before palette 0 is read below. Unskinned meshes expect no palettes and
            // skip that block.
            ASSERT_EQ(mesh->GetBonePaletteCount(), e.palettes);
            if (e.palettes == 1)
            {
                // A single palette has to start at vertex 0 and span them all; for the Cylinder in
                // huesitos.fbx that is vertices 0 to 359.
                EXPECT_EQ(mesh->GetBonePalette(0)->first, 0);
                EXPECT_EQ(static_cast<uint32_t>(mesh->GetBonePalette(0)->count), e.vertices);
                for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
                {
                    const Mesh::SkinVertex& s = mesh->GetSkinVertices()[v];
                    const float sum = s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3];
                    // A vertex is either bound to nothing, where four zero weights add up to
                    // exactly 0, or its weights are normalised to 1 within rounding. The assertion
                    // stops at the first bad vertex instead of reporting thousands.
                    ASSERT_TRUE(sum == 0.0f || std::abs(sum - 1.0f) < 1e-5f) << v;
                }
            }
        }
        // Clip 0 is dereferenced next, so the count has to be right first.
        ASSERT_EQ(scene.GetAnimationClipCount(), 1u);
        const AnimationClip& clip = *scene.GetAnimationClip(0);
        EXPECT_EQ(clip.GetName(), c.clipName);
        EXPECT_EQ(clip.GetEndTime(), c.clipEnd);
        EXPECT_EQ(clip.GetChannels().size(), c.channels);
        // The component is looked up on the root itself and is expected even for files whose clip
        // has no channels.
        auto* animation = Cast<AnimationComponent>(root->GetComponent(AnimationComponent::StaticType()));
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->GetBindings()->GetBindings().size(), c.channels);
    }
}

// Uses the same file as the skinned Cylinder above, here for the components that its Camera and
// Lamp objects must carry.
TEST(FbxSampleSceneTest, CamerasAndLightsOfBlenderExports)
{
    if (!fs::exists(AssimpModel("huesitos.fbx")))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const FbxImport result = ImportFbx(AssimpModel("huesitos.fbx"));
    ASSERT_NE(result.scene, nullptr);
    SceneObject* root = result.scene->GetRoot();
    auto* camera =
        Cast<CameraComponent>(root->FindChild("Camera")->GetComponent(CameraComponent::StaticType()));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetName(), "Camera");
    EXPECT_NEAR(camera->GetFov(), 28.8415f, 1e-3f);
    // EXPECT_FLOAT_EQ allows just a few units in the last place, so the clip distances must come
    // through practically unchanged, while the field of view above gets an absolute tolerance.
    EXPECT_FLOAT_EQ(camera->GetNear(), 10.0f);
    EXPECT_FLOAT_EQ(camera->GetFar(), 10000.0f);
    EXPECT_NE(root->FindChild("Lamp")->GetComponent(PunctualPointLightComponent::StaticType()), nullptr);
}

// The spider's textures were stored as absolute paths of another machine ("D:\projects\...\OBJ\...").
// Beside the file they are found by name; where they are not, the materials go without.
TEST(FbxSampleSceneTest, TexturesWrittenOnAnotherMachineAreFoundBesideTheFile)
{
    if (!fs::exists(AssimpModel("spider.fbx")))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    // First import from the installed folder, where the textures are not beside the model: the
    // scene must still load, with no file textures.
    const FbxImport inPlace = ImportFbx(AssimpModel("spider.fbx"));
    ASSERT_NE(inPlace.scene, nullptr);
    EXPECT_EQ(inPlace.scene->GetFileTextureCount(), 0u);

    // Declared before the second import's result, so it is destroyed after it: the scene is
    // released before its folder is removed.
    TempFolder folder;
    fs::copy_file(AssimpModel("spider.fbx"), folder.Path() / "spider.fbx");
    // In the order of the scene's materials, because the loop below pairs textures[m] with
    // material m. With the names from the table above, index 0 is BeinTex with drkwood2.jpg and
    // index 3 is HLeibTex with SpiderTex.jpg.
    const char* const textures[] = {"drkwood2.jpg", "wal67ar_small.jpg", "engineflare1.jpg", "SpiderTex.jpg"};
    // The content is plain text, not a picture: the import has to find the files, not decode them.
    for (const char* texture : textures)
        folder.Write(texture, "image");
    const FbxImport beside = ImportFbx(folder.Path() / "spider.fbx");
    ASSERT_NE(beside.scene, nullptr);
    EXPECT_EQ(beside.scene->GetFileTextureCount(), 4u);
    for (size_t m = 0; m < 4; ++m)
    {
        SCOPED_TRACE(m);
        auto* material = Cast<PhongMaterial>(beside.scene->GetMaterial(m).get());
        ASSERT_NE(material, nullptr);
        auto* texture = Cast<FileTexture>(material->GetDiffuseTexture());
        ASSERT_NE(texture, nullptr);
        // Compares files instead of path strings, since one file can be spelt in several ways. It
        // is also false for an empty path or a file that does not exist.
        EXPECT_TRUE(IsSameExistingFile(texture->GetPath(), folder.Path() / textures[m]));
    }
}
