/*
 * Runs OBJImporter on small OBJ and MTL texts and compares the resulting scene, progress and log
 * with values worked out by hand. A test writes its input under a folder made for it alone, passes
 * the path to the importer, and gets back a snapshot of the scene, the progress and the captured
 * log texts. Helpers then reduce the mesh to plain records and positions that can be compared in
 * one expectation. A test must check that the scene exists before it asks the snapshot for the
 * mesh. Later tests use larger model files, which are skipped where they are not installed, and
 * inputs that must be refused. With HALVO_TEST_WITH_ASSIMP defined, a second reader supplies the
 * expected vertices.
 */
#include "importer/OBJImporter.h"

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneTexture.h"
#include "platform/LargeMemory.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UnusualFiles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace HalvoViewer::Engine::Scene;
using HalvoViewer::Engine::Core::Cast;
using HalvoViewer::Importer::OBJImporter;
using HalvoViewer::Testing::LogCapture;
namespace fs = std::filesystem;

namespace
{

// These two are the severities passed to LogCapture::Texts to keep warnings and errors apart.
constexpr int kWarning = 3;
constexpr int kError = 4;

// The unit cube's corners are listed so that corner (x, y, z) has the one-based number 4x + 2y + z
// + 1: (1, 1, 0) is 4 + 2 + 0 + 1 = 7. The face lists below depend on this order.
const std::string kCubePositions = "v 0 0 0\nv 0 0 1\nv 0 1 0\nv 0 1 1\nv 1 0 0\nv 1 0 1\nv 1 1 0\nv 1 1 1\n";
// Numbered from 1: +Z, -Z, +Y, -Y, +X, -X. The number after "//" in a face picks one of these.
const std::string kCubeNormals = "vn 0 0 1\nvn 0 0 -1\nvn 0 1 0\nvn 0 -1 0\nvn 1 0 0\nvn -1 0 0\n";
// Twelve triangles; each face's corners carry that face's normal.
const std::string kCubeFacesWithNormals =
    "f 1//2 7//2 5//2\nf 1//2 3//2 7//2\nf 1//6 4//6 3//6\nf 1//6 2//6 4//6\n"
    "f 3//3 8//3 7//3\nf 3//3 4//3 8//3\nf 5//5 7//5 8//5\nf 5//5 8//5 6//5\n"
    "f 1//4 5//4 6//4\nf 1//4 6//4 2//4\nf 2//1 6//1 8//1\nf 2//1 8//1 4//1\n";
// The same twelve triangles in the same order and winding, but without normal indices, so that the
// importer has to derive the normals.
const std::string kCubeFaces = "f 1 7 5\nf 1 3 7\nf 1 4 3\nf 1 2 4\nf 3 8 7\nf 3 4 8\n"
                               "f 5 7 8\nf 5 8 6\nf 1 5 6\nf 1 6 2\nf 2 6 8\nf 2 8 4\n";

// The comparable part of a Mesh::SubMesh. The defaulted equality lets a whole vector of these be
// checked against a literal list.
struct SubMeshRecord
{
    // Index into the mesh's materials, in the order GetMaterial uses.
    int32_t material;
    // Offset into the index data, counted in indices and not in triangles: after two triangles the
    // next range starts at 6.
    int32_t first;
    int32_t count;
    bool operator==(const SubMeshRecord&) const = default;
};

// What one import left behind, copied out so that it outlives the importer. The scene must stay
// held here for as long as a test uses the raw mesh pointer from GetMesh.
struct Imported
{
    std::shared_ptr<Scene> scene;
    uint64_t progress = 0;
    uint64_t progressMax = 0;
    std::string message;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;

