// Bind matrices of skinned meshes: where every bone of a vertex stands at rest where it stood at binding
// time, skinning the vertex with the imported bind matrices and the bones' rest worlds must put it exactly
// where the mesh object's own world matrix puts it.

#include "fbx/Fbx.h"
#include "tests/importer/FbxTestSupport.h"

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace HalvoViewer::Engine::Scene;
using namespace HalvoViewer::Testing;
namespace fs = std::filesystem;

namespace
{

// The world matrix from the imported local matrices, independent of any cached world.
glm::mat4 RestWorld(const SceneObject* object)
{
    // Starts from identity and puts each parent on the left while climbing. For a bone B under A
    // under the root, the product grows from B to A * B to root * A * B, so the root's own matrix
    // counts too.
    glm::mat4 world(1.0f);
    for (const SceneObject* o = object; o != nullptr; o = o->GetParent())
        world = o->GetLocalMatrix() * world;
    return world;
}

// Returns the first palette whose vertex range holds the vertex, or null if none does. The range
// excludes its end: first 0 and count 360 cover vertices 0 to 359.
const Mesh::BonePalette* PaletteOf(const Mesh& mesh, uint32_t vertex)
{
    for (uint32_t p = 0; p < mesh.GetBonePaletteCount(); ++p)
    {
        const Mesh::BonePalette* palette = mesh.GetBonePalette(p);
        // Widened to 64 bits so that first + count cannot overflow and the unsigned vertex is not
        // compared with a signed number.
        if (static_cast<int64_t>(vertex) >= palette->first &&
            static_cast<int64_t>(vertex) < int64_t(palette->first) + palette->count)
            return palette;
    }
    return nullptr;
}

// Each bone's global matrix at binding time, by name, as the file stores it (the cluster's link matrix).
std::map<std::string, glm::mat4> BindingPoses(const fs::path& path)
{
    using namespace HalvoViewer::Fbx;
    // Reads the file again through the FBX layer, bypassing the scene converter, so the poses do
    // not depend on the results under test. Poses are keyed by bone name, and a later cluster with
    // the same name replaces the earlier one.
    std::map<std::string, glm::mat4> poses;
    FbxManager* manager = FbxManager::Create();
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxScene* scene = FbxScene::Create(manager, "");
    const std::u8string utf8 = path.u8string();
    // The char8_t string is copied byte by byte because Initialize takes plain chars. If opening
    // or importing fails, the map stays empty and the caller's lookup fails with the bone's name.
    if (importer->Initialize(std::string(utf8.begin(), utf8.end()).c_str(), -1, nullptr) &&
        importer->Import(scene))
    {
        for (int g = 0; g < scene->GetGeometryCount(); ++g)
        {
            FbxGeometry* geometry = scene->GetGeometry(g);
            for (int d = 0; d < geometry->GetDeformerCount(FbxDeformer::eSkin); ++d)
            {
                auto* skin = static_cast<FbxSkin*>(geometry->GetDeformer(d, FbxDeformer::eSkin));
                for (int c = 0; c < skin->GetClusterCount(); ++c)
                {
                    FbxCluster* cluster = skin->GetCluster(c);
                    FbxAMatrix link;
                    cluster->GetTransformLinkMatrix(link);
                    glm::mat4 pose;
                    // Get's first index becomes glm's column, so the fourth column holds the
                    // translation, as in the rest matrices this pose is compared with. All 16
                    // elements are written, which matters because pose starts uninitialised.
                    for (int col = 0; col < 4; ++col)
                        for (int row = 0; row < 4; ++row)
                            pose[col][row] = static_cast<float>(link.Get(col, row));
                    if (cluster->GetLink() != nullptr)
                        poses[cluster->GetLink()->GetName()] = pose;
                }
            }
        }
    }
    // The map owns its strings and matrices, so nothing in it refers to the scene once the manager
    // is gone.
    manager->Destroy();
    return poses;
}

bool Near(const glm::mat4& a, const glm::mat4& b, float tolerance)
{
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            if (std::fabs(a[col][row] - b[col][row]) > tolerance)
                return false;
    return true;
}

} // namespace

