// The FBX files of Debian's assimp-testmodels, written by several exporters: every one loads except the one
// whose bytes were damaged, and what the tests assert is what the files contain.

#include "fbx/testing/FbxWriter.h"
#include "tests/fbx/FbxTestSupport.h"
#include "tests/support/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace HalvoViewer::Fbx;
using namespace HalvoViewer::Fbx::Testing;

namespace
{

// The models' folder comes from the build as a macro. Each test appends "/" and a file name to it.
const std::string kModels = HALVO_FBX_SAMPLE_MODELS;

// Takes box.fbx as the sign of the whole set. When it is there but another model is not, the tests
// that need that model fail instead of being skipped.
bool ModelsInstalled()
{
    return std::filesystem::exists(kModels + "/box.fbx");
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on. The caller supplies the closing
// semicolon.
#define REQUIRE_MODELS()                                                                                     \
    if (!ModelsInstalled())                                                                                  \
    GTEST_SKIP() << "assimp-testmodels is not installed"

// Returns the match number nth, counted from 0 in the scene's node order, or null when there are
// too few. The countdown sits behind &&, so it moves on a name match alone: with nth = 1 the first
// match compares 1 with 0 and leaves 0, and the second is returned.
FbxNode* NodeByName(FbxScene* scene, const char* name, int nth = 0)
{
    for (int i = 0; i < scene->GetNodeCount(); ++i)
        if (std::string(scene->GetNode(i)->GetName()) == name && nth-- == 0)
            return scene->GetNode(i);
    return nullptr;
}

} // namespace

// Compares what each file holds with a row of the table, then triangulates the whole scene. The
// counts have to be read first, because triangulating in place changes the polygons that the table
// describes.
TEST(FbxSampleModels, EveryFileLoadsAndTriangulates)
{
    REQUIRE_MODELS();
    struct Case
    {
        const char* file;
        int version;
        bool binary;
        int nodes; // including the root node
        int materials;
        const char* mesh; // one mesh node with its control points and polygons
        int controlPoints;
        int polygons;
    };
    // In the row whose name is written as bytes, the final "1" is a literal of its own: a hex
    // escape takes in as many hex digits as follow it and would swallow that digit.
    const Case cases[] = {
        {"animation_with_skeleton.fbx", 7400, true, 21, 1, "Cube", 1058, 1056},
        {"box.fbx", 7400, true, 2, 1, "root", 24, 12},
        {"box_orphant_embedded_texture.fbx", 7500, false, 2, 1, "Box", 8, 6},
        {"close_to_identity_transforms.fbx", 7500, false, 5, 2, "Cube2", 8, 6},
        {"cubes_nonames.fbx", 7500, false, 5, 2, "", 8, 6},
        {"cubes_with_mirroring_and_pivot.fbx", 7500, false, 5, 2, "Cube3", 8, 6},
        {"cubes_with_names.fbx", 7500, false, 5, 2,
         "\xD0\x9A\xD1\x83\xD0\xB1"
         "1",
         8, 6},
        {"cubes_with_outofrange_float.fbx", 7500, false, 5, 2, "", 8, 6},
        {"global_settings.fbx", 7400, true, 7, 1, "Cube", 8, 6},
        {"huesitos.fbx", 7400, true, 16, 1, "Cylinder", 62, 68},
        {"maxPbrMaterial_metalRough.fbx", 7700, false, 2, 1, "Box001", 8, 6},
        {"maxPbrMaterial_specGloss.fbx", 7700, false, 2, 1, "Box001", 8, 6},
        {"phong_cube.fbx", 7400, true, 2, 1, "pCube1", 8, 6},
        {"spider.fbx", 7400, true, 22, 4, "Brust", 17, 20},
        {"boxWithCompressedCTypeArray.FBX", 7500, true, 2, 0, "Box", 8, 6},
        {"boxWithUncompressedCTypeArray.FBX", 7500, true, 2, 0, "Box", 8, 6},
        {"embedded_ascii/box.FBX", 7400, false, 2, 1, "Box001", 8, 6},
        {"embedded_ascii/box_embedded_texture_fragmented.fbx", 7500, false, 2, 1, "Box", 8, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Made anew for each file and before the load, so that it catches what this load reports
        // and nothing from the file before. DamagedFileFailsCleanly shows that a refused file is
        // reported at level 4, so an empty list here means there was no such report.
        HalvoViewer::Testing::LogCapture log;
        auto s = LoadFile(kModels + "/" + c.file);
        ASSERT_TRUE(s->imported) << s->importer->GetStatus().GetErrorString();
        EXPECT_TRUE(log.Texts(4).empty());
        EXPECT_EQ(s->importer->GetFileVersion(), c.version);
        EXPECT_EQ(s->importer->IsBinary(), c.binary);
        EXPECT_EQ(s->scene->GetNodeCount(), c.nodes);
        EXPECT_EQ(s->scene->GetMaterialCount(), c.materials);
        EXPECT_STREQ(s->scene->GetRootNode()->GetName(), "RootNode");
        // The node and its mesh are asserted, not just expected, because the lines after them
        // dereference both.
        FbxNode* node = NodeByName(s->scene, c.mesh);
        ASSERT_NE(node, nullptr);
        FbxMesh* mesh = node->GetMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetControlPointsCount(), c.controlPoints);
        EXPECT_EQ(mesh->GetPolygonCount(), c.polygons);
        // Works on the scene itself, so the loop below looks at the meshes as they are now. A cube
        // of 6 quads, for example, has become 12 triangles.
        EXPECT_TRUE(FbxGeometryConverter(s->manager).Triangulate(s->scene, true, false));
        for (int i = 0; i < s->scene->GetGeometryCount(); ++i)
        {
            // The cast is unchecked: it relies on the geometries of these files being meshes.
            auto* m = static_cast<FbxMesh*>(s->scene->GetGeometry(i));
            EXPECT_TRUE(m->IsTriangleMesh());
        }
    }
}

// A refused file has to stop at the first step and leave exactly one message that names it.
TEST(FbxSampleModels, DamagedFileFailsCleanly)
{
    REQUIRE_MODELS();
    // Its binary header had every zero byte replaced: it is neither binary nor ASCII FBX.
    HalvoViewer::Testing::LogCapture log;
    // Initialize fails here, so LoadFile does not call Import and imported keeps the value false.
    auto s = LoadFile(kModels + "/transparentTest.fbx");
    EXPECT_FALSE(s->initialized);
    EXPECT_FALSE(s->imported);
    // An assertion, because the next line reads element 0, which an empty list does not have.
    ASSERT_EQ(log.Texts(4).size(), 1u);
    EXPECT_EQ(log.Texts(4)[0], "FbxImporter: " + kModels + "/transparentTest.fbx: not an FBX file");
}

// Checks global transforms against sums worked out by hand from the numbers in the file, first
// under a mirrored parent and then for a node with pivots.
TEST(FbxSampleModels, MirroredParentAndPivotsGiveTheWorldMatricesOfTheFile)
{
    REQUIRE_MODELS();
    auto s = LoadFile(kModels + "/cubes_with_mirroring_and_pivot.fbx");
    ASSERT_TRUE(s->imported);
    // Cube2: T (-0.0104024, 0.00998289, -0.0104376), S (0.1, -0.1, 0.1); its child Cube1 at
    // (1.04024, -0.998289, 1.04376): world T = parent T + S * child T.
    FbxNode* cube2 = NodeByName(s->scene, "Cube2");
    // Two nodes are called Cube1, so each is reached through its parent; a search by name would
    // give the same one both times.
    FbxNode* child = cube2->GetChild(0);
    ASSERT_STREQ(child->GetName(), "Cube1");
    FbxAMatrix world = child->EvaluateGlobalTransform();
    // The parent's scale is already multiplied in. For x, 0.1 * 1.04024 = 0.104024, and with the
    // parent's -0.0104024 that makes about 0.0936. For y both factors are negative, so the child's
    // part is +0.0998289.
    EXPECT_NEAR(world.GetT()[0], -0.0104023897647858 + 0.104023897647858, 1e-12);
    EXPECT_NEAR(world.GetT()[1], 0.00998288810253143 + 0.0998288810253143, 1e-12);
    EXPECT_NEAR(world.GetT()[2], -0.0104375958442688 + 0.104375958442688, 1e-12);
    // The mirroring reaches the child: its y axis has the parent's factor of -0.1.
    EXPECT_NEAR(world.Get(1, 1), -0.1, 1e-12);

    // The mirrored matrix decomposes into scale (-0.1, -0.1, -0.1) and a rotation of 180 degrees, and they
    // rebuild it.
    FbxAMatrix mirrored = cube2->EvaluateGlobalTransform();
    // A rotation cannot mirror, so the sign has to go into the scale, here on the three axes
    // alike. The rotation of 180 degrees about Y has the diagonal (-1, 1, -1), and times -0.1 this
    // gives back (0.1, -0.1, 0.1).
    FbxVector4 scale = mirrored.GetS();
    EXPECT_NEAR(scale[0], -0.1, 1e-12);
    EXPECT_NEAR(scale[1], -0.1, 1e-12);
    EXPECT_NEAR(scale[2], -0.1, 1e-12);
    FbxAMatrix rebuilt(mirrored.GetT(), mirrored.GetR(), scale);
    // Other pairs of scale and rotation describe the same matrix, so the product is compared too,
    // in its 16 elements.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(rebuilt.Data()[i], mirrored.Data()[i], 1e-12) << i;

    // The second Cube1 (under Cube3, scale 0.1) has pivots and a scaling offset that cancel out: by hand its
    // local translation is its Lcl Translation and its scale 0.77384837213491.
    FbxNode* pivoted = NodeByName(s->scene, "Cube3")->GetChild(0);
    FbxAMatrix p = pivoted->EvaluateGlobalTransform();
    // The same sum as above under Cube3: parent translation plus 0.1 times the child's own. For x
    // that is -0.0106712 + 0.1040239, about 0.0934.
    EXPECT_NEAR(p.GetT()[0], -0.0106711769104004 + 0.104023897647858, 1e-9);
    EXPECT_NEAR(p.GetT()[1], 0.00998288810253143 - 0.0998288810253143, 1e-9);
    EXPECT_NEAR(p.GetT()[2], 0.0939023494720459 + 0.118067407608032, 1e-9);
    // The two scales multiply: 0.1 * 0.77384837213491 = 0.077384837213491.
    EXPECT_NEAR(p.Get(0, 0), 0.077384837213491, 1e-12);
}

// Follows the chain from mesh to skin to cluster to bone, then from the stack's name to its take,
// and last evaluates the bones with that stack made current.
TEST(FbxSampleModels, SkinsAndAnimationOfExportedCharacters)
{
    REQUIRE_MODELS();
    struct Case
    {
        const char* file;
        const char* mesh;
        int clusters;
        const char* stack;
        // The raw count that FbxTime::Get returns, compared exactly. It needs 64 bits: 38488465000
        // is far above the 2147483647 that fits in 32.
        long long stop;
    };
    const Case cases[] = {
        {"animation_with_skeleton.fbx", "Cube", 14, "Armature|ArmatureAction", 38488465000LL},
        {"huesitos.fbx", "Cylinder", 9, "Armature|Action", 72050406480LL}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        auto s = LoadFile(kModels + "/" + c.file);
        ASSERT_TRUE(s->imported);
        FbxMesh* mesh = NodeByName(s->scene, c.mesh)->GetMesh();
        // One skin is asserted because the next line takes deformer 0 without a check and casts
        // it.
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eSkin), 1);
        auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
        EXPECT_EQ(skin->GetClusterCount(), c.clusters);
        EXPECT_STREQ(skin->GetCluster(0)->GetLink()->GetName(), "Bone");
        FbxArray<FbxString*> names;
        s->scene->FillAnimStackNameArray(names);
        ASSERT_EQ(names.GetCount(), 1);
        EXPECT_EQ(*names[0], c.stack);
        FbxTakeInfo* take = s->scene->GetTakeInfo(*names[0]);
        // FbxArrayDelete frees the strings the array points to, so the lookup by *names[0] has to
        // come before it. From here on the stack is named by c.stack.
        FbxArrayDelete(names);
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(take->mLocalTimeSpan.GetStop().Get(), c.stop);
        // Every bone is a skeleton node, and its matrix stays finite through the take.
        s->scene->SetCurrentAnimationStack(s->scene->FindSrcObject<FbxAnimStack>(c.stack));
        for (int i = 0; i < skin->GetClusterCount(); ++i)
        {
            FbxNode* bone = skin->GetCluster(i)->GetLink();
            ASSERT_NE(bone->GetNodeAttribute(), nullptr);
            EXPECT_EQ(bone->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eSkeleton);
            // One sample halfway through, where the curves are at work: for the first file the
            // time is 19244232500.
            FbxAMatrix m = bone->EvaluateGlobalTransform(FbxTime(c.stop / 2));
            for (int k = 0; k < 16; ++k)
                ASSERT_TRUE(std::isfinite(m.Data()[k]));
        }
    }
}

