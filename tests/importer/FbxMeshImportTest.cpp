/*
 * Checks how geometry in an FBX file becomes an engine mesh: vertex sharing, sub-meshes per
 * material, bounds, skins and bone palettes, and how bad indices are refused. The string helpers
 * nest: number lists become arrays, arrays become layers, and these become the body of a one-mesh
 * text file. A test writes that text into a temporary folder, imports it and looks up the node
 * under the scene root before it reads the mesh. The palette test instead builds a binary file
 * from random but repeatable data and keeps that data as the reference for the result. Pointers to
 * the scene and the mesh are asserted first, because the checks after them read through them.
 */
#include "engine/scene/Material.h"
#include "importer/FbxSceneConverter.h"
#include "tests/importer/FbxFileBuilder.h"
#include "tests/importer/FbxTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

using namespace HalvoViewer::Engine::Scene;
using namespace HalvoViewer::Testing;
using HalvoViewer::Engine::Core::Cast;

namespace
{

// Twelve triangles of the unit cube on eight control points, two per face.
const int kCubeTriangles[12][3] = {{0, 6, 4}, {0, 2, 6}, {0, 3, 2}, {0, 1, 3}, {2, 7, 6}, {2, 3, 7},
                                   {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1}, {1, 5, 7}, {1, 7, 3}};
// The number of a point is its coordinates read as the binary digits x, y, z: point 6 is 110, so
// (1,1,0). The same text also serves as a list of normals by control point, which gives point 0
// the normal (0,0,0).
const char* const kCubeVertices = "0,0,0,0,0,1,0,1,0,0,1,1,1,0,0,1,0,1,1,1,0,1,1,1";
// One normal per face, in the order of the triangle pairs above: triangles 0 and 1 lie in z = 0
// and take (0,0,-1), triangles 2 and 3 lie in x = 0 and take (-1,0,0). Reordering the triangles
// means reordering these and the list in FaceNormalsPerCorner().
const char* const kFaceNormals = "0,0,-1,-1,0,0,0,1,0,1,0,0,0,-1,0,0,0,1";

std::string Join(const std::vector<int>& values)
{
    std::ostringstream out;
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// The count is written as given and is not checked against the values. It counts single numbers,
// not points: eight points are 24.
std::string Array(const char* name, size_t count, const std::string& values)
{
    return std::string("\t\t") + name + ": *" + std::to_string(count) + " {\n\t\t\ta: " + values +
           "\n\t\t}\n";
}

// The arrays argument is text already made by Array(), joined when a layer needs both its values
// and their indices. The layer number is fixed at 0, so a geometry can hold one layer of a kind.
std::string Layer(const char* element, const char* mapping, const char* reference, const std::string& arrays)
{
    return std::string("\t\t") + element + ": 0 {\n\t\t\tVersion: 101\n\t\t\tMappingInformationType: \"" +
           mapping + "\"\n\t\t\tReferenceInformationType: \"" + reference + "\"\n" + arrays + "\t\t}\n";
}

// FBX stores polygons as one flat list and marks the last corner of each by storing -index - 1.
// {0,1,2} and {1,3,2} become 0,1,-3,1,3,-3. The subtraction of one lets point 0 end a polygon too,
// as -1.
std::string PolygonIndices(const std::vector<std::vector<int>>& polygons)
{
    std::vector<int> flat;
    for (const auto& polygon : polygons)
    {
        for (size_t k = 0; k < polygon.size(); ++k)
            flat.push_back(k + 1 == polygon.size() ? -polygon[k] - 1 : polygon[k]);
    }
    return Array("PolygonVertexIndex", flat.size(), Join(flat));
}

std::vector<std::vector<int>> CubePolygons()
{
    std::vector<std::vector<int>> polygons;
    for (const auto& t : kCubeTriangles)
        polygons.push_back({t[0], t[1], t[2]});
    return polygons;
}

// One mesh node "Shape" with the given geometry body, materials and extra model properties.
std::string MeshFile(const std::string& geometry, int materialCount = 0,
                     const std::string& modelProperties = "")
{
    // The ids are fixed: 1 for the node, 100 for the geometry and 10 + m for the materials. They
    // stay distinct up to 90 materials; the next one would take id 100.
    std::string text =
        "; FBX 7.5.0 project file\nObjects:  {\n\tGeometry: 100, \"Geometry::ShapeMesh\", \"Mesh\" {\n" +
        geometry + "\t}\n\tModel: 1, \"Model::Shape\", \"Mesh\" {\n" + modelProperties + "\t}\n";
    for (int m = 0; m < materialCount; ++m)
        text += "\tMaterial: " + std::to_string(10 + m) + ", \"Material::M" + std::to_string(m) +
                "\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n";
    // A connection names the child first and then its parent, with 0 for the scene root. The
    // materials are linked in number order, which the tests rely on when they expect M0 in slot 0
    // and M1 in slot 1.
    text += "}\nConnections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",100,1\n";
    for (int m = 0; m < materialCount; ++m)
        text += "\tC: \"OO\"," + std::to_string(10 + m) + ",1\n";
    return text + "}\n";
}

// The layers text goes in last and may be empty, which gives a cube with positions and polygons
// alone.
std::string CubeGeometry(const std::string& layers)
{
    return Array("Vertices", 24, kCubeVertices) + PolygonIndices(CubePolygons()) + layers;
}

// Normals by corner, each corner the normal of its face.
std::vector<int> FaceOfEachCorner()
{
    // Integer division pairs the triangles: 6 and 7 both give face 3. Three equal entries per
    // triangle make 36, one for each corner.
    std::vector<int> faces;
    for (int t = 0; t < 12; ++t)
        faces.insert(faces.end(), 3, t / 2);
    return faces;
}

// Writes the normal out again for each of the 36 corners, 108 numbers in all, so that equal
// normals sit at different places in the array. The indexed case reaches the same normals through
// six shared entries.
std::string FaceNormalsPerCorner()
{
    static const char* const normals[] = {"0,0,-1", "-1,0,0", "0,1,0", "1,0,0", "0,-1,0", "0,0,1"};
    std::string values;
    for (int face : FaceOfEachCorner())
        values += (values.empty() ? "" : ",") + std::string(normals[face]);
    return values;
}

// Holds the fields of a sub-mesh that differ between tests, so that a whole list can be compared
// with a literal in one expectation.
struct SubMeshRecord
{
    int32_t material;
    int32_t first;
    int32_t count;
    bool operator==(const SubMeshRecord&) const = default;
};

// The reserved field is checked here rather than copied, so the tests that compare sub-meshes
// through this function also require it to be -1.
std::vector<SubMeshRecord> SubMeshes(const Mesh& mesh)
{
    std::vector<SubMeshRecord> records;
    for (uint32_t i = 0; i < mesh.GetSubMeshCount(); ++i)
    {
        EXPECT_EQ(mesh.GetSubMesh(i).reserved, -1);
        records.push_back(
            {mesh.GetSubMesh(i).materialIndex, mesh.GetSubMesh(i).firstIndex, mesh.GetSubMesh(i).indexCount});
    }
    return records;
}

// Every triangle's positions, whatever the vertex sharing: the geometry that is drawn.
std::multiset<std::tuple<float, float, float>> DrawnCorners(const Mesh& mesh)
{
    // A multiset keeps repeated positions, so its size is the number of corners drawn. A plain set
    // would fold the cube's 36 corners into its eight points.
    std::multiset<std::tuple<float, float, float>> corners;
    for (uint32_t i = 0; i < mesh.GetIndexCount(); ++i)
    {
        const glm::vec3 p = mesh.GetVertices()[mesh.GetIndexData()[i]].position;
        corners.insert({p.x, p.y, p.z});
    }
    return corners;
}

} // namespace

// The vertex counts show what makes two corners one vertex. Normals by control point add nothing
// to tell corners apart, so 8 remain. Six indexed normals split each point over its three faces, 8
// * 3 = 24. Direct normals by corner give 36 although many are equal, so sharing goes by the place
// of the normal in the file and not by its value.
TEST(FbxMeshImportTest, CubeVerticesFollowTheNormalLayer)
{
    const std::vector<int> faceIndex = FaceOfEachCorner();
    const struct
    {
        const char* name;
        std::string layers;
        uint32_t vertices;
        // Without a layer the expected normal is that of the first triangle using the point: for
        // (0,6,4), the cross product of (1,1,0) and (1,0,0) is (0,0,-1). An average over the faces
        // around point 0 would be slanted, and the last triangle there, (0,5,1), would give
        // (0,-1,0). For normals by polygon the stored values differ from zero, so the expected
        // zero shows that they were left unread.
        glm::vec3 firstNormal; // of the vertex made for control point 0 first
    } cases[] = {
        {"normals by control point",
         Layer("LayerElementNormal", "ByVertice", "Direct", Array("Normals", 24, kCubeVertices)), 8,
         glm::vec3(0, 0, 0)},
        {"normals by corner, indexed",
         Layer("LayerElementNormal", "ByPolygonVertex", "IndexToDirect",
               Array("Normals", 18, kFaceNormals) + Array("NormalsIndex", 36, Join(faceIndex))),
         24, glm::vec3(0, 0, -1)},
        {"normals by corner, direct",
         Layer("LayerElementNormal", "ByPolygonVertex", "Direct",
               Array("Normals", 108, FaceNormalsPerCorner())),
         36, glm::vec3(0, 0, -1)},
        {"no normal layer", "", 8, glm::vec3(0, 0, -1)},
        {"normals by polygon, not read",
         Layer("LayerElementNormal", "ByPolygon", "Direct",
               Array("Normals", 36, std::string(kFaceNormals) + "," + kFaceNormals)),
         8, glm::vec3(0, 0, 0)},
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FbxImport result = ImportFbx(folder.Write("cube.fbx", MeshFile(CubeGeometry(c.layers))));
        // A failed ASSERT leaves the whole test, not just this case, so the cases after it do not
        // run.
        ASSERT_NE(result.scene, nullptr);
        EXPECT_EQ(result.errors, std::vector<std::string>{});
        const Mesh* mesh = MeshOf(result.scene->GetRoot()->FindChild("Shape"));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        EXPECT_EQ(mesh->GetIndexCount(), 36u);
        EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{0, 0, 36}}));
        EXPECT_EQ(mesh->GetVertices()[0].position, glm::vec3(0.0f));
        EXPECT_EQ(mesh->GetVertices()[0].normal, c.firstNormal);
        // None of the cases has a texture-coordinate layer, so the coordinates must be zero rather
        // than left unset.
        EXPECT_EQ(mesh->GetVertices()[0].uv, glm::vec2(0.0f));
        EXPECT_EQ(mesh->GetBounds().min, glm::vec3(0.0f));
        EXPECT_EQ(mesh->GetBounds().max, glm::vec3(1.0f));
        EXPECT_EQ(DrawnCorners(*mesh).size(), 36u);
        // No material layer: the default Lambert material, made once, is the mesh's only one.
        ASSERT_EQ(mesh->GetMaterialCount(), 1u);
        EXPECT_EQ(result.scene->GetMaterialCount(), 1u);
        EXPECT_EQ(mesh->GetMaterial(0), result.scene->GetMaterial(0).get());
        EXPECT_NE(Cast<LambertMaterial>(mesh->GetMaterial(0)), nullptr);
        EXPECT_EQ(mesh->GetGeometryMatrix(), glm::mat4(1.0f));
    }
}