    // Needs a non-null scene, which is why the tests assert the scene first. A root without an
    // "ObjMesh" child, or a child without a mesh component, gives null instead of a crash.
    Mesh* GetMesh() const
    {
        SceneObject* object = scene->GetRoot()->FindChild("ObjMesh");
        auto* component = object != nullptr
                              ? Cast<MeshComponent>(object->GetComponent(MeshComponent::StaticType()))
                              : nullptr;
        return component != nullptr ? component->GetMesh() : nullptr;
    }
};

std::vector<SubMeshRecord> SubMeshes(const Mesh& mesh)
{
    std::vector<SubMeshRecord> records;
    for (uint32_t i = 0; i < mesh.GetSubMeshCount(); ++i)
    {
        const Mesh::SubMesh& s = mesh.GetSubMesh(i);
        // Checked here so that each test that compares ranges also covers this field, which the
        // record leaves out.
        EXPECT_EQ(s.reserved, -1);
        records.push_back({s.materialIndex, s.firstIndex, s.indexCount});
    }
    return records;
}

// The positions of a mesh's triangles, in index order.
std::vector<glm::vec3> TrianglePositions(const Mesh& mesh)
{
    // Positions are looked up through the index data, so the result shows triangle order and
    // winding but does not depend on how the vertices are numbered.
    std::vector<glm::vec3> positions;
    for (uint32_t i = 0; i < mesh.GetIndexCount(); ++i)
        positions.push_back(mesh.GetVertices()[mesh.GetIndexData()[i]].position);
    return positions;
}

LambertMaterial* LambertAt(const Mesh& mesh, uint32_t index)
{
    return Cast<LambertMaterial>(mesh.GetMaterial(index));
}

// Gives each test an empty folder of its own and the two steps they share: writing an input file
// and importing it.
class OBJImporterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name makes the folder recognisable, and the random number keeps two runs at
        // the same time from deleting each other's files.
        dir_ = fs::temp_directory_path() /
               ("halvo-obj-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(std::random_device{}()));
        // Clears whatever an earlier run may have left under the same name, so that a file a test
        // expects to be absent really is.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // GoogleTest calls this after a failed ASSERT as well, so the folder goes away even when a
    // test stops early.
    void TearDown() override { fs::remove_all(dir_); }

    // The name may contain subfolders, which are created as needed. An existing file is replaced,
    // which lets the table-driven tests reuse one name for all their cases.
    fs::path Write(const fs::path& name, const std::string& content) const
    {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        // Binary mode keeps "\n" as one byte on every platform, which the tests that expect exact
        // byte offsets need. The temporary stream closes at the end of this statement, so the
        // content is complete before the importer opens the file.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static Imported Import(const fs::path& path)
    {
        // The capture is created before the importer and destroyed after it, so it spans
        // everything the importer logs.
        LogCapture log;
        OBJImporter importer;
        importer.SetPath(path);
        importer.LoadAsync();
        Imported result;
        // The scene is asked for right after the load starts, without a Wait, and before the
        // progress and the log are read, because the tests compare those with their final values.
        result.scene = importer.GetScene();
        result.progress = importer.GetProgress();
        result.progressMax = importer.GetProgressMax();
        result.message = importer.GetProgressMessage();
        result.warnings = log.Texts(kWarning);
        result.errors = log.Texts(kError);
        return result;
    }

    fs::path dir_;
};

} // namespace

// Covers the plain path: normals in the file, no texture coordinates and no material library.
TEST_F(OBJImporterTest, FileWithoutMaterialsGetsTheDefaultMaterial)
{
    const Imported result = Import(Write("plain.obj", kCubePositions + kCubeNormals + kCubeFacesWithNormals));
    ASSERT_NE(result.scene, nullptr);
    // A finished import reports its full count of steps. The failure tests below see the value
    // stop earlier, at 0 or 5.
    EXPECT_EQ(result.progress, 10u);
    EXPECT_EQ(result.progressMax, 10u);
    EXPECT_EQ(result.message, "Finished");

    SceneObject* root = result.scene->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 1u);
    EXPECT_EQ(root->GetChild(0)->GetName(), "ObjMesh");
    EXPECT_EQ(result.scene->GetAnimationClipCount(), 0u);

    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Each position appears with each of its three face normals.
    EXPECT_EQ(mesh->GetVertexCount(), 24u);
    EXPECT_EQ(mesh->GetIndexCount(), 36u);
    // One range over all 12 * 3 = 36 indices, using material 0, because without a library the
    // default material is the only one.
    EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{0, 0, 36}}));
    ASSERT_EQ(mesh->GetMaterialCount(), 1u);
    const LambertMaterial* material = LambertAt(*mesh, 0);
    ASSERT_NE(material, nullptr);
    // These two greys identify the default material. Other tests compare against 0.1 and 0.6 to
    // tell that it was used.
    EXPECT_EQ(material->GetAmbient(), glm::vec3(0.1f));
    EXPECT_EQ(material->GetDiffuse(), glm::vec3(0.6f));
    EXPECT_EQ(material->GetDiffuseTexture(), nullptr);
    // The file has no "vt" lines, so the vertices must carry zeros and not uninitialised values.
    for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
        EXPECT_EQ(mesh->GetVertices()[v].uv, glm::vec2(0.0f));
    EXPECT_EQ(mesh->GetBounds().min, glm::vec3(0.0f));
    EXPECT_EQ(mesh->GetBounds().max, glm::vec3(1.0f));
}

TEST_F(OBJImporterTest, MissingNormalsGiveEveryTriangleItsOwnFaceNormal)
{
    const Imported result = Import(Write("bare.obj", kCubePositions + kCubeFaces));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 36u);
    // With 12 triangles of 3 corners, 36 vertices mean that nothing is shared. Even the two
    // triangles of one cube side stay apart, although their normals are equal, whereas the file
    // with normals needs just 24.
    EXPECT_EQ(mesh->GetIndexCount(), 36u);
    // "f 1 7 5": (0,0,0), (1,1,0), (1,0,0) turns clockwise seen from +Z, so its normal is -Z.
    EXPECT_EQ(mesh->GetVertices()[0].normal, glm::vec3(0, 0, -1));
    EXPECT_EQ(mesh->GetVertices()[1].normal, glm::vec3(0, 0, -1));
    EXPECT_EQ(mesh->GetVertices()[2].normal, glm::vec3(0, 0, -1));
}

TEST_F(OBJImporterTest, PartlyMissingNormalsAndZeroAreaTriangles)
{
    // The given normal points along +X on purpose, while the first triangle lies in the XY plane
    // and has the face normal +Z. The two outcomes therefore cannot be confused.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 2 0 0\nvn 1 0 0\n"
                            "f 1//1 2//1 3\n" // two corners with a normal, one without
                            "f 1 2 4\n";      // all on one line: no area
    const Imported result = Import(Write("partial.obj", obj));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetIndexCount(), 6u);
    // One corner without a normal makes the whole triangle take its face normal: the two corners
    // that name a normal lose it too.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(mesh->GetVertices()[mesh->GetIndexData()[i]].normal, glm::vec3(0, 0, 1));
    for (uint32_t i = 3; i < 6; ++i)
    {
        // Corners (0,0,0), (1,0,0) and (2,0,0) have a zero cross product, and normalising that
        // would give NaN. The test asks for a finite normal of length 1 and leaves its direction
        // open.
        const glm::vec3 n = mesh->GetVertices()[mesh->GetIndexData()[i]].normal;
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
        EXPECT_FLOAT_EQ(glm::length(n), 1.0f);
    }
}