// An ASCII file without a Takes section: its one stack still has a take, named after it, with the stack's
// span.
TEST(FbxSampleModels, TakeInfoWithoutATakesSection)
{
    REQUIRE_MODELS();
    auto s = LoadFile(kModels + "/embedded_ascii/box.FBX");
    ASSERT_TRUE(s->imported);
    FbxArray<FbxString*> names;
    s->scene->FillAnimStackNameArray(names);
    ASSERT_EQ(names.GetCount(), 1);
    // A copy, because the string in the array is gone after FbxArrayDelete and the name is still
    // needed for the lookup.
    const FbxString name = *names[0];
    FbxArrayDelete(names);
    EXPECT_EQ(name, "Take 001");
    FbxTakeInfo* take = s->scene->GetTakeInfo(name);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->mName, "Take 001");
    EXPECT_EQ(take->mLocalTimeSpan.GetStart().Get(), 0);
    EXPECT_EQ(take->mLocalTimeSpan.GetStop().Get(), 153953860000LL);
    EXPECT_EQ(take->mReferenceTimeSpan.GetStop().Get(), 153953860000LL);
    // An unknown name gives null; the scene's one take is not handed out in its place.
    EXPECT_EQ(s->scene->GetTakeInfo("Take 002"), nullptr);
}

