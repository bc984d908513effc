#pragma once

// A big, reproducible mesh for tests and benchmarks: a grid of cells written as one binary FBX file, the way
// exporters write meshes (per-corner normals, indexed texture coordinates in one or more sets, a material per
// polygon, and on request triangles, pentagons and hexagons among the quads).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace HalvoViewer::Fbx::Testing
{

// The arrays of the grid's one mesh, as written (the first texture-coordinate set; further sets are written
// from it after `QuadGrid::change`).
struct GridArrays
{
    std::vector<double> vertices, normals, uvs;
    std::vector<int64_t> polygons, uvIndex, materials;
};

// One corner of a polygon, as the callbacks see it.
struct GridCorner
{
    int x = 0, y = 0;           // the polygon's first cell
    int corner = 0;             // the corner's place in its polygon
    int pointX = 0, pointY = 0; // the grid point it stands on
};

struct QuadGrid
{
    int side = 100; // cells per side; grid point (x, y) is control point y * (side + 1) + x
    int version = 7400;
    bool compress = true;    // zlib arrays
    int materialObjects = 0; // Material objects "Mat0", ... on the mesh node
    // Texture-coordinate sets "UVMap", "UVMap.001", ...: set s holds the first set's coordinates times s + 1,
    // under an index array of its own.
    int uvSets = 1;
    // Each cell a quad when false. When true, cells are grouped in a fixed scattered pattern the way modelled
    // meshes come out: quads, cells cut into two triangles, pairs of cells joined into a hexagon, and pairs
    // cut into a pentagon and a triangle. Every cell still makes two triangles.
    bool mixedPolygons = false;
    std::function<double(int x, int y)> height;                     // z of a grid point (0 when empty)
    std::function<std::array<double, 3>(const GridCorner&)> normal; // of a corner (0, 0, 1 when empty)
    std::function<int64_t(int x, int y)> material;                  // of the polygon at its first cell
    std::function<void(GridArrays&)> change; // last word on the arrays, for broken files
};

// The grid as binary FBX: mesh "Grid" on node "Grid" under the root.
std::string WriteQuadGrid(const QuadGrid& grid);

// A grid the way a modelling tool exports a sculpted surface: FBX 7400 with zlib arrays, a wavy height, mixed
// triangles, quads, pentagons and hexagons, normals per corner that are smooth within a material and split
// where materials meet, two texture-coordinate sets and four materials in patches. 2 * side * side triangles.
QuadGrid ExporterLikeGrid(int side);

} // namespace HalvoViewer::Fbx::Testing