TEST_F(OBJImporterTest, CornersMeetingInOnePointAreSharedOnlyWhenAllTheirIndicesAgree)
{
    // A fan of triangles around one tip, whose rim positions each serve two triangles: few
    // corners at the tip, and more than any position of an ordinary mesh has.
    struct Case
    {
        const char* name;
        int triangles;
        bool normals; // one normal for all: else each triangle gets its own face normal
        uint32_t vertices;
    };
    // With one normal the tip is a single vertex and each rim position another, so 6 triangles
    // give 1 + 6 = 7. With face normals no corner can be shared, which gives 3 * 6 = 18. The
    // 300-triangle cases repeat this with 300 corners meeting in one point.
    const Case cases[] = {
        {"few triangles, one normal", 6, true, 1 + 6},
        {"few triangles, face normals", 6, false, 3 * 6},
        {"many triangles, one normal", 300, true, 1 + 300},
        {"many triangles, face normals", 300, false, 3 * 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string obj = "v 0 0 1\n";
        std::vector<glm::vec3> expected;
        for (int i = 0; i < c.triangles; ++i)
        {
            // The rim runs counter-clockwise seen from +Z, so the derived face normals have a
            // positive z, just like the one written in the file.
            const double angle = 2 * 3.14159265358979 * i / c.triangles;
            obj += "v " + std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
        }
        obj += c.normals ? "vn 0 0 1\n" : "";
        for (int i = 0; i < c.triangles; ++i)
        {
            // OBJ indices start at 1 and the tip holds number 1, so the rim starts at 2. The
            // modulo closes the fan: with 6 triangles, i = 5 gives the pair 7 and 2.
            const int rim[2] = {i + 2, (i + 1) % c.triangles + 2};
            const std::string n = c.normals ? "//1" : "";
            obj += "f 1" + n + " " + std::to_string(rim[0]) + n + " " + std::to_string(rim[1]) + n + "\n";
        }
        const Imported result = Import(Write("fan.obj", obj));
        ASSERT_NE(result.scene, nullptr);
        const Mesh* mesh = result.GetMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        ASSERT_EQ(mesh->GetIndexCount(), 3u * c.triangles);
        // Vertices are numbered in order of first use, each corner finds its own position.
        uint32_t next = 0;
        bool firstUseOrder = true;
        bool tipFirst = true;
        bool outward = true;
        for (uint32_t i = 0; i < mesh->GetIndexCount(); ++i)
        {
            const uint32_t index = mesh->GetIndexData()[i];
            // An index may repeat an earlier vertex or be exactly the next new one. After 0, 1, 2
            // the next index may be at most 3; a 4 would skip a vertex and fail.
            firstUseOrder = firstUseOrder && index <= next;
            next = std::max(next, index + 1);
            const Mesh::Vertex& v = mesh->GetVertices()[index];
            // Each triangle is written with the tip first, so every third corner must be the tip
            // and the two others must lie on the rim at z = 0. A corner mapped to the wrong
            // position shows up here.
            if (i % 3 == 0)
                tipFirst = tipFirst && v.position == glm::vec3(0, 0, 1);
            else
                tipFirst = tipFirst && v.position.z == 0.0f;
            outward = outward && v.normal.z > 0.0f;
        }
        EXPECT_TRUE(firstUseOrder);
        EXPECT_TRUE(tipFirst);
        EXPECT_TRUE(outward);
        // Corners that share a vertex share its position, normal and uv: every vertex is distinct.
        std::set<std::tuple<float, float, float, float, float, float>> distinct;
        // The uv is left out of the key because this file has none. If two vertices agreed in
        // position and normal, the set would be smaller than the vertex count and show that a
        // corner was duplicated.
        for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
        {
            const Mesh::Vertex& x = mesh->GetVertices()[v];
            distinct.insert({x.position.x, x.position.y, x.position.z, x.normal.x, x.normal.y, x.normal.z});
        }
        EXPECT_EQ(distinct.size(), c.vertices);
    }
}

// The materials alternate in the file so that grouping has to move triangles, and each face lists
// the same three corners in a different order so that every moved triangle can still be
// recognised.
TEST_F(OBJImporterTest, TrianglesAreGroupedByMaterialInFileOrder)
{
    Write("two.mtl", "newmtl red\nKa 0.5 0 0\nKd 1 0 0\n\nnewmtl blue\nKa 0 0 0.5\nKd 0 0 1\n");
    const std::string obj = "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nv -7 0 0\n"
                            "usemtl blue\nf 1 2 3\nusemtl red\nf 1 3 2\nusemtl blue\nf 2 3 1\n"
                            "usemtl red\nf 3 2 1\n";
    // A "usemtl" without a name leaves the faces after it without a material, and they are
    // expected on the default one.
    const std::string noMaterial = "usemtl\nf 1 2 3\n";
    const Imported result = Import(Write("alternate.obj", obj + "g after\n" + noMaterial));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Ranges follow the order of the materials in the library, not of their first use: red is 0
    // although blue is used first. Red and blue have two triangles each, so their ranges start at
    // 0 and 6, and the default's single triangle starts at 12.
    EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{0, 0, 6}, {1, 6, 6}, {2, 12, 3}}));

    const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // Red's faces "1 3 2" and "3 2 1" come first, then blue's "1 2 3" and "2 3 1", then the one
    // without a material. Within a material the file order and the winding are kept.
    EXPECT_EQ(TrianglePositions(*mesh),
              (std::vector<glm::vec3>{a, c, b, c, b, a, a, b, c, b, c, a, a, b, c}));

    ASSERT_EQ(mesh->GetMaterialCount(), 3u);
    EXPECT_EQ(LambertAt(*mesh, 0)->GetDiffuse(), glm::vec3(1, 0, 0));
    EXPECT_EQ(LambertAt(*mesh, 0)->GetAmbient(), glm::vec3(0.5f, 0, 0));
    EXPECT_EQ(LambertAt(*mesh, 1)->GetDiffuse(), glm::vec3(0, 0, 1));
    EXPECT_EQ(LambertAt(*mesh, 2)->GetDiffuse(), glm::vec3(0.6f));
    EXPECT_EQ(result.scene->GetMaterialCount(), 3u);
    // Positions that no face uses still count for the bounds.
    EXPECT_EQ(mesh->GetBounds().min, glm::vec3(-7, 0, 0));
    EXPECT_EQ(mesh->GetBounds().max, glm::vec3(5, 5, 5));
}