// The material numbers 1,0,1,0 alternate, so polygons 1 and 3 must move in front of 0 and 2. The
// index order becomes polygons 1, 3, 0, 2, and each material gets one run of two triangles.
TEST(FbxMeshImportTest, TrianglesGroupByMaterialKeepingTheirOrder)
{
    const std::string geometry =
        Array("Vertices", 15, "0,0,0,1,0,0,0,1,0,1,1,0,2,0,0") +
        PolygonIndices({{0, 1, 2}, {1, 3, 2}, {1, 4, 3}, {0, 2, 4}}) +
        Layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect",
              Array("UV", 6, "0,0,1,0,0.5,1") + Array("UVIndex", 12, "0,1,2,0,1,2,0,1,2,0,1,2")) +
        Layer("LayerElementMaterial", "ByPolygon", "IndexToDirect", Array("Materials", 4, "1,0,1,0"));
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("materials.fbx", MeshFile(geometry, 2)));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = MeshOf(result.scene->GetRoot()->FindChild("Shape"));
    ASSERT_NE(mesh, nullptr);
    // Two triangles are six indices, so material 0 starts at index 0 and material 1 at index 6.
    EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{0, 0, 6}, {1, 6, 6}}));
    ASSERT_EQ(mesh->GetMaterialCount(), 2u);
    EXPECT_EQ(mesh->GetMaterial(0)->GetName(), "M0");
    EXPECT_EQ(mesh->GetMaterial(1)->GetName(), "M1");
    // Material 0 holds polygons 1 and 3 in that order: (1, 3, 2) first.
    EXPECT_EQ(mesh->GetVertices()[mesh->GetIndexData()[0]].position, glm::vec3(1, 0, 0));
    // Index 1 is the second corner of polygon 1, point 3. Index 3 is the first corner of the next
    // triangle in the run, polygon 3, and so point 0; had polygon 0 followed instead, the position
    // would be the same but the run would have the wrong material.
    EXPECT_EQ(mesh->GetVertices()[mesh->GetIndexData()[1]].position, glm::vec3(1, 1, 0));
    EXPECT_EQ(mesh->GetVertices()[mesh->GetIndexData()[3]].position, glm::vec3(0, 0, 0));
    // Texture coordinates are taken as stored, not flipped.
    EXPECT_EQ(mesh->GetVertices()[mesh->GetIndexData()[2]].uv, glm::vec2(0.5f, 1.0f));
    // The layer assigns both triangles of each kind to slots of the node, so no default material
    // joins the two from the file.
    EXPECT_EQ(result.scene->GetMaterialCount(), 2u);
}

