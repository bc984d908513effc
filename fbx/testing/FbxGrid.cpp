/*
 * Builds a mesh of grid cells in flat arrays, wraps them in an FBX record tree and returns that
 * tree as binary bytes. Points come first, then the cells are walked row by row, each step
 * emitting the polygons of one shape and moving on by the shape's width. The caller's callbacks
 * supply heights, normals and materials, and its last hook may alter the arrays before they become
 * records. A preset fills those callbacks with a wavy, multi-material surface. The same settings
 * and callback results give the same mesh, since the shape pattern depends on cell position and
 * grid size alone.
 */
#include "fbx/testing/FbxGrid.h"

#include "fbx/testing/FbxWriter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace HalvoViewer::Fbx::Testing
{

namespace
{

using Outline =
    std::initializer_list<std::pair<int, int>>; // grid points from the first cell, in winding order

// The polygons that start at one cell, the width of cells they cover, by kind.
struct Shape
{
    // The cell walk steps by this much, so a shape of width 2 also uses up the cell to its right.
    int width;
    std::initializer_list<Outline> polygons;
};

// Corners run counter-clockwise seen from +z, which agrees with the default normal (0, 0, 1). The
// other shapes keep this winding.
const Shape kQuad{1, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}};
const Shape kTrianglePair{1, {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}}};
// The midpoints (1, 0) and (1, 1) stay as corners although they lie on straight edges in the grid
// plane, so the cells above and below still share whole edges with this polygon.
const Shape kHexagon{2, {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}}};
const Shape kPentagonAndTriangle{2, {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}}};

// A fixed scatter: half the cells stay quads, the rest are split or joined.
const Shape& ShapeAt(int x, int y, int side)
{
    // Unsigned arithmetic wraps by definition, so the hash and with it the pattern repeat from run
    // to run.
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const uint32_t kind = h % 20;
    // The last column has no cell to its right. A wide shape there would reach past the row's
    // points, so it falls back to a quad.
    const bool pairFits = x + 1 < side;
    // Of the 20 kinds, 0 to 9 are quads, 10 to 13 triangle pairs, 14 to 16 hexagons and 17 to 19 a
    // pentagon with a triangle.
    if (kind < 10)
        return kQuad;
    if (kind < 14)
        return kTrianglePair;
    if (kind < 17)
        return pairFits ? kHexagon : kQuad;
    return pairFits ? kPentagonAndTriangle : kQuad;
}

} // namespace