TEST_F(OBJImporterTest, TexturesAreSharedFoundAcrossSeparatorsOrGreyWhenMissing)
{
    // The contents are no images, so the test passes only if the import resolves texture paths
    // without needing to decode them.
    Write("textures/wood.png", "not really a png");
    Write("stone.png", "nor this");
    // Four ways to name a texture: a relative path with a slash, the same path with a backslash,
    // an absolute path from another machine, and a file that does not exist.
    Write("mat.mtl", "newmtl a\nKd 1 0 0\nmap_Kd textures/wood.png\n"
                     "newmtl b\nKd 0 1 0\nmap_Kd textures\\wood.png\n"
                     "newmtl c\nKd 0 0 1\nmap_Kd C:\\Users\\artist\\export\\stone.png\n"
                     "newmtl d\nKa 1 1 1\nKd 0 0 1\nmap_Kd missing.png\n");
    const Imported result = Import(Write(
        "textured.obj", "mtllib mat.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\n"
                        "usemtl c\nf 1 2 3\nusemtl d\nf 1 2 3\n"));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Four materials from the library plus the default, which is appended last even though every
    // face here names a material.
    ASSERT_EQ(mesh->GetMaterialCount(), 5u);

    auto* wood = Cast<FileTexture>(LambertAt(*mesh, 0)->GetDiffuseTexture());
    ASSERT_NE(wood, nullptr);
    EXPECT_TRUE(fs::equivalent(wood->GetPath(), dir_ / "textures" / "wood.png"));
    // Comparing pointers shows that both spellings of the path end in one texture object, not in
    // two that hold the same file.
    EXPECT_EQ(LambertAt(*mesh, 1)->GetDiffuseTexture(), wood);
    EXPECT_EQ(LambertAt(*mesh, 0)->GetDiffuse(), glm::vec3(1, 0, 0));

    auto* stone = Cast<FileTexture>(LambertAt(*mesh, 2)->GetDiffuseTexture());
    ASSERT_NE(stone, nullptr);
    // The folder "C:\Users\artist\export" is not used. The texture is found by its bare file name
    // beside the OBJ file.
    EXPECT_TRUE(fs::equivalent(stone->GetPath(), dir_ / "stone.png"));
    EXPECT_EQ(result.scene->GetFileTextureCount(), 2u);

    // When the texture cannot be found, the material's own colours are dropped as well: Ka 1 1 1
    // and Kd 0 0 1 give way to the default greys.
    const LambertMaterial* missing = LambertAt(*mesh, 3);
    EXPECT_EQ(missing->GetDiffuseTexture(), nullptr);
    EXPECT_EQ(missing->GetAmbient(), glm::vec3(0.1f));
    EXPECT_EQ(missing->GetDiffuse(), glm::vec3(0.6f));
}

TEST_F(OBJImporterTest, FoldersAndFilesOfAnyNameAreFound)
{
    using HalvoViewer::Platform::ToNarrow;
    // The names inside the files are read in the narrow code page; these letters are in it.
    const fs::path mtl = fs::path(u8"matériaux.mtl");
    const fs::path texture = fs::path(u8"écorce.png");
    // Checks the premise of the test first: if the code page could not hold these names, the
    // importer could not find the files either, and the failure would point at the wrong place.
    ASSERT_EQ(HalvoViewer::Platform::FromNarrow(ToNarrow(mtl)), mtl);
    ASSERT_EQ(HalvoViewer::Platform::FromNarrow(ToNarrow(texture)), texture);
#ifdef _WIN32
    // Windows separates search-path lists with a semicolon and does not allow a colon in file
    // names, while other systems use the colon. Each platform gets the character that could split
    // its folder.
    const fs::path listSeparated = fs::path(u8"take;2");
#else
    const fs::path listSeparated = fs::path(u8"take:2");
#endif
    struct Case
    {
        const char* name;
        fs::path folder;
        fs::path obj;
    };
    const Case cases[] = {
        // An artist's profile folder in one script, the export in another: no narrow code page
        // holds both.
        {"scripts no code page holds", fs::path(u8"Пользователь 山田") / fs::path(u8"Εξαγωγή"),
         fs::path(u8"модель 模型.obj")},
        // The separator of the system's search-path lists must not split the folder.
        {"list separator", listSeparated, fs::path(u8"model.obj")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path& folder = c.folder;
        Write(folder / "textures" / texture, "not really a png");
        // The texture's name is written in the narrow code page because that is how the importer
        // reads names inside a file. The folder never appears inside a file, so it may use any
        // script.
        Write(folder / mtl, "newmtl bark\nKd 1 0 0\nmap_Kd textures/" + ToNarrow(texture) + "\n");
        const Imported result =
            Import(Write(folder / c.obj,
                         "mtllib " + ToNarrow(mtl) + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl bark\nf 1 2 3\n"));
        ASSERT_NE(result.scene, nullptr);
        // Comparing with an empty list, instead of only testing for emptiness, makes a failure
        // print the unexpected messages.
        EXPECT_EQ(result.warnings, std::vector<std::string>{});
        EXPECT_EQ(result.errors, std::vector<std::string>{});
        const Mesh* mesh = result.GetMesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetMaterialCount(), 2u);
        EXPECT_EQ(LambertAt(*mesh, 0)->GetDiffuse(), glm::vec3(1, 0, 0));
        auto* found = Cast<FileTexture>(LambertAt(*mesh, 0)->GetDiffuseTexture());
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(fs::equivalent(found->GetPath(), dir_ / folder / "textures" / texture));
        // There are two materials but only one range: the default material has no triangles here
        // and so gets no submesh.
        EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{0, 0, 3}}));
    }
}