// Reads a camera and a light through their nodes and compares the values that the file stores.
TEST(FbxSampleModels, CamerasAndLightsOfGlobalSettingsFile)
{
    REQUIRE_MODELS();
    auto s = LoadFile(kModels + "/global_settings.fbx");
    ASSERT_TRUE(s->imported);
    FbxCamera* camera = NodeByName(s->scene, "Camera")->GetCamera();
    ASSERT_NE(camera, nullptr);
    // The nearest single-precision value to 0.1 is about 0.1000000015, so an exact comparison with
    // the double 0.1 would fail.
    EXPECT_NEAR(camera->GetNearPlane(), 0.1, 1e-5); // stored in single precision
    EXPECT_NEAR(camera->GetFarPlane(), 100, 1e-4);
    EXPECT_NEAR(camera->FocalLength.Get(), 35, 1e-4);
    ASSERT_NE(NodeByName(s->scene, "Lamp")->GetLight(), nullptr);
    EXPECT_EQ(NodeByName(s->scene, "Lamp")->GetLight()->LightType.Get(), FbxLight::ePoint);
}

// Loads the two files side by side and compares their boxes point by point and index by index.
TEST(FbxSampleModels, CompressedAndRawCharArraysReadAlike)
{
    REQUIRE_MODELS();
    auto a = LoadFile(kModels + "/boxWithCompressedCTypeArray.FBX");
    auto b = LoadFile(kModels + "/boxWithUncompressedCTypeArray.FBX");
    ASSERT_TRUE(a->imported);
    ASSERT_TRUE(b->imported);
    FbxMesh* ma = NodeByName(a->scene, "Box")->GetMesh();
    FbxMesh* mb = NodeByName(b->scene, "Box")->GetMesh();
    // Equal counts are needed before the second loop, which takes its bound from the first mesh
    // and indexes both.
    ASSERT_EQ(ma->GetPolygonVertexCount(), mb->GetPolygonVertexCount());
    // Compared without a tolerance, since the compression loses nothing.
    for (int i = 0; i < ma->GetControlPointsCount(); ++i)
        EXPECT_TRUE(ma->GetControlPoints()[i] == mb->GetControlPoints()[i]);
    for (int i = 0; i < ma->GetPolygonVertexCount(); ++i)
        EXPECT_EQ(ma->GetPolygonVertices()[i], mb->GetPolygonVertices()[i]);
}

