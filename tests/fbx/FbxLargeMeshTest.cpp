// Meshes big enough that their arrays are decoded, and their triangulation copied, on several threads: the
// results and the first fault reported must be those of a plain reading in file order.

#include "fbx/Fbx.h"
#include "fbx/testing/FbxGrid.h"

#include <array>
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

// A quad grid whose corner k of quad q has the normal (q, k, 1), so that every corner can be traced after
// triangulation; material q % 3.
std::string Grid(const GridFaults& faults, bool compress)
{
    QuadGrid grid;
    grid.side = kSide;
    grid.version = 7500;
    grid.compress = compress;
    grid.normal = [](const GridCorner& c) {
        return std::array<double, 3>{double(c.y * kSide + c.x), double(c.corner), 1.0};
    };
    grid.material = [](int x, int y) { return (y * kSide + x) % 3; };
    grid.change = [&](GridArrays& a)
    {
        const int64_t points = int64_t(kSide + 1) * (kSide + 1);
        if (faults.badControlPoint >= 0)
        {
            int64_t& corner = a.polygons[static_cast<size_t>(faults.badControlPoint)];
            corner = corner < 0 ? ~(points + 4) : points + 4;
        }
        if (faults.badUvIndex >= 0)
            a.uvIndex[static_cast<size_t>(faults.badUvIndex)] = points + 6;
        if (faults.shortNormals)
            a.normals.resize(a.normals.size() - 3);
    };
    return WriteQuadGrid(grid);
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
    auto source = std::make_shared<const HalvoViewer::Platform::UnfilledVector<int>>(
        HalvoViewer::Platform::UnfilledVector<int>{2, 0, 0, 1});
    array.Remap(source);
    ASSERT_EQ(array.GetCount(), 4);
    EXPECT_EQ(array.GetAt(0)[0], 30.0);
    EXPECT_EQ(array.GetAt(2)[0], 10.0);
    // A change reaches only its own item, not the other corner that shared the value.
    array.SetAt(1, FbxVector2(1.0, 1.0));
    EXPECT_EQ(array.GetAt(1)[0], 1.0);
    EXPECT_EQ(array.GetAt(2)[0], 10.0);
    // A second map applies to the items as they are now.
    array.Remap(std::make_shared<const HalvoViewer::Platform::UnfilledVector<int>>(
        HalvoViewer::Platform::UnfilledVector<int>{3, 1}));
    ASSERT_EQ(array.Items().size(), 2u);
    EXPECT_EQ(array.Items()[0][0], 20.0);
    EXPECT_EQ(array.Items()[1][0], 1.0);
}

} // namespace