// The node brings two materials but the geometry does not say which to use. The default is then
// appended behind the slots, at index 2, and the triangle uses it instead of falling back to slot
// 0.
TEST(FbxMeshImportTest, MeshWithoutMaterialLayerGetsTheDefaultAfterTheNodeSlots)
{
    const std::string geometry = Array("Vertices", 9, "0,0,0,1,0,0,0,1,0") + PolygonIndices({{0, 1, 2}});
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("slots.fbx", MeshFile(geometry, 2)));
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = MeshOf(result.scene->GetRoot()->FindChild("Shape"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{2, 0, 3}}));
    ASSERT_EQ(mesh->GetMaterialCount(), 3u);
    ASSERT_EQ(result.scene->GetMaterialCount(), 3u);
    EXPECT_EQ(mesh->GetMaterial(2), result.scene->GetMaterial(2).get());
    // The empty name tells the default from M0 and M1.
    EXPECT_EQ(mesh->GetMaterial(2)->GetName(), "");
}

TEST(FbxMeshImportTest, GeometricTransformTravelsAsTheGeometryMatrix)
{
    const std::string geometry = Array("Vertices", 9, "0,0,0,1,0,0,0,1,0") + PolygonIndices({{0, 1, 2}});
    const std::string properties = "\t\tProperties70:  {\n\t\t\tP: \"GeometricTranslation\", \"Vector3D\", "
                                   "\"Vector\", \"\",0,10,0\n\t\t}\n";
    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("geometric.fbx", MeshFile(geometry, 0, properties)));
    ASSERT_NE(result.scene, nullptr);
    SceneObject* object = result.scene->GetRoot()->FindChild("Shape");
    const Mesh* mesh = MeshOf(object);
    ASSERT_NE(mesh, nullptr);
    glm::mat4 expected(1.0f);
    // GLM matrices are indexed by column, so the translation is column 3.
    expected[3] = glm::vec4(0, 10, 0, 1);
    EXPECT_EQ(mesh->GetGeometryMatrix(), expected);
    // The offset must show up in one place only. Were it also in the node's matrix, children of
    // the node would inherit it; were it baked into the vertices, the upper bound would be y = 11
    // instead of 1.
    EXPECT_EQ(object->GetLocalMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(mesh->GetBounds().max, glm::vec3(1, 1, 0));
}