// The ASCII reading is the reference: the same text is turned into binary forms in memory, loaded
// again, and has to give equal nodes, matrices and meshes.
TEST(FbxSampleModels, BinaryRewriteOfAnAsciiSceneGivesTheSameScene)
{
    REQUIRE_MODELS();
    // Opened in binary mode so that line ends reach the parser as they are in the file.
    std::ifstream in(kModels + "/cubes_with_mirroring_and_pivot.fbx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto ascii = LoadText(text.str(), Variant::Ascii);
    ASSERT_TRUE(ascii->imported);
    // Ascii is left out because it is what the others are compared with. The two variants differ
    // in record header width and in array compression, so both ways of reading are covered.
    for (Variant v : {Variant::Binary7400, Variant::Binary7500Zlib})
    {
        SCOPED_TRACE(VariantName(v));
        auto binary = LoadText(text.str(), v);
        ASSERT_TRUE(binary->imported) << binary->importer->GetStatus().GetErrorString();
        ASSERT_EQ(binary->scene->GetNodeCount(), ascii->scene->GetNodeCount());
        // Nodes are paired by index, so the order of the nodes has to survive the rewrite as well
        // as their number.
        for (int i = 0; i < ascii->scene->GetNodeCount(); ++i)
        {
            FbxNode* na = ascii->scene->GetNode(i);
            FbxNode* nb = binary->scene->GetNode(i);
            EXPECT_STREQ(na->GetName(), nb->GetName());
            // Exact equality is meant: the binary form stores doubles in full, so both scenes
            // evaluate from the same numbers.
            EXPECT_TRUE(na->EvaluateGlobalTransform() == nb->EvaluateGlobalTransform()) << na->GetName();
            if (FbxMesh* ma = na->GetMesh())
            {
                FbxMesh* mb = nb->GetMesh();
                ASSERT_NE(mb, nullptr);
                ASSERT_EQ(ma->GetControlPointsCount(), mb->GetControlPointsCount());
                for (int k = 0; k < ma->GetControlPointsCount(); ++k)
                    EXPECT_TRUE(ma->GetControlPoints()[k] == mb->GetControlPoints()[k]);
                // Normals and texture coordinates are read without a null check, so each mesh in
                // this file must have a first layer of both. Comparing the item lists covers their
                // lengths too.
                EXPECT_EQ(ma->GetElementNormal(0)->GetDirectArray().Items(),
                          mb->GetElementNormal(0)->GetDirectArray().Items());
                EXPECT_EQ(ma->GetElementUV(0)->GetIndexArray().Items(),
                          mb->GetElementUV(0)->GetIndexArray().Items());
            }
        }
    }
}
