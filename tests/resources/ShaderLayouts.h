#pragma once

// What the passes, post renders and GPU meshes bind for each entry of each shader source: the
// constant buffers with the byte offsets of the images they upload, the textures and the compute
// buffers, with their slots. Shared by the checks of the GLSL and the HLSL sources.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace HalvoViewer::Testing::ShaderLayouts
{

struct Member
{
    const char* name;
    int offset;
};

struct Block
{
    Block(const char* name_, int slot_, int bytes_, std::vector<Member> members_,
          const char* array_ = nullptr, int stride_ = 0, int count_ = 0, std::vector<Member> fields_ = {})
        : name(name_), slot(slot_), bytes(bytes_), members(std::move(members_)), array(array_),
          stride(stride_), count(count_), fields(std::move(fields_))
    {
    }

    const char* name; // compared without case: HLSL compute buffers are named after their variable
    int slot;
    int bytes; // size of the image the program uploads; 0 for a compute buffer
    std::vector<Member> members;
    // A block that holds one array of structures: the array, its element stride and count, and
    // the offsets of the structure's fields within an element.
    const char* array;
    int stride;
    int count;
    std::vector<Member> fields;
};

struct EntryCase
{
    const char* stem;
    const char* stage; // vert, frag or comp
    const char* entry;
    std::vector<std::pair<std::string, std::string>> macros;
    std::vector<Block> blocks;
    std::vector<Member> textures; // name and texture slot
};

// How a case appears in test output.
inline void PrintTo(const EntryCase& c, std::ostream* out)
{
    *out << c.stem << " " << c.entry;
    for (const auto& [name, value] : c.macros)
        *out << " " << name << "=" << value;
}

inline const Block kCopyPixel{"CopyPixelConstants", 0, 16, {{"color", 0}}};
inline const Block kHomography{"HomographyConstants", 1, 48, {{"homography", 0}}};
inline const Block kSimpleVertex{
    "SimpleVertexConstants", 0, 192, {{"modelView", 0}, {"modelViewProjection", 64}, {"clipModel", 128}}};
inline const Block kSimplePixel{"SimplePixelConstants", 1, 16, {{"color", 0}}};
inline const Block kDefaultVertex{
    "DefaultVertexConstants",
    0,
    240,
    {{"modelView", 0}, {"modelViewProjection", 64}, {"normalMatrix", 128}, {"clipModel", 176}}};
inline const Block kLambert{
    "MaterialConstants", 1, 32, {{"materialDiffuse", 0}, {"materialOpacity", 12}, {"materialAmbient", 16}}};
inline const Block kPhong{"MaterialConstants",
                          1,
                          48,
                          {{"materialDiffuse", 0},
                           {"materialOpacity", 12},
                           {"materialAmbient", 16},
                           {"materialSpecular", 32},
                           {"materialShininess", 44}}};
inline const Block kLights{
    "Lights",
    2,
    640,
    {},
    "lights",
    80,
    8,
    {{"type", 0}, {"toLight", 16}, {"position", 32}, {"color", 48}, {"cosOuter", 64}, {"cosInner", 68}}};
inline Block Clip(int slot)
{
    return {"ClipConstants", slot, 32, {{"clipFlag", 0}, {"clipMode", 16}}};
}
inline const Block kSkinning{
    "SkinningConstants", 0, 4112, {{"firstVertex", 0}, {"vertexCount", 4}, {"bones", 16}}};
inline const Block kBlendShape{
    "BlendShapeConstants", 0, 32, {{"firstVertex", 0}, {"vertexCount", 4}, {"weight", 16}}};
inline Block Storage(const char* name, int slot)
{
    return {name, slot, 0, {}};
}

inline const std::pair<std::string, std::string> kDiffuseTexture{"USE_DIFFUSE_TEX", ""};

inline std::vector<EntryCase> Entries()
{
    return {
        {"Shaders/Copy", "vert", "VSMain", {}, {}, {}},
        {"Shaders/Copy", "frag", "PSMain", {}, {kCopyPixel}, {{"sourceTexture", 0}}},
        {"Shaders/HomographyCopy", "vert", "VSMain", {}, {}, {}},
        {"Shaders/HomographyCopy", "frag", "PSMain", {}, {kHomography}, {{"sourceTexture", 0}}},
        {"Shaders/Simple", "vert", "VSMain", {}, {kSimpleVertex}, {}},
        {"Shaders/Simple", "frag", "PSMain", {}, {kSimplePixel, Clip(2)}, {}},
        {"Shaders/Default", "vert", "VSMain", {}, {kDefaultVertex}, {}},
        {"Shaders/Default", "frag", "PSLambertMain", {}, {kLambert, kLights, Clip(3)}, {}},
        {"Shaders/Default",
         "frag",
         "PSLambertMain",
         {kDiffuseTexture},
         {kLambert, kLights, Clip(3)},
         {{"diffuseTexture", 0}}},
        {"Shaders/Default", "frag", "PSPhongMain", {}, {kPhong, kLights, Clip(3)}, {}},
        {"Shaders/Default",
         "frag",
         "PSPhongMain",
         {kDiffuseTexture},
         {kPhong, kLights, Clip(3)},
         {{"diffuseTexture", 0}}},
        {"Shaders/SkinningCS",
         "comp",
         "SkinningMain",
         {},
         {kSkinning, Storage("SourceVertices", 0), Storage("SkinVertices", 1),
          Storage("DestinationVertices", 2)},
         {}},
        {"Shaders/BlendShapeCS",
         "comp",
         "BlendShapeMain",
         {},
         {kBlendShape, Storage("SourceVertices", 0), Storage("Deltas", 1), Storage("DestinationVertices", 2)},
         {}},
    };
}

} // namespace HalvoViewer::Testing::ShaderLayouts
