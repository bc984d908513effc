// Meshes big enough that their arrays are decoded, and their triangulation copied, on several threads: the
// results and the first fault reported must be those of a plain reading in file order.

#include "fbx/Fbx.h"
#include "fbx/testing/FbxWriter.h"

#include <gtest/gtest.h>

using namespace HalvoViewer::Fbx;
using namespace HalvoViewer::Fbx::Testing;

namespace
{

constexpr int kSide = 300; // quads per side: about 9 MB of per-corner normals

struct GridFaults
{
    int badControlPoint = -1;  // corner number given a control point past the end
    int badUvIndex = -1;       // corner number given a texture coordinate index past the end
    bool shortNormals = false; // one normal less than there are corners
};

// A quad grid with per-corner normals (direct), indexed texture coordinates and per-quad materials; the
// normal of corner k of quad q is (q, k, 1), so that every corner can be traced after triangulation.
std::string Grid(const GridFaults& faults, bool compress)
{
    const int n = kSide + 1;
    std::vector<double> vertices, normals, uvs;
    std::vector<int64_t> polygons, uvIndex, materials;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            vertices.insert(vertices.end(), {double(x), double(y), 0.0});
            uvs.insert(uvs.end(), {double(x) / kSide, double(y) / kSide});
        }
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const int64_t q = y * kSide + x, a = y * n + x, b = a + 1, c = a + n + 1, d = a + n;
            polygons.insert(polygons.end(), {a, b, c, ~d});
            uvIndex.insert(uvIndex.end(), {a, b, c, d});
            for (int k = 0; k < 4; ++k)
                normals.insert(normals.end(), {double(q), double(k), 1.0});
            materials.push_back(q % 3);
        }
    if (faults.badControlPoint >= 0)
    {
        int64_t& corner = polygons[static_cast<size_t>(faults.badControlPoint)];
        corner = corner < 0 ? ~int64_t(n * n + 5) : n * n + 5;
    }
    if (faults.badUvIndex >= 0)
        uvIndex[static_cast<size_t>(faults.badUvIndex)] = n * n + 7;
    if (faults.shortNormals)
        normals.resize(normals.size() - 3);

    std::vector<WNode> top;
    WNode header{"FBXHeaderExtension", {}, {}};
    header.Add("FBXVersion", {WValue::Int(7500, 'I')});
    top.push_back(header);
    WNode objects{"Objects", {}, {}};
    WNode& g = objects.Add("Geometry", {WValue::Int(100), WValue::Str(std::string("Grid\0\1Geometry", 14)),
                                        WValue::Str("Mesh")});
    g.Add("Vertices", {WValue::Doubles(vertices)});
    g.Add("PolygonVertexIndex", {WValue::Ints(polygons)});
    WNode& ln = g.Add("LayerElementNormal", {WValue::Int(0, 'I')});
    ln.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    ln.Add("ReferenceInformationType", {WValue::Str("Direct")});
    ln.Add("Normals", {WValue::Doubles(normals)});
    WNode& lu = g.Add("LayerElementUV", {WValue::Int(0, 'I')});
    lu.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    lu.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    lu.Add("UV", {WValue::Doubles(uvs)});
    lu.Add("UVIndex", {WValue::Ints(uvIndex)});
    WNode& lm = g.Add("LayerElementMaterial", {WValue::Int(0, 'I')});
    lm.Add("MappingInformationType", {WValue::Str("ByPolygon")});
    lm.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    lm.Add("Materials", {WValue::Ints(materials)});
    objects.Add("Model",
                {WValue::Int(1), WValue::Str(std::string("Grid\0\1Model", 11)), WValue::Str("Mesh")});
    top.push_back(objects);
    WNode connections{"Connections", {}, {}};
    connections.Add("C", {WValue::Str("OO"), WValue::Int(1), WValue::Int(0)});
    connections.Add("C", {WValue::Str("OO"), WValue::Int(100), WValue::Int(1)});
    top.push_back(connections);
    BinaryOptions options;
    options.version = 7500;
    options.compress = compress;
    return WriteBinary(top, options);
}

struct Loaded
{
    FbxManager* manager = FbxManager::Create();
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxScene* scene = FbxScene::Create(manager, "");
    bool imported = false;

    explicit Loaded(const std::string& bytes)
    {
        imported =
            importer->InitializeFromMemory(bytes.data(), bytes.size(), "grid") && importer->Import(scene);
    }
    ~Loaded() { manager->Destroy(); }
    std::string Error() const { return importer->GetStatus().GetErrorString(); }
    FbxMesh* Mesh() const { return scene->GetRootNode()->GetChild(0)->GetMesh(); }
};

