#pragma once

// A big, reproducible mesh for tests and benchmarks: a grid of quads written as one binary FBX file, the way
// exporters write meshes (per-corner normals, indexed texture coordinates, a material per quad).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace HalvoViewer::Fbx::Testing
{

// The arrays of the grid's one mesh, as written.
struct GridArrays
{
    std::vector<double> vertices, normals, uvs;
    std::vector<int64_t> polygons, uvIndex, materials;
};

struct QuadGrid
{
    int side = 100; // quads per side; grid point (x, y) is control point y * (side + 1) + x
    int version = 7400;
    bool compress = true;                       // zlib arrays
    int materialObjects = 0;                    // Material objects "Mat0", ... on the mesh node
    std::function<double(int x, int y)> height; // z of a grid point (0 when empty)
    std::function<std::array<double, 3>(int x, int y, int corner)> normal; // of a quad's corner (0, 0, 1)
    std::function<int64_t(int x, int y)> material;                         // of a quad (0 when empty)
    std::function<void(GridArrays&)> change; // last word on the arrays, for broken files
};

// The grid as binary FBX: mesh "Grid" on node "Grid" under the root.
std::string WriteQuadGrid(const QuadGrid& grid);

} // namespace HalvoViewer::Fbx::Testing