// Works in three passes for each model: build a skinning matrix per bone and note which bones rest
// at their binding pose, compute where the mesh's world matrix puts each vertex, then skin the
// vertices and compare.
TEST(FbxSkinBindTest, RestPoseSkinningReproducesTheMeshInTheWorld)
{
    const struct
    {
        const char* file;
        const char* meshObject;
        // Must be in ascending order, since the names found are sorted before the comparison.
        std::vector<std::string> posedBones; // saved in another pose than the one they were bound in
    } cases[] = {
        {"huesitos.fbx", "Cylinder", {}},
        {"animation_with_skeleton.fbx", "Cube", {"Bone.005", "Bone.006"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        if (!fs::exists(AssimpModel(c.file)))
            GTEST_SKIP() << "assimp-testmodels is not installed";
        const FbxImport result = ImportFbx(AssimpModel(c.file));
        ASSERT_NE(result.scene, nullptr);
        const SceneObject* object = result.scene->GetRoot()->FindChild(c.meshObject);
        ASSERT_NE(object, nullptr);
        const Mesh* mesh = MeshOf(object);
        ASSERT_NE(mesh, nullptr);
        ASSERT_TRUE(mesh->HasSkin());
        ASSERT_GT(mesh->GetBoneCount(), 1u);

        const glm::mat4 meshWorld = RestWorld(object) * mesh->GetGeometryMatrix();
        const std::map<std::string, glm::mat4> bindingPoses = BindingPoses(AssimpModel(c.file));
        std::vector<glm::mat4> skinning(mesh->GetBoneCount());
        std::vector<bool> atBindingPose(mesh->GetBoneCount());
        std::vector<std::string> posed;
        for (uint32_t b = 0; b < mesh->GetBoneCount(); ++b)
        {
            const Mesh::Bone& bone = mesh->GetBones()[b];
            ASSERT_NE(bone.node, nullptr);
            const glm::mat4 rest = RestWorld(bone.node);
            // Applied from right to left: geometry matrix, bind matrix into the bone's space, then
            // the bone's rest world. With translations only, a mesh at x = 2 bound to a bone at x
            // = 5 has a bind offset of -3, and the bone at rest adds 5, which gives 2 again, the
            // mesh's own place.
            skinning[b] = rest * bone.bindMatrix * mesh->GetGeometryMatrix();
            const auto pose = bindingPoses.find(bone.node->GetName());
            ASSERT_NE(pose, bindingPoses.end()) << bone.node->GetName();
            // The tolerance grows with the bone's distance from the origin, as float error does:
            // 0.001 at the origin, 0.01 at a distance of 9.
            atBindingPose[b] = Near(rest, pose->second, 1e-3f * (1.0f + glm::length(glm::vec3(rest[3]))));
            if (!atBindingPose[b])
                posed.push_back(bone.node->GetName());
        }
        std::sort(posed.begin(), posed.end());
        EXPECT_EQ(posed, c.posedBones);

        // Expected positions first: the tolerance follows the model's size.
        std::vector<glm::vec3> expected(mesh->GetVertexCount());
        // Inverted limits, so the first vertex sets both corners.
        glm::vec3 low(INFINITY), high(-INFINITY);
        for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
        {
            expected[v] = glm::vec3(meshWorld * glm::vec4(mesh->GetVertices()[v].position, 1.0f));
            low = glm::min(low, expected[v]);
            high = glm::max(high, expected[v]);
        }
        const float size = glm::length(high - low);
        // With a size of zero the final tolerance would be zero too, and no error can be less than
        // that.
        ASSERT_GT(size, 0.0f);

        uint32_t skinned = 0;
        float worst = 0.0f;
        for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
        {
            const Mesh::SkinVertex& s = mesh->GetSkinVertices()[v];
            const Mesh::BonePalette* palette = PaletteOf(*mesh, v);
            ASSERT_NE(palette, nullptr) << v;
            const glm::vec4 position(mesh->GetVertices()[v].position, 1.0f);
            glm::vec3 sum(0.0f);
            float weight = 0.0f;
            bool bound = true;
            for (int slot = 0; slot < 4; ++slot)
            {
                // Unused slots are passed over before their bone index is read, so that index need
                // not be valid.
                if (s.weights[slot] == 0.0f)
                    continue;
                ASSERT_LT(s.bones[slot], palette->count);
                // A vertex stores indices into its palette, and the palette maps them to the
                // mesh's bone list, which skinning and atBindingPose follow.
                const int32_t bone = palette->bones[s.bones[slot]];
                // The cast turns a negative index into a huge one, so a single comparison rejects
                // both ends.
                ASSERT_LT(static_cast<uint32_t>(bone), mesh->GetBoneCount());
                // The sum is not divided by the total weight, so weights that do not add up to 1
                // show as a position error.
                sum += s.weights[slot] * glm::vec3(skinning[static_cast<size_t>(bone)] * position);
                weight += s.weights[slot];
                // One posed bone is enough to leave the vertex out, however small its weight.
                bound = bound && atBindingPose[static_cast<size_t>(bone)];
            }
            if (weight == 0.0f || !bound)
                continue; // not bound to any bone, or moved by a bone that was posed
            ++skinned;
            worst = std::max(worst, glm::length(sum - expected[v]));
        }
        // Keeps the test from passing with hardly anything compared: of the Cylinder's 360
        // vertices, at least 181 must have been checked.
        EXPECT_GT(skinned, mesh->GetVertexCount() / 2);
        // Relative to the diagonal of the model's bounds: a model of size 10 may be off by less
        // than 0.001.
        EXPECT_LT(worst, 1e-4f * size) << "model size " << size;
    }
}