// Vertices come from polygon corners and not from control points, so three points without a
// polygon give no vertices. This counts as a successful import without errors, and the bounds stay
// empty instead of collapsing to a point at the origin.
TEST(FbxMeshImportTest, MeshWithoutPolygonsIsAnEmptyMesh)
{
    TempFolder folder;
    const FbxImport result =
        ImportFbx(folder.Write("empty.fbx", MeshFile(Array("Vertices", 9, "0,0,0,1,0,0,0,1,0"))));
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    const Mesh* mesh = MeshOf(result.scene->GetRoot()->FindChild("Shape"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetIndexCount(), 0u);
    EXPECT_EQ(mesh->GetSubMeshCount(), 0u);
    EXPECT_TRUE(mesh->GetBounds().IsEmpty());
}

// This test drives the converter itself, because triangulation has to be switched off before
// Import() runs. The log must hold exactly three lines, from the innermost failing step outwards,
// so a step that stops passing the failure on changes the list.
TEST(FbxMeshImportTest, QuadLeftUntriangulatedFailsTheImport)
{
    TempFolder folder;
    const auto path = folder.Write("quad.fbx", MeshFile(Array("Vertices", 12, "0,0,0,1,0,0,1,1,0,0,1,0") +
                                                        PolygonIndices({{0, 1, 2, 3}})));
    // The capture has to exist before Import(), which writes the lines compared below.
    LogCapture log;
    HalvoViewer::Importer::FbxSceneConverter converter;
    converter.SetTriangulate(false);
    EXPECT_FALSE(converter.Import(path));
    EXPECT_EQ(log.Texts(kErrorLevel),
              (std::vector<std::string>{"Polygon is not triangle.",
                                        "Importer::AnalyzeFbxScene(): Failed to AnalyzeFbxMesh().",
                                        "Importer::Import(): Failed to AnalyzeFbxScene()."}));
}

// Indices from a file are checked before anything is read through them: whatever the reading layer
// lets through, the import either fails with an error line or drops the element.
TEST(FbxMeshImportTest, IndicesOutsideTheirArraysNeverReadOutside)
{
    const std::string triangle = Array("Vertices", 9, "0,0,0,1,0,0,0,1,0");
    // Each case breaks one rule of a mesh that is otherwise complete. The polygon corner -8
    // decodes to point 7 where only 0 to 2 exist, the indices 7 and 99 point past a single normal
    // or coordinate pair, and the last two arrays hold one entry where three corners or two
    // polygons need their own.
    const struct
    {
        const char* name;
        std::string geometry;
    } failing[] = {
        {"polygon vertex", triangle + Array("PolygonVertexIndex", 3, "0,1,-8")},
        {"normal index", triangle + PolygonIndices({{0, 1, 2}}) +
                             Layer("LayerElementNormal", "ByPolygonVertex", "IndexToDirect",
                                   Array("Normals", 3, "0,0,1") + Array("NormalsIndex", 3, "0,0,7"))},
        {"uv index", triangle + PolygonIndices({{0, 1, 2}}) +
                         Layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect",
                               Array("UV", 2, "0,0") + Array("UVIndex", 3, "0,99,0"))},
        {"normals shorter than their mapping",
         triangle + PolygonIndices({{0, 1, 2}}) +
             Layer("LayerElementNormal", "ByPolygonVertex", "Direct", Array("Normals", 3, "0,0,1"))},
        {"material index array shorter than the polygons",
         triangle + PolygonIndices({{0, 1, 2}, {0, 2, 1}}) +
             Layer("LayerElementMaterial", "ByPolygon", "IndexToDirect", Array("Materials", 1, "0"))},
    };
    TempFolder folder;
    for (const auto& c : failing)
    {
        SCOPED_TRACE(c.name);
        // The node gets one material, so in the material case slot 0 exists and the short array is
        // the only fault.
        const FbxImport result = ImportFbx(folder.Write("bad.fbx", MeshFile(c.geometry, 1)));
        EXPECT_EQ(result.scene, nullptr);
        // The detailed reason is reported by the reading layer, and its wording is left open here.
        // The importer's own two lines are compared exactly.
        EXPECT_FALSE(result.layerErrors.empty());
        EXPECT_EQ(result.errors,
                  (std::vector<std::string>{"Importer::Import(): Failed to import FbxImporter.",
                                            "FBXImporter::ProcessLoadScene(): Failed to import fbx."}));
    }

    // A material number beyond the node's slots passes into the sub-mesh, where it finds no material.
    const FbxImport result =
        ImportFbx(folder.Write("slot.fbx", MeshFile(triangle + PolygonIndices({{0, 1, 2}}) +
                                                        Layer("LayerElementMaterial", "AllSame",
                                                              "IndexToDirect", Array("Materials", 1, "5")),
                                                    1)));
    // Unlike the cases above, this import succeeds: 5 is a valid entry of the layer's array and
    // only the slot it names does not exist. The number is kept in the sub-mesh, and the lookup
    // has to answer null for it.
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = MeshOf(result.scene->GetRoot()->FindChild("Shape"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(SubMeshes(*mesh), (std::vector<SubMeshRecord>{{5, 0, 3}}));
    EXPECT_EQ(mesh->GetMaterial(5), nullptr);
}

// The mesh has points 0 to 2. The cluster names point 3, the first one past the end, and the shape
// names point 9. Either must fail the import as a whole, with no scene returned.
TEST(FbxMeshImportTest, ClusterAndShapeIndicesOutsideTheMeshFailTheImport)
{
    const std::string mesh = Array("Vertices", 9, "0,0,0,1,0,0,0,1,0") + PolygonIndices({{0, 1, 2}});
    // Both files share the mesh, its node and a bone, and differ in the deformer objects and links
    // put in. The bone is present in the shape case too, where nothing links to it.
    auto file = [&](const std::string& deformers, const std::string& connections)
    {
        return "; FBX 7.5.0 project file\nObjects:  {\n\tGeometry: 100, \"Geometry::M\", \"Mesh\" {\n" +
               mesh +
               "\t}\n\tModel: 1, \"Model::Shape\", \"Mesh\" {\n\t}\n\tModel: 2, \"Model::Bone\", "
               "\"LimbNode\" {\n\t}\n" +
               deformers + "}\nConnections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",2,0\n\tC: \"OO\",100,1\n" +
               connections + "}\n";
    };
    // Indexes and weights have equal lengths and index 0 is valid, which leaves index 3 as the
    // only fault.
    const std::string skin = "\tDeformer: 200, \"Deformer::Skin\", \"Skin\" {\n\t}\n"
                             "\tDeformer: 201, \"SubDeformer::C\", \"Cluster\" {\n" +
                             Array("Indexes", 2, "0,3") + Array("Weights", 2, "1,1") + "\t}\n";
    // The chain runs from bone to cluster to skin to geometry, each link naming the child first.
    // The shape's links below follow the same pattern through channel and blend shape, so the bad
    // index is reached by way of the mesh.
    const std::string skinLinks = "\tC: \"OO\",200,100\n\tC: \"OO\",201,200\n\tC: \"OO\",2,201\n";
    const std::string shape = "\tDeformer: 300, \"Deformer::B\", \"BlendShape\" {\n\t}\n"
                              "\tDeformer: 301, \"SubDeformer::Ch\", \"BlendShapeChannel\" {\n\t}\n"
                              "\tGeometry: 400, \"Geometry::S\", \"Shape\" {\n" +
                              Array("Indexes", 1, "9") + Array("Vertices", 3, "0,0,1") + "\t}\n";
    const std::string shapeLinks = "\tC: \"OO\",300,100\n\tC: \"OO\",301,300\n\tC: \"OO\",400,301\n";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {{"cluster index", file(skin, skinLinks)}, {"shape index", file(shape, shapeLinks)}};
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FbxImport result = ImportFbx(folder.Write("deformer.fbx", c.text));
        EXPECT_EQ(result.scene, nullptr);
        EXPECT_FALSE(result.layerErrors.empty());
        EXPECT_EQ(result.errors,
                  (std::vector<std::string>{"Importer::Import(): Failed to import FbxImporter.",
                                            "FBXImporter::ProcessLoadScene(): Failed to import fbx."}));
    }
}

TEST(FbxMeshImportTest, WeightsShorterThanIndicesUseThePairsPresent)
{
    // The reading layer's own fixture: the second cluster names three points but has two weights.
    const FbxImport result =
        ImportFbx(std::filesystem::path(HALVO_TEST_DATA_DIR) / "fbx" / "fixtures" / "skin.fbx");
    ASSERT_NE(result.scene, nullptr);
    const Mesh* mesh = MeshOf(result.scene->GetRoot()->FindChild("Skinned"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->HasSkin());
    EXPECT_EQ(mesh->GetBoneCount(), 2u);
    // Goes over vertices and recognises the control point by position, since one point may have
    // become several vertices.
    for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
    {
        SCOPED_TRACE(v);
        const glm::vec3 p = mesh->GetVertices()[v].position;
        const Mesh::SkinVertex& s = mesh->GetSkinVertices()[v];
        // Point 0 keeps only cluster A (its pair in B has no weight); point 1 has A 0.25 and B 0.75;
        // point 2 has B alone.
        const float expectedFirst = p == glm::vec3(1, 0, 0) ? 0.25f : 1.0f;
        // The weights keep the order of the clusters and are not sorted by size: point 1 has A's
        // 0.25 in front of B's 0.75.
        EXPECT_FLOAT_EQ(s.weights[0], expectedFirst);
        // Point 0 loses its pair in B, yet the weights must still add up to 1.
        EXPECT_FLOAT_EQ(s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3], 1.0f);
    }
}

// Seventy bones and three materials over a grid of triangles whose corners each follow up to four
// bones picked at random: no palette of 64 bones serves every triangle, and the palettes' triangles
// have several materials. Every triangle must be drawn once, with its material, from vertices of one
// palette range whose palette holds all its bones, and skinning must move each vertex as the file's
// weights move its control point.
TEST(FbxMeshImportTest, SkinOfSeveralPalettesAndMaterials)
{
    using Builder = HalvoViewer::Testing::FbxFileBuilder;
    // The count has to exceed 64, the size of a palette, or a single one would serve the whole
    // mesh.
    constexpr int kBones = 70;
    constexpr int kSide = 12; // control points per grid side
    // The seed is fixed, and the numbers are reduced by a remainder instead of a standard
    // distribution. The standard defines the generator's output exactly but leaves the algorithms
    // of the distributions open, so the mesh stays the same with any library. Adding, removing or
    // reordering calls of uniform() changes all data drawn after them.
    std::mt19937 random(20261217u);
    auto uniform = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    Builder file;
    const int64_t skinned = file.Model("Skinned", "Mesh");
    std::vector<Builder::Vec3> points;
    for (int y = 0; y < kSide; ++y)
    {
        // The steps are fractions of powers of two, so the coordinates convert from double to
        // float without rounding. The lookup by position further down compares exactly and depends
        // on that. No two points share x and y, so positions are unique.
        for (int x = 0; x < kSide; ++x)
            points.push_back({0.5 * x, 0.25 * y, 0.125 * ((x * 7 + y * 3) % 5)});
    }
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> materials;
    for (int y = 0; y + 1 < kSide; ++y)
    {
        for (int x = 0; x + 1 < kSide; ++x)
        {
            // The square at p is cut along the diagonal from p to p + 13: square 0 gives (0,1,13)
            // and (0,13,12). The 11 * 11 squares make 242 triangles.
            const int p = y * kSide + x;
            triangles.push_back({p, p + 1, p + kSide + 1});
            triangles.push_back({p, p + kSide + 1, p + kSide});
            materials.push_back(uniform(3));
            materials.push_back(uniform(3));
        }
    }
    // The material numbers passed here refer to the slots that the loop below fills in order, Red
    // as 0, Green as 1 and Blue as 2.
    const int64_t geometry = file.Mesh(skinned, points, triangles, materials);
    for (const char* name : {"Red", "Green", "Blue"})
        file.Material(skinned, name);

    // Each control point follows one to four distinct bones with weights that need normalising;
    // every bone has a point.
    std::vector<std::vector<std::pair<int, double>>> influences(points.size());
    // There are 144 points for 70 bones, so the remainder reaches each bone at least twice; bone 0
    // gets points 0, 70 and 140.
    for (size_t p = 0; p < points.size(); ++p)
        influences[p].emplace_back(static_cast<int>(p) % kBones, 0.5);
    for (auto& point : influences)
    {
        // One to four bones per point, counting the one set above. A bone drawn twice is dropped
        // and drawn again, which ends because there are far more than four to pick from. The added
        // weights run from 0.1 to 0.9, so none is zero.
        const int count = 1 + uniform(4);
        while (static_cast<int>(point.size()) < count)
        {
            const int bone = uniform(kBones);
            if (std::none_of(point.begin(), point.end(), [&](const auto& i) { return i.first == bone; }))
                point.emplace_back(bone, 0.1 + 0.1 * uniform(9));
        }
    }
    const int64_t skin = file.Skin(geometry);
    for (int b = 0; b < kBones; ++b)
    {
        const int64_t bone =
            file.Model("Bone" + std::to_string(b), "LimbNode", 0,
                       {Builder::P("Lcl Translation", {0.5 * b, std::sin(b), 2.0 * std::cos(b)}),
                        Builder::P("Lcl Rotation", {5.0 * (b % 18), 3.0 * (b % 30), 7.0 * (b % 12)})});
        // The influences are kept by point, while a cluster lists the points of one bone, so they
        // are turned around here.
        std::vector<int> indices;
        std::vector<double> weights;
        for (size_t p = 0; p < influences.size(); ++p)
        {
            for (const auto& [influence, weight] : influences[p])
            {
                if (influence == b)
                {
                    indices.push_back(static_cast<int>(p));
                    weights.push_back(weight);
                }
            }
        }
        // Element 12 is the x translation. Together with the varied positions and rotations it
        // makes the bones' skinning matrices differ, so a vertex tied to the wrong bone ends up in
        // the wrong place.
        Builder::Matrix link = Builder::kIdentity;
        link[12] = b;
        file.Cluster(skin, bone, indices, weights, Builder::kIdentity, link);
    }

    TempFolder folder;
    const FbxImport result = ImportFbx(folder.Write("palettes.fbx", file.Binary()));
    ASSERT_NE(result.scene, nullptr);
    EXPECT_EQ(result.errors, std::vector<std::string>{});
    SceneObject* root = result.scene->GetRoot();
    const Mesh* mesh = MeshOf(root->FindChild("Skinned"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->HasSkin());
    ASSERT_EQ(mesh->GetBoneCount(), static_cast<uint32_t>(kBones));
    // The case the fixture is for: several palettes, and a palette's range drawn with several materials.
    ASSERT_GE(mesh->GetBonePaletteCount(), 3u);

    // World matrices must be brought up to date before they are read for the skinning matrices.
    root->UpdateWorldMatrix();
    std::vector<glm::mat4> skinning;
    for (int b = 0; b < kBones; ++b)
    {
        const Mesh::Bone& bone = mesh->GetBones()[b];
        // Bones must stand in the order of the clusters. The checks below rely on it when they use
        // the file's bone numbers as indices into the mesh's bones and into the skinning list.
        ASSERT_EQ(bone.node, root->FindChild("Bone" + std::to_string(b)));
        // The bind matrix applies first and takes the vertex into the bone's space; the world
        // matrix then places it with the bone.
        skinning.push_back(bone.node->GetWorldMatrix() * bone.bindMatrix);
    }
    // A palette owns the vertices from first up to, but not including, first + count. The answer
    // is -1 for a vertex that no range covers.
    auto paletteOf = [&](uint32_t vertex)
    {
        for (uint32_t p = 0; p < mesh->GetBonePaletteCount(); ++p)
        {
            const Mesh::BonePalette& palette = *mesh->GetBonePalette(p);
            if (vertex >= static_cast<uint32_t>(palette.first) &&
                vertex < static_cast<uint32_t>(palette.first + palette.count))
                return static_cast<int>(p);
        }
        return -1;
    };
    std::map<std::tuple<float, float, float>, int> pointAt;
    for (size_t p = 0; p < points.size(); ++p)
        pointAt[{static_cast<float>(points[p][0]), static_cast<float>(points[p][1]),
                 static_cast<float>(points[p][2])}] = static_cast<int>(p);
    // A control point used by triangles of different palettes has several vertices, and they lead
    // back to the same point here. -1 means the position is not one of the file's.
    auto pointOf = [&](uint32_t vertex)
    {
        const glm::vec3 position = mesh->GetVertices()[vertex].position;
        const auto found = pointAt.find({position.x, position.y, position.z});
        return found != pointAt.end() ? found->second : -1;
    };
    std::map<std::array<int, 3>, size_t> triangleOf;
    for (size_t t = 0; t < triangles.size(); ++t)
    {
        // Sorting the corners makes the key independent of which corner a triangle starts with. No
        // two triangles of the grid have the same three points, so a key names one triangle.
        std::array<int, 3> key = triangles[t];
        std::sort(key.begin(), key.end());
        triangleOf[key] = t;
    }

    std::vector<int> drawn(triangles.size(), 0);
    std::set<std::pair<int, int>> paletteMaterials;
    for (uint32_t s = 0; s < mesh->GetSubMeshCount(); ++s)
    {
        const Mesh::SubMesh& subMesh = mesh->GetSubMesh(s);
        for (int32_t i = subMesh.firstIndex; i < subMesh.firstIndex + subMesh.indexCount; i += 3)
        {
            SCOPED_TRACE(i);
            std::array<int, 3> key;
            // The first corner decides the palette, and the other two must lie in the same range,
            // since a triangle is skinned with one palette.
            const int palette = paletteOf(mesh->GetIndexData()[i]);
            // Must stop the test, because -1 would become a huge palette number in the next line.
            ASSERT_NE(palette, -1);
            const Mesh::BonePalette& bones = *mesh->GetBonePalette(static_cast<uint32_t>(palette));
            for (int k = 0; k < 3; ++k)
            {
                const uint32_t vertex = mesh->GetIndexData()[i + k];
                EXPECT_EQ(paletteOf(vertex), palette);
                key[k] = pointOf(vertex);
                ASSERT_NE(key[k], -1);
                for (const auto& influence : influences[static_cast<size_t>(key[k])])
                    EXPECT_NE(std::find(bones.bones, bones.bones + bones.kMaxBones, influence.first),
                              bones.bones + bones.kMaxBones)
                        << "bone " << influence.first;
            }
            std::sort(key.begin(), key.end());
            // Checked before the lookup, because operator[] on a map would insert a missing key as
            // triangle 0 and count the wrong one.
            ASSERT_EQ(triangleOf.count(key), 1u);
            const size_t t = triangleOf[key];
            ++drawn[t];
            EXPECT_EQ(subMesh.materialIndex, materials[t]);
            paletteMaterials.insert({palette, subMesh.materialIndex});
        }
    }
    EXPECT_EQ(drawn, std::vector<int>(triangles.size(), 1));
    // More pairs than palettes means that at least one palette is drawn with two or more
    // materials.
    EXPECT_GT(paletteMaterials.size(), mesh->GetBonePaletteCount());

    for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
    {
        SCOPED_TRACE(v);
        const int point = pointOf(v);
        const int palette = paletteOf(v);
        ASSERT_NE(point, -1);
        ASSERT_NE(palette, -1);
        const glm::vec4 position(mesh->GetVertices()[v].position, 1.0f);
        // The file's weights do not add up to 1. Weights of 0.5 and 0.3 sum to 0.8 and count as
        // 0.625 and 0.375.
        double sum = 0.0;
        for (const auto& influence : influences[static_cast<size_t>(point)])
            sum += influence.second;
        glm::vec4 expected(0.0f);
        for (const auto& [bone, weight] : influences[static_cast<size_t>(point)])
            expected += static_cast<float>(weight / sum) * (skinning[static_cast<size_t>(bone)] * position);
        glm::vec4 actual(0.0f);
        const Mesh::SkinVertex& skinVertex = mesh->GetSkinVertices()[v];
        const Mesh::BonePalette& bones = *mesh->GetBonePalette(static_cast<uint32_t>(palette));
        for (int k = 0; k < 4; ++k)
        {
            // Two steps lead to the bone: the vertex stores a slot of its palette, and the slot
            // holds the bone's number in the mesh. The number has to be valid only where the
            // weight is not zero, so it is checked inside the condition.
            const int32_t bone = bones.bones[skinVertex.bones[k]];
            if (skinVertex.weights[k] != 0.0f)
            {
                ASSERT_GE(bone, 0);
                actual += skinVertex.weights[k] * (skinning[static_cast<size_t>(bone)] * position);
            }
        }
        // The two sums add the same products with differently rounded weights, possibly in another
        // order, at distances of tens of units. They are therefore compared with a tolerance and
        // not exactly.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(actual[axis], expected[axis], 1e-3f) << "axis " << axis;
    }

    // Large meshes share their vertices per palette on several threads: forced onto that path, this
    // mesh of several palettes and materials must come out as on one thread, byte for byte.
    using MeshThreads = HalvoViewer::Importer::FbxSceneConverter::MeshThreads;
    // Converts the file written above twice more, so folder has to live until here. Both
    // conversions must succeed before their scenes are read.
    const Converted serial = Convert(folder.Path() / "palettes.fbx", MeshThreads::Never, true);
    const Converted threaded = Convert(folder.Path() / "palettes.fbx", MeshThreads::Always, true);
    ASSERT_TRUE(serial.ok);
    ASSERT_TRUE(threaded.ok);
    ASSERT_EQ(serial.scene->GetMeshCount(), 1u);
    ASSERT_EQ(threaded.scene->GetMeshCount(), 1u);
    ExpectSameMesh(*threaded.scene->GetMesh(0), *serial.scene->GetMesh(0));
}
