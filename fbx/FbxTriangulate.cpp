// Triangulation in place: polygons become triangles by ear clipping (fan when that fails), and every layer
// element is re-emitted so that it keeps describing the same corners and polygons.

#include "fbx/FbxInternal.h"
#include "fbx/FbxJobs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace HalvoViewer::Fbx
{

void RebuildShapeNormalsOf(FbxShape* shape);

namespace
{

// Ear clipping costs up to O(n^3) per polygon: larger polygons are fanned, and so is everything once a mesh
// has used up its work budget, so that a hostile mesh cannot stall the import.
constexpr int kMaxEarClipSize = 256;
constexpr long long kEarClipBudget = 200'000'000;

struct Corner2
{
    double x, y;
};

double Cross(const Corner2& a, const Corner2& b, const Corner2& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

void Fan(int n, std::vector<int>& out)
{
    for (int i = 1; i + 1 < n; ++i)
    {
        out.insert(out.end(), {0, i, i + 1});
    }
}

// Triangles of one polygon as corner positions 0..n-1, in the polygon's winding.
void TriangulatePolygon(const FbxVector4* points, const int* corners, int n, std::vector<int>& out,
                        long long& budget)
{
    if (n == 3)
    {
        out.insert(out.end(), {0, 1, 2});
        return;
    }
    if (n == 4)
    {
        // A quad splits along the diagonal that touches its reflex corner, if it has one, else along its
        // shorter diagonal (the longer one would leave two long, thin triangles); equal ones keep a-c.
        const FbxVector4 &a = points[corners[0]], &b = points[corners[1]], &c = points[corners[2]],
                         &d = points[corners[3]];
        double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
               bd[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
        double normal[3] = {ac[1] * bd[2] - ac[2] * bd[1], ac[2] * bd[0] - ac[0] * bd[2],
                            ac[0] * bd[1] - ac[1] * bd[0]};
        auto turn = [&](const FbxVector4& p0, const FbxVector4& p1, const FbxVector4& p2)
        {
            double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
                   w[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
            return (u[1] * w[2] - u[2] * w[1]) * normal[0] + (u[2] * w[0] - u[0] * w[2]) * normal[1] +
                   (u[0] * w[1] - u[1] * w[0]) * normal[2];
        };
        bool throughBD;
        if (turn(a, b, c) < 0.0 || turn(c, d, a) < 0.0)
            throughBD = true;
        else if (turn(d, a, b) < 0.0 || turn(b, c, d) < 0.0)
            throughBD = false;
        else
            throughBD =
                bd[0] * bd[0] + bd[1] * bd[1] + bd[2] * bd[2] < ac[0] * ac[0] + ac[1] * ac[1] + ac[2] * ac[2];
        if (throughBD)
            out.insert(out.end(), {0, 1, 3, 1, 2, 3});
        else
            out.insert(out.end(), {0, 1, 2, 0, 2, 3});
        return;
    }
    if (n > kMaxEarClipSize || budget < 0)
    {
        Fan(n, out);
        return;
    }
    // Newell normal, then drop its largest axis.
    double nx = 0, ny = 0, nz = 0;
    for (int i = 0; i < n; ++i)
    {
        const FbxVector4& a = points[corners[i]];
        const FbxVector4& b = points[corners[(i + 1) % n]];
        nx += (a[1] - b[1]) * (a[2] + b[2]);
        ny += (a[2] - b[2]) * (a[0] + b[0]);
        nz += (a[0] - b[0]) * (a[1] + b[1]);
    }
    int drop = std::fabs(nx) > std::fabs(ny) ? (std::fabs(nx) > std::fabs(nz) ? 0 : 2)
                                             : (std::fabs(ny) > std::fabs(nz) ? 1 : 2);
    double normalAxis = drop == 0 ? nx : drop == 1 ? ny : nz;
    if (!(std::fabs(normalAxis) > 0.0) || !std::isfinite(normalAxis))
    {
        Fan(n, out);
        return;
    }
    int u = (drop + 1) % 3, v = (drop + 2) % 3;
    std::vector<Corner2> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        p[static_cast<size_t>(i)] = {points[corners[i]][u], points[corners[i]][v]};
    }
    double orientation = normalAxis > 0 ? 1.0 : -1.0;
    std::vector<int> ring(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ring[static_cast<size_t>(i)] = i;
    while (ring.size() > 3)
    {
        bool clipped = false;
        size_t m = ring.size();
        for (size_t i = 0; i < m; ++i)
        {
            int a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
            const Corner2 &pa = p[static_cast<size_t>(a)], &pb = p[static_cast<size_t>(b)],
                          &pc = p[static_cast<size_t>(c)];
            if (Cross(pa, pb, pc) * orientation <= 0.0)
                continue; // reflex or flat corner
            bool inside = false;
            budget -= static_cast<long long>(m);
            for (size_t j = 0; j < m && !inside; ++j)
            {
                int q = ring[j];
                if (q == a || q == b || q == c)
                    continue;
                const Corner2& pq = p[static_cast<size_t>(q)];
                inside = Cross(pa, pb, pq) * orientation >= 0.0 && Cross(pb, pc, pq) * orientation >= 0.0 &&
                         Cross(pc, pa, pq) * orientation >= 0.0;
            }
            if (inside)
                continue;
            out.insert(out.end(), {a, b, c});
            ring.erase(ring.begin() + static_cast<ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped || budget < 0)
        {
            // Self-intersecting or degenerate: fan over what is left.
            for (size_t i = 1; i + 1 < ring.size(); ++i)
                out.insert(out.end(), {ring[0], ring[i], ring[i + 1]});
            ring.clear();
            break;
        }
    }
    if (ring.size() == 3)
        out.insert(out.end(), {ring[0], ring[1], ring[2]});
}

using CornerMap = Platform::UnfilledVector<int>;

// Re-emits `items` along `source` (the old corner or polygon of each new one).
template <class Items> void Remap(Items& items, const CornerMap& source)
{
    Items out(source.size());
    ParallelFor(source.size(), sizeof(typename Items::value_type),
                [&](size_t begin, size_t end)
                {
                    for (size_t i = begin; i < end; ++i)
                        out[i] = items[static_cast<size_t>(source[i])];
                });
    items.swap(out);
}

// Elements only get the map, index arrays and direct values alike, and are copied when first changed or
// asked for as a whole: a second texture-coordinate set that nobody reads costs nothing.
template <class E>
void RemapElement(E& element, const std::shared_ptr<const CornerMap>& cornerSource,
                  const std::shared_ptr<const CornerMap>& polygonSource, bool hasDirect)
{
    const std::shared_ptr<const CornerMap>* source = nullptr;
    if (element.GetMappingMode() == FbxLayerElement::eByPolygonVertex)
        source = &cornerSource;
    else if (element.GetMappingMode() == FbxLayerElement::eByPolygon)
        source = &polygonSource;
    if (!source)
        return;
    if (hasDirect && element.GetReferenceMode() == FbxLayerElement::eDirect)
        element.GetDirectArray().Remap(*source);
    else
        element.GetIndexArray().Remap(*source);
}

} // namespace

FbxNodeAttribute* FbxGeometryConverter::Triangulate(FbxNodeAttribute* attribute, bool, bool)
{
    if (!attribute || !attribute->GetClassId().Is(FbxMesh::ClassId))
        return nullptr;
    auto* mesh = static_cast<FbxMesh*>(attribute);
    if (mesh->IsTriangleMesh())
        return mesh;
    const int polygons = mesh->GetPolygonCount();
    const int* starts = mesh->mPolygonStarts.data();
    const int* vertices = mesh->mPolygonVertices.data();
    const int cornerCount = mesh->GetPolygonVertexCount();
    auto sizeOf = [&](int p) { return (p + 1 < polygons ? starts[p + 1] : cornerCount) - starts[p]; };

    // Where each polygon's triangles go: an n-gon gives n - 2 of them, a polygon under 3 corners none.
    CornerMap firstTriangle(static_cast<size_t>(polygons) + 1);
    size_t triangles = 0;
    for (int p = 0; p < polygons; ++p)
    {
        firstTriangle[static_cast<size_t>(p)] = static_cast<int>(triangles);
        triangles += static_cast<size_t>(std::max(sizeOf(p) - 2, 0));
    }
    firstTriangle[static_cast<size_t>(polygons)] = static_cast<int>(triangles);

    auto cornerMap = std::make_shared<CornerMap>(3 * triangles); // old polygon-vertex of each new corner
    auto polygonMap = std::make_shared<CornerMap>(triangles);    // old polygon of each new triangle
    CornerMap& cornerSource = *cornerMap;
    CornerMap& polygonSource = *polygonMap;
    const FbxVector4* points = mesh->mControlPoints.data();
    auto emit = [&](int p, const std::vector<int>& local)
    {
        const int first = starts[p];
        size_t t = static_cast<size_t>(firstTriangle[static_cast<size_t>(p)]);
        for (size_t i = 0; i < local.size(); i += 3, ++t)
        {
            polygonSource[t] = p;
            for (size_t k = 0; k < 3; ++k)
                cornerSource[3 * t + k] = first + local[i + k];
        }
    };
    // Bigger polygons first, in order: their ear clipping shares one work budget.
    long long budget = kEarClipBudget;
    std::vector<int> local;
    for (int p = 0; p < polygons; ++p)
    {
        const int n = sizeOf(p);
        if (n < 5)
            continue;
        local.clear();
        TriangulatePolygon(points, vertices + starts[p], n, local, budget);
        emit(p, local);
    }
    // Triangles and quads, the bulk of every mesh, side by side.
    ParallelFor(static_cast<size_t>(polygons), 12 * sizeof(int),
                [&](size_t begin, size_t end)
                {
                    std::vector<int> corners;
                    long long unused = kEarClipBudget;
                    for (int p = static_cast<int>(begin); p < static_cast<int>(end); ++p)
                    {
                        const int n = sizeOf(p);
                        if (n != 3 && n != 4)
                            continue;
                        corners.clear();
                        TriangulatePolygon(points, vertices + starts[p], n, corners, unused);
                        emit(p, corners);
                    }
                });

    // The corner list and every layer element follow the new corners.
    Remap(mesh->mPolygonVertices, cornerSource);
    for (auto& e : mesh->mNormals)
        RemapElement(*e, cornerMap, polygonMap, true);
    for (auto& e : mesh->mUVs)
        RemapElement(*e, cornerMap, polygonMap, true);
    for (auto& e : mesh->mMaterialElements)
        RemapElement(*e, cornerMap, polygonMap, false);
    mesh->mPolygonStarts.resize(triangles);
    ParallelFor(triangles, sizeof(int),
                [&](size_t begin, size_t end)
                {
                    for (size_t t = begin; t < end; ++t)
                        mesh->mPolygonStarts[t] = static_cast<int>(3 * t);
                });
    // Shapes follow their mesh's normal layout; each is rebuilt once.
    std::set<FbxShape*> shapes;
    for (FbxDeformer* d : mesh->mDeformers)
    {
        if (d->GetDeformerType() != FbxDeformer::eBlendShape)
            continue;
        auto* blendShape = static_cast<FbxBlendShape*>(d);
        for (int c = 0; c < blendShape->GetBlendShapeChannelCount(); ++c)
        {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            for (int s = 0; s < channel->GetTargetShapeCount(); ++s)
            {
                FbxShape* shape = channel->GetTargetShape(s);
                if (shape->GetBaseGeometry() == mesh && shapes.insert(shape).second)
                    RebuildShapeNormalsOf(shape);
            }
        }
    }
    return mesh;
}

bool FbxGeometryConverter::Triangulate(FbxScene* scene, bool replace, bool legacy)
{
    if (!scene)
        return false;
    bool all = true;
    for (int i = 0; i < scene->GetGeometryCount(); ++i)
    {
        FbxGeometry* g = scene->GetGeometry(i);
        if (g->GetClassId().Is(FbxMesh::ClassId))
        {
            FbxNodeAttribute* result = Triangulate(g, replace, legacy);
            all = all && result && static_cast<FbxMesh*>(result)->IsTriangleMesh();
        }
    }
    return all;
}

} // namespace HalvoViewer::Fbx
