// Large meshes are converted on several threads: the engine meshes must be those of the conversion on one
// thread, byte for byte (same vertex numbering in order of first use, same triangle order, same runs,
// bounds, skins and blend shapes), and a failing mesh must fail with the same lines.

#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "fbx/testing/FbxGrid.h"
#include "tests/importer/FbxTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace HalvoViewer::Testing;
using HalvoViewer::Engine::Scene::Mesh;
using HalvoViewer::Importer::FbxSceneConverter;

namespace
{

std::string AsciiArray(const char* name, const std::vector<std::string>& values)
{
    std::string text = std::string("\t\t") + name + ": *" + std::to_string(values.size()) + " {\n\t\t\ta: ";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + values[i];
    return text + "\n\t\t}\n";
}

// A fan of triangles around control point 0, two materials taking turns: the centre has more corners than
// any grid point, in two normal groups, so that its shared corners are found among many.
std::string FanFile(int triangles)
{
    std::vector<std::string> vertices{"0", "0", "0"}, polygons, normals{"0", "0", "1", "0", "0.6", "0.8"},
        normalIndex, materials;
    for (int i = 0; i <= triangles; ++i)
    {
        const double angle = 6.2831853 * i / (triangles + 1);
        vertices.insert(vertices.end(),
                        {std::to_string(std::cos(angle)), std::to_string(std::sin(angle)), "0"});
    }
    for (int i = 0; i < triangles; ++i)
    {
        polygons.insert(polygons.end(), {"0", std::to_string(i + 1), std::to_string(~(i + 2))});
        normalIndex.insert(normalIndex.end(), {std::to_string(i / 7 % 2), "0", "0"});
        materials.push_back(std::to_string(i % 2));
    }
    std::string text =
        "; FBX 7.5.0 project file\nObjects:  {\n\tGeometry: 100, \"Geometry::FanMesh\", \"Mesh\" {\n" +
        AsciiArray("Vertices", vertices) + AsciiArray("PolygonVertexIndex", polygons) +
        "\t\tLayerElementNormal: 0 {\n\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
        "\t\t\tReferenceInformationType: \"IndexToDirect\"\n" +
        AsciiArray("Normals", normals) + AsciiArray("NormalsIndex", normalIndex) +
        "\t\t}\n\t\tLayerElementMaterial: 0 {\n\t\t\tMappingInformationType: \"ByPolygon\"\n"
        "\t\t\tReferenceInformationType: \"IndexToDirect\"\n" +
        AsciiArray("Materials", materials) + "\t\t}\n\t}\n\tModel: 1, \"Model::Fan\", \"Mesh\" {\n\t}\n";
    for (int m = 0; m < 2; ++m)
        text += "\tMaterial: " + std::to_string(10 + m) + ", \"Material::M" + std::to_string(m) +
                "\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n";
    return text +
           "}\nConnections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",100,1\n\tC: \"OO\",10,1\n\tC: \"OO\",11,1\n}\n";
}

TEST(FbxMeshThreadsTest, ThreadedConversionGivesTheSerialMeshes)
{
    TempFolder folder;
    const auto fan = folder.Write("fan.fbx", FanFile(40));
    // Big enough for the passes to run side by side: n-gons, per-corner normals, two texture-coordinate
    // sets, four materials in patches (so the triangles are reordered).
    const auto grid = folder.Write("grid.fbx", HalvoViewer::Fbx::Testing::WriteQuadGrid(
                                                   HalvoViewer::Fbx::Testing::ExporterLikeGrid(250)));
    struct Case
    {
        std::filesystem::path path;
        bool triangulate;
        bool converts;
    };
    const Case cases[] = {
        {grid, true, true},
        {fan, true, true},
        // Untriangulated, the n-gons fail the mesh: the same first fault and lines either way.
        {grid, false, false},
        // Real files: skins with their palettes (huesitos, animation_with_skeleton), several materials and
        // meshes (spider), control-point normals (box).
        {AssimpModel("huesitos.fbx"), true, true},
        {AssimpModel("animation_with_skeleton.fbx"), true, true},
        {AssimpModel("spider.fbx"), true, true},
        {AssimpModel("box.fbx"), true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.filename().string() + (c.triangulate ? "" : " untriangulated"));
        if (!std::filesystem::exists(c.path))
        {
            ADD_FAILURE() << "missing test file (assimp-testmodels)";
            continue;
        }
        const Converted serial = Convert(c.path, FbxSceneConverter::MeshThreads::Never, c.triangulate);
        const Converted threaded = Convert(c.path, FbxSceneConverter::MeshThreads::Always, c.triangulate);
        ASSERT_EQ(serial.ok, c.converts);
        ASSERT_EQ(threaded.ok, c.converts);
        EXPECT_EQ(threaded.errors, serial.errors);
        if (!c.converts)
            continue;
        ASSERT_EQ(threaded.scene->GetMeshCount(), serial.scene->GetMeshCount());
        ASSERT_GT(serial.scene->GetMeshCount(), 0u);
        for (size_t m = 0; m < serial.scene->GetMeshCount(); ++m)
        {
            SCOPED_TRACE("mesh " + std::to_string(m));
            ExpectSameMesh(*threaded.scene->GetMesh(m), *serial.scene->GetMesh(m));
        }
    }
}

} // namespace