TEST(FbxLargeMesh, TriangulatedCornersKeepTheirValues)
{
    for (bool compress : {false, true})
    {
        SCOPED_TRACE(compress ? "zlib arrays" : "raw arrays");
        Loaded loaded(Grid({}, compress));
        ASSERT_TRUE(loaded.imported) << loaded.Error();
        ASSERT_TRUE(FbxGeometryConverter(loaded.manager).Triangulate(loaded.scene, true, false));
        FbxMesh* mesh = loaded.Mesh();
        ASSERT_EQ(mesh->GetPolygonCount(), 2 * kSide * kSide);
        const auto& normals = mesh->GetElementNormal(0)->GetDirectArray();
        const auto* uv = mesh->GetElementUV(0);
        const auto* material = mesh->GetElementMaterial(0);
        ASSERT_EQ(normals.GetCount(), 6 * kSide * kSide);
        ASSERT_EQ(uv->GetIndexArray().GetCount(), 6 * kSide * kSide);
        ASSERT_EQ(material->GetIndexArray().GetCount(), 2 * kSide * kSide);
        // Every new corner names a corner of its source quad, with that corner's normal and coordinates.
        int mismatches = 0;
        for (int t = 0; t < mesh->GetPolygonCount() && mismatches < 5; ++t)
        {
            for (int k = 0; k < 3; ++k)
            {
                const int corner = 3 * t + k;
                const FbxVector4 normal = normals.GetAt(corner);
                const int quad = static_cast<int>(normal[0]), quadCorner = static_cast<int>(normal[1]);
                const int x = quad % kSide, y = quad / kSide, n = kSide + 1;
                const int expected[4] = {y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x};
                const bool ok = t / 2 == quad && mesh->GetPolygonVertex(t, k) == expected[quadCorner] &&
                                uv->GetIndexArray().GetAt(corner) == expected[quadCorner] &&
                                material->GetIndexArray().GetAt(t) == quad % 3;
                if (!ok)
                {
                    ++mismatches;
                    ADD_FAILURE() << "triangle " << t << " corner " << k;
                }
            }
        }
        // The whole array, asked for at once, holds the same values.
        const auto& items = mesh->GetElementNormal(0)->GetDirectArray().Items();
        ASSERT_EQ(items.size(), size_t(6 * kSide * kSide));
        EXPECT_EQ(items[12345], normals.GetAt(12345));
    }
}

TEST(FbxLargeMesh, FirstFaultInFileOrderIsReported)
{
    const int lastCorner = 4 * kSide * kSide - 1;
    struct Case
    {
        const char* name;
        GridFaults faults;
        const char* error;
    };
    const Case cases[] = {
        {"control point past the end", {lastCorner, -1, false}, "a polygon vertex refers to control point"},
        {"texture coordinate index past the end", {-1, lastCorner, false}, "LayerElementUV: index"},
        {"normals shorter than the corners", {-1, -1, true}, "LayerElementNormal: has"},
        // Polygons come before layers, normals before texture coordinates.
        {"control point and index", {lastCorner, 17, true}, "a polygon vertex refers to control point"},
        {"normals and index", {-1, 17, true}, "LayerElementNormal: has"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Loaded loaded(Grid(c.faults, true));
        EXPECT_FALSE(loaded.imported);
        EXPECT_NE(loaded.Error().find(c.error), std::string::npos) << loaded.Error();
    }
}

TEST(FbxLayerElementArray, RemappedItemsReadAndChangeLikeCopies)
{
    FbxLayerElementArrayTemplate<FbxVector2> array;
    for (double v : {10.0, 20.0, 30.0})
        array.Add(FbxVector2(v, -v));
    auto source = std::make_shared<const HalvoViewer::Platform::LargeVector<int>>(
        HalvoViewer::Platform::LargeVector<int>{2, 0, 0, 1});
    array.Remap(source);
    ASSERT_EQ(array.GetCount(), 4);
    EXPECT_EQ(array.GetAt(0)[0], 30.0);
    EXPECT_EQ(array.GetAt(2)[0], 10.0);
    // A change reaches only its own item, not the other corner that shared the value.
    array.SetAt(1, FbxVector2(1.0, 1.0));
    EXPECT_EQ(array.GetAt(1)[0], 1.0);
    EXPECT_EQ(array.GetAt(2)[0], 10.0);
    // A second map applies to the items as they are now.
    array.Remap(std::make_shared<const HalvoViewer::Platform::LargeVector<int>>(
        HalvoViewer::Platform::LargeVector<int>{3, 1}));
    ASSERT_EQ(array.Items().size(), 2u);
    EXPECT_EQ(array.Items()[0][0], 20.0);
    EXPECT_EQ(array.Items()[1][0], 1.0);
}

} // namespace