std::string WriteQuadGrid(const QuadGrid& grid)
{
    GridArrays a;
    // A row has one more point than it has cells: side 2 gives 3 points per row, 9 points and 4
    // cells.
    const int n = grid.side + 1;
    const size_t points = size_t(n) * size_t(n), cells = size_t(grid.side) * size_t(grid.side);
    a.vertices.reserve(3 * points);
    a.uvs.reserve(2 * points);
    // Five corners per cell is an estimate: a quad has 4, a triangle pair 6 and a hexagon 3 per
    // cell. The vectors grow if it falls short.
    a.polygons.reserve(5 * cells);
    a.uvIndex.reserve(5 * cells);
    a.normals.reserve(15 * cells);
    a.materials.reserve(2 * cells);
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            a.vertices.insert(a.vertices.end(),
                              {double(x), double(y), grid.height ? grid.height(x, y) : 0.0});
            a.uvs.insert(a.uvs.end(), {double(x) / grid.side, double(y) / grid.side});
        }
    }
    for (int y = 0; y < grid.side; ++y)
    {
        // The step is at the loop's end because it depends on the shape chosen.
        for (int x = 0; x < grid.side;)
        {
            const Shape& shape = grid.mixedPolygons ? ShapeAt(x, y, grid.side) : kQuad;
            for (const Outline& outline : shape.polygons)
            {
                int corner = 0;
                for (const auto& [dx, dy] : outline)
                {
                    const GridCorner c{x, y, corner, x + dx, y + dy};
                    const int64_t point = int64_t(c.pointY) * n + c.pointX;
                    // The corner number was stored in c before this increment, so callbacks count
                    // from 0 while the comparison counts from 1.
                    const bool last = ++corner == static_cast<int>(outline.size());
                    // FBX marks a polygon's last corner by the bitwise complement of its index:
                    // point 4 becomes -5. Point 0 becomes -1, which plain negation could not mark.
                    a.polygons.push_back(last ? ~point : point);
                    a.uvIndex.push_back(point);
                    const std::array<double, 3> normal =
                        grid.normal ? grid.normal(c) : std::array<double, 3>{0.0, 0.0, 1.0};
                    a.normals.insert(a.normals.end(), normal.begin(), normal.end());
                }
                // One entry per polygon, not per cell: a triangle pair adds the same material
                // twice.
                a.materials.push_back(grid.material ? grid.material(x, y) : 0);
            }
            x += shape.width;
        }
    }
    // This must run before the arrays are moved into records, and before further UV sets are
    // derived from the first.
    if (grid.change)
        grid.change(a);

    std::vector<WNode> top;
    WNode header{"FBXHeaderExtension", {}, {}};
    header.Add("FBXVersion", {WValue::Int(grid.version, 'I')});
    top.push_back(header);
    WNode objects{"Objects", {}, {}};
    // This reference points into the children of objects and may dangle after the next Add there.
    // The Model and Material records are therefore added only once the geometry is complete. The
    // explicit length 14 keeps the zero byte inside the name.
    WNode& geometry =
        objects.Add("Geometry", {WValue::Int(100), WValue::Str(std::string("Grid\0\1Geometry", 14)),
                                 WValue::Str("Mesh")});
    geometry.Add("Vertices", {WValue::Doubles(std::move(a.vertices))});
    geometry.Add("PolygonVertexIndex", {WValue::Ints(std::move(a.polygons))});
    WNode& normalLayer = geometry.Add("LayerElementNormal", {WValue::Int(0, 'I')});
    normalLayer.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    normalLayer.Add("ReferenceInformationType", {WValue::Str("Direct")});
    normalLayer.Add("Normals", {WValue::Doubles(std::move(a.normals))});
    for (int s = 0; s < grid.uvSets; ++s)
    {
        WNode& uvLayer = geometry.Add("LayerElementUV", {WValue::Int(s, 'I')});
        uvLayer.Add("Name", {WValue::Str(s == 0 ? std::string("UVMap") : "UVMap.00" + std::to_string(s))});
        uvLayer.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
        uvLayer.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
        // Each set scales a fresh copy, so factors don't build up: 0.5 in the first set is 1.0 in
        // the second and 1.5 in the third.
        std::vector<double> uvs = a.uvs;
        for (double& uv : uvs)
            uv *= s + 1;
        uvLayer.Add("UV", {WValue::Doubles(std::move(uvs))});
        uvLayer.Add("UVIndex", {WValue::Ints(a.uvIndex)});
    }
    WNode& materialLayer = geometry.Add("LayerElementMaterial", {WValue::Int(0, 'I')});
    materialLayer.Add("MappingInformationType", {WValue::Str("ByPolygon")});
    materialLayer.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    materialLayer.Add("Materials", {WValue::Ints(std::move(a.materials))});
    // Without UV sets, layer 0 is still written, because it carries the normals and materials.
    for (int s = 0; s < std::max(grid.uvSets, 1); ++s)
    {
        WNode& layer = geometry.Add("Layer", {WValue::Int(s, 'I')});
        auto reference = [&](const char* type)
        {
            WNode& element = layer.Add("LayerElement");
            element.Add("Type", {WValue::Str(type)});
            element.Add("TypedIndex", {WValue::Int(s, 'I')});
        };
        if (s == 0)
            reference("LayerElementNormal");
        if (s < grid.uvSets)
            reference("LayerElementUV");
        if (s == 0)
            reference("LayerElementMaterial");
    }
    // Object ids must differ: the model is 1, the geometry 100 and materials start at 10, which
    // leaves room for 90 materials.
    objects.Add("Model", {WValue::Int(1), WValue::Str(std::string("Grid\0\1Model", 11)), WValue::Str("Mesh")})
        .Add("Version", {WValue::Int(232, 'I')});
    WNode connections{"Connections", {}, {}};
    // An "OO" connection names the child first and then the parent; parent 0 is the scene root.
    connections.Add("C", {WValue::Str("OO"), WValue::Int(1), WValue::Int(0)});
    connections.Add("C", {WValue::Str("OO"), WValue::Int(100), WValue::Int(1)});
    for (int m = 0; m < grid.materialObjects; ++m)
    {
        const std::string name = "Mat" + std::to_string(m) + std::string("\0\1Material", 10);
        objects.Add("Material", {WValue::Int(10 + m), WValue::Str(name), WValue::Str("")})
            .Add("ShadingModel", {WValue::Str("lambert")});
        connections.Add("C", {WValue::Str("OO"), WValue::Int(10 + m), WValue::Int(1)});
    }
    // These calls copy the nodes, so both trees must be complete by now.
    top.push_back(objects);
    top.push_back(connections);
    BinaryOptions options;
    options.version = grid.version;
    options.compress = grid.compress;
    // Smaller arrays stay raw even with compression on: the 4 points of a one-cell grid take 96
    // bytes.
    options.compressMinBytes = 128;
    return WriteBinary(top, options);
}

QuadGrid ExporterLikeGrid(int side)
{
    QuadGrid grid;
    grid.side = side;
    grid.materialObjects = 4;
    grid.uvSets = 2;
    grid.mixedPolygons = true;
    grid.height = [](int x, int y) { return 4.0 * std::sin(x * 0.05) * std::cos(y * 0.07); };
    // Patches are 24 cells wide: cell (30, 50) gives (1 + 2 * 2) % 4 = 1.
    grid.material = [](int x, int y) -> int64_t { return (x / 24 + 2 * (y / 24)) % 4; };
    // The material function is captured by copy, since the local grid is gone when the normals are
    // computed. Replacing grid.material later doesn't change the tilt.
    grid.normal = [material = grid.material](const GridCorner& c)
    {
        // The height's slope at the point, tilted a little per material so that corners on a border between
        // materials differ.
        const double dx = 0.2 * std::cos(c.pointX * 0.05) * std::cos(c.pointY * 0.07);
        // The factors 0.2 and 0.28 are the height's amplitude 4 times its frequencies 0.05 and
        // 0.07, so a change to the height must be repeated here.
        const double dy = -0.28 * std::sin(c.pointX * 0.05) * std::sin(c.pointY * 0.07);
        const double tilt = 0.01 * static_cast<double>(material(c.x, c.y));
        const double length = std::sqrt(dx * dx + dy * dy + (1.0 + tilt) * (1.0 + tilt));
        return std::array<double, 3>{-dx / length, -dy / length, (1.0 + tilt) / length};
    };
    return grid;
}

} // namespace HalvoViewer::Fbx::Testing
