#include "fbx/testing/FbxGrid.h"

#include "fbx/testing/FbxWriter.h"

namespace HalvoViewer::Fbx::Testing
{

std::string WriteQuadGrid(const QuadGrid& grid)
{
    GridArrays a;
    const int n = grid.side + 1;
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
        for (int x = 0; x < grid.side; ++x)
        {
            const int64_t p = y * n + x, corners[4] = {p, p + 1, p + n + 1, p + n};
            a.polygons.insert(a.polygons.end(), {corners[0], corners[1], corners[2], ~corners[3]});
            a.uvIndex.insert(a.uvIndex.end(), corners, corners + 4);
            for (int k = 0; k < 4; ++k)
            {
                const std::array<double, 3> normal =
                    grid.normal ? grid.normal(x, y, k) : std::array<double, 3>{0.0, 0.0, 1.0};
                a.normals.insert(a.normals.end(), normal.begin(), normal.end());
            }
            a.materials.push_back(grid.material ? grid.material(x, y) : 0);
        }
    }
    if (grid.change)
        grid.change(a);

    std::vector<WNode> top;
    WNode header{"FBXHeaderExtension", {}, {}};
    header.Add("FBXVersion", {WValue::Int(grid.version, 'I')});
    top.push_back(header);
    WNode objects{"Objects", {}, {}};
    WNode& geometry =
        objects.Add("Geometry", {WValue::Int(100), WValue::Str(std::string("Grid\0\1Geometry", 14)),
                                 WValue::Str("Mesh")});
    geometry.Add("Vertices", {WValue::Doubles(a.vertices)});
    geometry.Add("PolygonVertexIndex", {WValue::Ints(a.polygons)});
    WNode& normalLayer = geometry.Add("LayerElementNormal", {WValue::Int(0, 'I')});
    normalLayer.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    normalLayer.Add("ReferenceInformationType", {WValue::Str("Direct")});
    normalLayer.Add("Normals", {WValue::Doubles(a.normals)});
    WNode& uvLayer = geometry.Add("LayerElementUV", {WValue::Int(0, 'I')});
    uvLayer.Add("MappingInformationType", {WValue::Str("ByPolygonVertex")});
    uvLayer.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    uvLayer.Add("UV", {WValue::Doubles(a.uvs)});
    uvLayer.Add("UVIndex", {WValue::Ints(a.uvIndex)});
    WNode& materialLayer = geometry.Add("LayerElementMaterial", {WValue::Int(0, 'I')});
    materialLayer.Add("MappingInformationType", {WValue::Str("ByPolygon")});
    materialLayer.Add("ReferenceInformationType", {WValue::Str("IndexToDirect")});
    materialLayer.Add("Materials", {WValue::Ints(a.materials)});
    WNode& layer = geometry.Add("Layer", {WValue::Int(0, 'I')});
    for (const char* type : {"LayerElementNormal", "LayerElementUV", "LayerElementMaterial"})
    {
        WNode& element = layer.Add("LayerElement");
        element.Add("Type", {WValue::Str(type)});
        element.Add("TypedIndex", {WValue::Int(0, 'I')});
    }
    objects.Add("Model", {WValue::Int(1), WValue::Str(std::string("Grid\0\1Model", 11)), WValue::Str("Mesh")})
        .Add("Version", {WValue::Int(232, 'I')});
    WNode connections{"Connections", {}, {}};
    connections.Add("C", {WValue::Str("OO"), WValue::Int(1), WValue::Int(0)});
    connections.Add("C", {WValue::Str("OO"), WValue::Int(100), WValue::Int(1)});
    for (int m = 0; m < grid.materialObjects; ++m)
    {
        const std::string name = "Mat" + std::to_string(m) + std::string("\0\1Material", 10);
        objects.Add("Material", {WValue::Int(10 + m), WValue::Str(name), WValue::Str("")})
            .Add("ShadingModel", {WValue::Str("lambert")});
        connections.Add("C", {WValue::Str("OO"), WValue::Int(10 + m), WValue::Int(1)});
    }
    top.push_back(objects);
    top.push_back(connections);
    BinaryOptions options;
    options.version = grid.version;
    options.compress = grid.compress;
    options.compressMinBytes = 128;
    return WriteBinary(top, options);
}

} // namespace HalvoViewer::Fbx::Testing
