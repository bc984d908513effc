#pragma once

// Description records and codes that callers of the GPU interface fill in. The numeric codes
// are fixed: both backends and every caller agree on them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace HalvoViewer::Engine::Render
{

enum class TextureFormat : int32_t
{
    RGBA8 = 1, // colour, four 8-bit unsigned normalised channels
    D16 = 3,   // depth, 16-bit unsigned normalised
    D24S8 = 4, // depth 24-bit unsigned normalised with 8-bit stencil
};

enum class IndexType : int32_t
{
    UInt8 = 1,
    UInt16 = 2,
    UInt32 = 3,
};

// Bytes per index of a type; 0 for a code outside 1 to 3.
uint32_t GetIndexSize(IndexType type);

enum class VertexFormat : int32_t
{
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    UByte4 = 4, // four unsigned 8-bit integers, not normalised
};

// Bytes of one element of a format; 0 for an unknown code.
uint32_t GetVertexFormatSize(VertexFormat format);

struct VertexInputElement
{
    const char* semanticName = nullptr; // borrowed for the call
    int32_t location = 0;               // vertex attribute index under OpenGL
    VertexFormat format = VertexFormat::Float1;
    int32_t inputSlot = 0;
    int32_t byteOffset = 0;
};

// How compute shaders may use a vertex buffer; any other code behaves as VertexOnly.
enum class VertexBufferAccess : int32_t
{
    VertexOnly = 0,
    ComputeRead = 1,
    ComputeReadWrite = 2,
};

enum class BlendFactor : uint8_t
{
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
};

enum class BlendOp : uint8_t
{
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5,
};

struct RenderTargetBlendDesc
{
    uint8_t enable = 0;
    BlendFactor srcBlend{};
    BlendFactor destBlend{};
    BlendOp blendOp{};
    BlendFactor srcBlendAlpha{};
    BlendFactor destBlendAlpha{};
    BlendOp blendOpAlpha{};
};

// One entry per colour-target slot; only entry 0 matters for the single target ever bound.
struct BlendDesc
{
    RenderTargetBlendDesc renderTarget[8]{};
};

struct RasterizerDesc
{
    uint8_t fillMode = 1; // 0 wireframe, 1 solid
    uint8_t cullMode = 0; // 0 none, 1 front, 2 back
    uint8_t frontCounterClockwise = 1;
};

enum class ComparisonFunc : uint8_t
{
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

// Depth writes are always on and the stencil test always off.
struct DepthStencilDesc
{
    uint8_t depthEnable = 1;
    ComparisonFunc depthFunc = ComparisonFunc::Less;
};

// Bit 0: linear between mip levels; bit 1: linear magnification; bit 2: linear minification.
enum class SamplerFilter : int32_t
{
    Point = 0,
    Linear = 7,
};

enum class AddressMode : int32_t
{
    Wrap = 0,
    Mirror = 1,
    Clamp = 2,
    Border = 3, // transparent black border
};

struct SamplerDesc
{
    SamplerFilter filter = SamplerFilter::Linear;
    AddressMode addressU = AddressMode::Wrap;
    AddressMode addressV = AddressMode::Wrap;
    AddressMode addressW = AddressMode::Wrap;
};

using ShaderMacro = std::pair<std::string, std::string>;

// What one shader is made from. The views are borrowed for the call.
struct ShaderDesc
{
    std::string_view file;  // stem relative to the resource folders, without extension
    std::string_view entry; // entry function
    std::vector<ShaderMacro> macros;
};

enum class PrimitiveTopology : int32_t
{
    TriangleList = 0,
    TriangleStrip = 1,
};

struct Viewport
{
    float topLeftX = 0.0f;
    float topLeftY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

} // namespace HalvoViewer::Engine::Render