TEST_F(OBJImporterTest, MissingMaterialFileIsReportedAndTheDefaultMaterialUsed)
{
    const fs::path folder = dir_ / fs::path(u8"Пользователь 山田");
    const Imported result = Import(
        Write(folder / fs::path(u8"модель.obj"), "mtllib absent.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    ASSERT_NE(result.scene, nullptr);
    // Appending an empty name adds the trailing separator with which the warning prints the
    // folder.
    const std::string shownFolder = HalvoViewer::Platform::ToNarrow(folder / "");
    // The complete text is compared, so both sentences have to arrive as one warning. The import
    // itself still succeeds.
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{"ImportSceneFromObj():\nMaterial file [ absent.mtl ] not found "
                                       "in a path : " +
                                       shownFolder +
                                       "\nFailed to load material file(s). Use default material.\n"});
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetMaterialCount(), 1u);
    EXPECT_EQ(LambertAt(*mesh, 0)->GetDiffuse(), glm::vec3(0.6f));
}

// A failed import must return no scene and leave its progress and message at the step where it
// stopped.
TEST_F(OBJImporterTest, FailuresStopAtTheirStep)
{
    struct Case
    {
        const char* name;
        std::string content; // empty: no file at all
        uint64_t step;
        const char* message;
        std::vector<std::string> errors;
    };
    // A file that cannot be opened ends the import without a logged error. The three index cases
    // point past the end of one list each and must all be caught while faces are copied: position
    // 9 of 3, normal 4 of 1, uv 2 of 1. The shape's name is empty because the files have no "o" or
    // "g" line.
    const Case cases[] = {
        {"missing file", "", 0, "Open File", {}},
        {"position index past the end",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n",
         5,
         "Copy Faces",
         {"ImportSceneFromObj(): Index out of range [face 0 of shape \"\"]"}},
        {"normal index past the end",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//4\n",
         5,
         "Copy Faces",
         {"ImportSceneFromObj(): Index out of range [face 0 of shape \"\"]"}},
        {"uv index past the end",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/2\n",
         5,
         "Copy Faces",
         {"ImportSceneFromObj(): Index out of range [face 0 of shape \"\"]"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture's folder starts empty and nothing writes "absent.obj", so this path is
        // certain not to exist.
        const fs::path path = c.content.empty() ? dir_ / "absent.obj" : Write("case.obj", c.content);
        const Imported result = Import(path);
        EXPECT_EQ(result.scene, nullptr);
        EXPECT_EQ(result.progress, c.step);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.errors, c.errors);
    }
}

// Lowers the importer's entry limit so that counts near the end of a 32-bit range can be tested
// with a file of two quads.
TEST_F(OBJImporterTest, MeshesBeyondThirtyTwoBitCountsFailInsteadOfWrapping)
{
    // Two quads, four triangles: 12 indices; 3 file normals (7 with a face normal per triangle);
    // 4 texture coordinates (5 with the appended one).
    const std::string quads = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
                              "f 1/1/1 2/2/1 3/3/1 4/4/1\nf 2/1/2 5/2/2 6/3/2 3/4/2\n";
    // Six more normals make 6 + 3 = 9, which alone would fit under 12. Only with one face normal
    // for each of the four triangles does the count reach 13.
    std::string sixNormals;
    for (int i = 0; i < 6; ++i)
        sixNormals += "vn 0 1 0\n";
    // Eight more make 8 + 4 = 12, exactly the limit, so it is the one appended coordinate that
    // goes past it.
    std::string eightUvs;
    for (int i = 0; i < 8; ++i)
        eightUvs += "vt 0.5 0.5\n";
    struct Case
    {
        const char* name;
        std::string extra;
        uint32_t limit;
        std::vector<std::string> errors; // none: the import succeeds
    };
    // A count equal to the limit is accepted, as the first case shows with 12 indices, and one
    // more is refused.
    const Case cases[] = {
        {"everything at the limit", "", 12, {}},
        {"one index too many",
         "",
         11,
         {"ImportSceneFromObj(): Too many indices for one mesh [12, at most 11]"}},
        {"normals with face normals past the limit",
         sixNormals,
         12,
         {"ImportSceneFromObj(): Too many normals for one mesh [13, at most 12]"}},
        {"texture coordinates with the appended one past the limit",
         eightUvs,
         12,
         {"ImportSceneFromObj(): Too many texture coordinates for one mesh [13, at most 12]"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        OBJImporter importer;
        importer.SetPath(Write("limit.obj", c.extra + quads));
        // The limit has to be set before the load starts, which is why this test drives the
        // importer itself instead of calling Import.
        importer.SetEntryLimit(c.limit);
        importer.LoadAsync();
        const std::shared_ptr<Scene> scene = importer.GetScene();
        EXPECT_EQ(log.Texts(kError), c.errors);
        if (c.errors.empty())
        {
            ASSERT_NE(scene, nullptr);
            const Mesh* mesh = scene->GetMesh(0).get();
            EXPECT_EQ(mesh->GetIndexCount(), 12u);
            // The quads share two positions but name normals 1 and 2 there. Those have equal
            // values, yet the vertices stay separate because sharing goes by index: 4 + 4 = 8.
            EXPECT_EQ(mesh->GetVertexCount(), 8u);
            continue;
        }
        EXPECT_EQ(scene, nullptr);
        EXPECT_EQ(importer.GetProgress(), 5u);
        EXPECT_EQ(importer.GetProgressMessage(), "Copy Faces");
    }
}

TEST_F(OBJImporterTest, LoadEndsWithItsLargeMemorySettled)
{
    if (!HalvoViewer::Platform::kLargeBlocksMapped)
        GTEST_SKIP() << "under AddressSanitizer every block comes from operator new";
    // 250 x 250 quads with one normal: 125,000 triangles, whose indices and vertices are large blocks.
    constexpr int kSide = 250;
    std::string obj = "vn 0 0 1\n";
    for (int y = 0; y <= kSide; ++y)
    {
        for (int x = 0; x <= kSide; ++x)
            obj += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    }
    for (int y = 0; y < kSide; ++y)
    {
        for (int x = 0; x < kSide; ++x)
        {
            // i is the one-based number of the position at (x, y) in rows of 251, and j is the one
            // directly above it. For x = 0 and y = 1, i is 252 and j is 503.
            const int i = y * (kSide + 1) + x + 1;
            const int j = i + kSide + 1;
            obj += "f " + std::to_string(i) + "//1 " + std::to_string(i + 1) + "//1 " +
                   std::to_string(j + 1) + "//1 " + std::to_string(j) + "//1\n";
        }
    }
    const Imported result = Import(Write("grid.obj", obj));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetIndexCount(), 6u * kSide * kSide);

    // The load's period has ended: nothing has been taken since, and the pool may keep what the
    // load took at its peak, which covers the mesh it made.
    const HalvoViewer::Platform::LargeMemoryUse use = HalvoViewer::Platform::GetLargeMemoryUse();
    // The mesh is still alive here through the result, so these figures describe the state after
    // the load and not after the memory was given back.
    EXPECT_EQ(use.peak, 0u);
    EXPECT_GE(use.keptLimit,
              mesh->GetIndexCount() * sizeof(uint32_t) + mesh->GetVertexCount() * sizeof(Mesh::Vertex));
    EXPECT_LE(use.kept, use.keptLimit);
}

// Points without faces are valid input: the mesh exists but is empty, and its bounds still cover
// the positions.
TEST_F(OBJImporterTest, FileWithoutFacesGivesAnEmptyMesh)
{
    const Imported result = Import(Write("points.obj", "v 1 2 3\nv 4 5 6\n"));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetIndexCount(), 0u);
    EXPECT_EQ(mesh->GetSubMeshCount(), 0u);
    EXPECT_EQ(mesh->GetBounds().max, glm::vec3(4, 5, 6));
}

namespace
{

// Where the assimp-testmodels package installs its files. Tests that read from here skip
// themselves when the files are absent.
const fs::path kModels = "/usr/share/assimp/models";

} // namespace

TEST_F(OBJImporterTest, SpiderFromTheTestModels)
{
    const fs::path path = kModels / "OBJ" / "spider.obj";
    if (!fs::exists(path))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const Imported result = Import(path);
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    // 1368 faces, some of them quads, triangulated by the library; 19 "usemtl" groups on 5 materials.
    EXPECT_EQ(mesh->GetMaterialCount(), 6u);
    EXPECT_EQ(mesh->GetIndexCount() % 3, 0u);
    // 1368 * 3 = 4104 is a lower bound, because each quad becomes two triangles and adds more
    // indices.
    EXPECT_GE(mesh->GetIndexCount(), 1368u * 3);
    uint32_t covered = 0;
    for (const SubMeshRecord& s : SubMeshes(*mesh))
    {
        // Each range must begin where the one before it ended. Together with the total checked
        // after the loop, this shows that the ranges cover the index data without a gap or an
        // overlap.
        EXPECT_EQ(s.first, static_cast<int32_t>(covered));
        covered += static_cast<uint32_t>(s.count);
    }
    EXPECT_EQ(covered, mesh->GetIndexCount());
    // The MTL names its textures as ".\name.jpg"; they are found beside the file all the same.
    std::set<std::string> textures;
    // Leaves out the last material, the default, which has no texture. Adding 1 on the left avoids
    // subtracting from an unsigned count that could be 0.
    for (uint32_t m = 0; m + 1 < mesh->GetMaterialCount(); ++m)
    {
        auto* texture = Cast<FileTexture>(LambertAt(*mesh, m)->GetDiffuseTexture());
        ASSERT_NE(texture, nullptr) << m;
        EXPECT_TRUE(fs::exists(texture->GetPath()));
        textures.insert(texture->GetPath().filename().string());
    }
    EXPECT_EQ(textures, (std::set<std::string>{"wal67ar_small.jpg", "wal69ar_small.jpg", "SpiderTex.jpg",
                                               "drkwood2.jpg", "engineflare1.jpg"}));
}

TEST_F(OBJImporterTest, TestModelsCubeAndMalformedFile)
{
    if (!fs::exists(kModels / "OBJ" / "cube_usemtl.obj"))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const Imported cube = Import(kModels / "OBJ" / "cube_usemtl.obj");
    ASSERT_NE(cube.scene, nullptr);
    const Mesh* mesh = cube.GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetIndexCount(), 36u);
    EXPECT_EQ(mesh->GetVertexCount(), 24u);
    EXPECT_EQ(mesh->GetMaterialCount(), 3u); // "mtl", "mtl2" and the default

    const Imported malformed = Import(kModels / "invalid" / "malformed.obj");
    EXPECT_EQ(malformed.scene, nullptr);
    // Asks only for some error and not for its text, so the wording of the parser's message is
    // free to change.
    EXPECT_FALSE(malformed.errors.empty());
}

#ifdef HALVO_TEST_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace
{

// A common form for the vertices of both readers, so that they can be compared without either
// library's types.
struct VertexValues
{
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
};

// True when every vertex of `a` has one of `b` within the rounding of two parsers of the same text.
bool EachHasAMatch(const std::vector<VertexValues>& a, const std::vector<VertexValues>& b)
{
    // Each component may differ by less than 1e-5. Exact equality would fail where the two parsers
    // round the same decimal text differently.
    auto near = [](const VertexValues& x, const VertexValues& y)
    {
        return glm::all(glm::lessThan(glm::abs(x.position - y.position), glm::vec3(1e-5f))) &&
               glm::all(glm::lessThan(glm::abs(x.normal - y.normal), glm::vec3(1e-5f))) &&
               glm::all(glm::lessThan(glm::abs(x.uv - y.uv), glm::vec2(1e-5f)));
    };
    // Compares each vertex of one list with the other until one matches, so the time grows with
    // the product of both sizes. It ignores order and repeats, and it looks in one direction only.
    return std::all_of(
        a.begin(), a.end(),
        [&](const VertexValues& x)
        { return std::any_of(b.begin(), b.end(), [&](const VertexValues& y) { return near(x, y); }); });
}

} // namespace

TEST_F(OBJImporterTest, TestModelsMatchAnIndependentReader)
{
    for (const char* name : {"spider.obj", "WusonOBJ.obj"})
    {
        SCOPED_TRACE(name);
        const fs::path path = kModels / "OBJ" / name;
        if (!fs::exists(path))
            GTEST_SKIP() << "assimp-testmodels is not installed";
        Assimp::Importer reference;
        // Triangulating makes the face count comparable with the importer's triangles. The
        // returned scene belongs to the reader object, which therefore has to live until the
        // values are copied.
        const aiScene* expected =
            reference.ReadFile(path.string(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
        ASSERT_NE(expected, nullptr) << reference.GetErrorString();
        size_t expectedTriangles = 0;
        std::vector<VertexValues> expectedVertices;
        for (unsigned m = 0; m < expected->mNumMeshes; ++m)
        {
            const aiMesh* mesh = expected->mMeshes[m];
            expectedTriangles += mesh->mNumFaces;
            for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            {
                const aiVector3D& p = mesh->mVertices[v];
                const aiVector3D n = mesh->HasNormals() ? mesh->mNormals[v] : aiVector3D();
                // Absent texture coordinates are read as zeros, the same value the importer gives
                // a vertex without any.
                const aiVector3D uv = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][v] : aiVector3D();
                expectedVertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {uv.x, uv.y}});
            }
        }

        const Imported result = Import(path);
        ASSERT_NE(result.scene, nullptr);
        const Mesh* mesh = result.GetMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetIndexCount(), 3 * expectedTriangles);
        std::vector<VertexValues> vertices;
        for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
        {
            const Mesh::Vertex& x = mesh->GetVertices()[v];
            vertices.push_back({x.position, x.normal, x.uv});
        }
        // The same corners, whichever way each reader splits its polygons and its meshes.
        EXPECT_TRUE(EachHasAMatch(vertices, expectedVertices));
        // Both directions are needed: the first alone would pass if the importer had lost
        // vertices, and this one alone would pass if it had made up extra ones.
        EXPECT_TRUE(EachHasAMatch(expectedVertices, vertices));
    }
}
#endif

// What no exporter writes ends the import with an error: a NUL byte, or a line longer than 64 MiB.
// A sparse file of zeros is refused after its first block, not read to its end.
TEST_F(OBJImporterTest, WhatNoExporterWritesIsRefusedWithoutReadingItAll)
{
    constexpr size_t kLimit = size_t(64) << 20;
    struct Case
    {
        const char* name;
        std::string content;
        uint64_t sparseZeros; // bytes of zeros appended as a hole
        const char* fault;    // empty: the file loads
    };
    // Holds only two of its three positions. Each case that uses it supplies the first, "v 0 0 0",
    // whose 8 bytes are also why the over-long lines are reported from offset 8.
    const std::string triangle = "v 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // The NUL in the first case follows two lines of 8 bytes, hence offset 16. It is built as a
    // string of length 1 because a NUL inside a literal would end the text there. The last case
    // has a line of exactly the limit followed by "\r\n" and must load, so the carriage return
    // does not count towards the length.
    const Case cases[] = {
        {"NUL byte after good lines", "v 0 0 0\nv 1 0 0\n" + std::string(1, '\0') + "v 0 1 0\nf 1 2 3\n", 0,
         "a NUL byte at offset 16"},
        {"sparse file of zeros", "", uint64_t(256) << 20, "a NUL byte at offset 0"},
        {"over-long line that ends", "v 0 0 0\n" + std::string(kLimit + 100, 'x') + "\n" + triangle, 0,
         "a line longer than 64 MiB from offset 8"},
        {"over-long line without end", "v 0 0 0\n" + std::string(kLimit + (size_t(1) << 20), 'x'), 0,
         "a line longer than 64 MiB from offset 8"},
        {"line of just the limit", "v 0 0 0\n" + std::string(kLimit, 'x') + "\r\n" + triangle, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path path = Write("case.obj", c.content);
        // Growing the file this way fills it with zeros without writing them, so 256 MiB need
        // little time and, where the file system supports holes, little disk space.
        if (c.sparseZeros > 0)
            fs::resize_file(path, c.content.size() + c.sparseZeros);
        // The counter is optional: where it has no value, the check on the amount read is left out
        // and the others still apply.
        const std::optional<uint64_t> before = HalvoViewer::Testing::BytesReadSoFar();
        const Imported result = Import(path);
        const std::optional<uint64_t> after = HalvoViewer::Testing::BytesReadSoFar();
        if (*c.fault == '\0')
        {
            ASSERT_NE(result.scene, nullptr);
            EXPECT_TRUE(result.errors.empty());
            // The long line is skipped and the face after it is still read, which gives one
            // triangle.
            EXPECT_EQ(result.GetMesh()->GetIndexCount(), 3u);
            continue;
        }
        EXPECT_EQ(result.scene, nullptr);
        EXPECT_EQ(result.errors, std::vector<std::string>{"ImportSceneFromObj(): Not an OBJ file: it holds " +
                                                          std::string(c.fault) + ", which no exporter writes."});
        EXPECT_EQ(result.message, "Load OBJ File");
        if (c.sparseZeros > 0 && before && after)
        {
            // 8 MiB leaves room for block-wise reading and for other reads by the process, yet is
            // far below the 256 MiB of the whole file.
            EXPECT_LT(*after - *before, uint64_t(8) << 20) << "the file was read far beyond its first NUL";
        }
    }
}

// A FIFO would block the import thread in its open, a device or a folder never ends: the import
// ends at once without a scene, and a material library of that kind is skipped like a missing one.
TEST_F(OBJImporterTest, PathsThatAreNoRegularFilesEndTheImportAtOnce)
{
    const fs::path folder = dir_ / "folder.obj";
    fs::create_directories(folder);
    std::vector<fs::path> paths = {folder};
#ifndef _WIN32
    // One path of each kind: a pipe that has no writer, and a link to a device that supplies zeros
    // without end. Windows tests the folder alone.
    ASSERT_TRUE(HalvoViewer::Testing::MakeFifo(dir_ / "pipe.obj"));
    fs::create_symlink("/dev/zero", dir_ / "zeros.obj");
    paths.push_back(dir_ / "pipe.obj");
    paths.push_back(dir_ / "zeros.obj");
    ASSERT_TRUE(HalvoViewer::Testing::MakeFifo(dir_ / "pipe.mtl"));
#endif
    // Import has no time limit, so a blocked load would hang the whole test run. This version
    // waits for a bounded time and records whether the load ended by itself.
    auto importEnding = [&](const fs::path& path)
    {
        LogCapture log;
        OBJImporter importer;
        importer.SetPath(path);
        importer.LoadAsync();
        const bool ended = importer.Wait(10000);
#ifndef _WIN32
        // If the load is still stuck in opening a pipe, releasing the reader lets it finish, and
        // only then can the importer be used and destroyed. The result was recorded before this,
        // so a rescued import still counts as a failure.
        while (!importer.Wait(10))
        {
            HalvoViewer::Testing::ReleaseFifoReader(dir_ / "pipe.obj");
            HalvoViewer::Testing::ReleaseFifoReader(dir_ / "pipe.mtl");
        }
#endif
        EXPECT_TRUE(ended) << "the import blocks";
        Imported result;
        result.scene = importer.GetScene();
        result.message = importer.GetProgressMessage();
        result.warnings = log.Texts(kWarning);
        result.errors = log.Texts(kError);
        return result;
    };
    for (const fs::path& path : paths)
    {
        SCOPED_TRACE(path.filename().string());
        const Imported result = importEnding(path);
        EXPECT_EQ(result.scene, nullptr);
        EXPECT_EQ(result.message, "Open File");
        // Such a path ends like a file that does not exist: at the first step and without a logged
        // error.
        EXPECT_TRUE(result.errors.empty());
    }
#ifndef _WIN32
    // A pipe as the material library does not end the import. It costs one warning, and the mesh
    // is left with just the default material.
    const Imported withPipe = importEnding(Write("scene.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    ASSERT_NE(withPipe.scene, nullptr);
    ASSERT_EQ(withPipe.warnings.size(), 1u);
    EXPECT_NE(withPipe.warnings[0].find("Material file [ pipe.mtl ] not found"), std::string::npos)
        << withPipe.warnings[0];
    EXPECT_EQ(withPipe.GetMesh()->GetMaterialCount(), 1u);
#endif
}

// A material library holding what no exporter writes is refused whole: none of its materials stay,
// not even by name for a later library's materials to be mistaken for, and the faces that name them
// take the default material.
TEST_F(OBJImporterTest, RefusedMaterialLibraryLeavesNoMaterialBehind)
{
    Write("good.mtl", "newmtl green\nKd 0 1 0\n");
    // The NUL lies beyond the first block read, so that the library has read a material before it.
    const std::string comment = "# " + std::string(size_t(2) << 20, '-') + "\n";
    Write("bad.mtl", "newmtl red\nKd 1 0 0\n" + comment + std::string(1, '\0') + "newmtl blue\nKd 0 0 1\n");
    const Imported result = Import(Write(
        "scene.obj", "mtllib bad.mtl\nmtllib good.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl green\nf 1 2 3\n"));
    ASSERT_NE(result.scene, nullptr);
    ASSERT_FALSE(result.warnings.empty());
    // The first two lines, "newmtl red" and "Kd 1 0 0", take 11 + 9 = 20 bytes with their line
    // ends, and the long comment follows, so the NUL sits at 20 plus its size. Only part of the
    // warning is compared.
    EXPECT_NE(result.warnings[0].find("Material file [ bad.mtl ] refused: it holds a NUL byte at offset " +
                                      std::to_string(20 + comment.size()) + ", which no exporter writes"),
              std::string::npos)
        << result.warnings[0];
    const Mesh* mesh = result.GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetMaterialCount(), 2u); // green, then the default
    EXPECT_EQ(LambertAt(*mesh, 0)->GetDiffuse(), glm::vec3(0.0f, 1.0f, 0.0f));
    // Green is material 0, so its triangle comes first although the file lists it second. The face
    // naming red moves to the default material at index 1. Had red kept its place by name, that
    // face would have been drawn in green.
    EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{0, 0, 3}, {1, 3, 3}}));
}
