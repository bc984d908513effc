/*
 * Defines the type records of the GPU interface classes together with the byte sizes of index and
 * vertex formats. The records let a class be looked up at run time, as when the device is fetched
 * from a Context and cast to RenderSubsystem. The size functions are plain lookups with no state.
 */
#include "engine/render/RenderTypes.h"

#include "engine/render/GPUResources.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderSubsystem.h"

namespace HalvoViewer::Engine::Render
{

// The third argument names the base: the device is a Core::Subsystem, while the resources and the
// render context name Core::Object.
HALVO_DEFINE_TYPE(RenderSubsystem, "RenderSubsystem", Core::Subsystem)
HALVO_DEFINE_TYPE(Texture, "Texture", Core::Object)
HALVO_DEFINE_TYPE(RenderTarget, "RenderTarget", Core::Object)
HALVO_DEFINE_TYPE(DepthStencil, "DepthStencil", Core::Object)
HALVO_DEFINE_TYPE(VertexBuffer, "VertexBuffer", Core::Object)
HALVO_DEFINE_TYPE(IndexBuffer, "IndexBuffer", Core::Object)
HALVO_DEFINE_TYPE(ConstantBuffer, "ConstantBuffer", Core::Object)
HALVO_DEFINE_TYPE(BlendState, "BlendState", Core::Object)
HALVO_DEFINE_TYPE(RasterizerState, "RasterizerState", Core::Object)
HALVO_DEFINE_TYPE(DepthStencilState, "DepthStencilState", Core::Object)
HALVO_DEFINE_TYPE(SamplerState, "SamplerState", Core::Object)
HALVO_DEFINE_TYPE(VertexInputLayout, "VertexInputLayout", Core::Object)
HALVO_DEFINE_TYPE(VertexShader, "VertexShader", Core::Object)
HALVO_DEFINE_TYPE(PixelShader, "PixelShader", Core::Object)
HALVO_DEFINE_TYPE(ShaderProgram, "ShaderProgram", Core::Object)
HALVO_DEFINE_TYPE(ComputeShader, "ComputeShader", Core::Object)
HALVO_DEFINE_TYPE(RenderContext, "RenderContext", Core::Object)

uint32_t GetIndexSize(IndexType type)
{
    switch (type)
    {
    case IndexType::UInt8:
        return 1;
    case IndexType::UInt16:
        return 2;
    case IndexType::UInt32:
        return 4;
    }
    // Reached only when an integer outside the listed codes was cast to the enum.
    return 0;
}

uint32_t GetVertexFormatSize(VertexFormat format)
{
    switch (format)
    {
    case VertexFormat::Float1:
        return 4;
    case VertexFormat::Float2:
        return 8;
    case VertexFormat::Float3:
        return 12;
    case VertexFormat::Float4:
        return 16;
    // Four one-byte channels take as much room as a single float, so a Float3 followed by a UByte4
    // fills 12 + 4 = 16 bytes.
    case VertexFormat::UByte4:
        return 4;
    }
    return 0;
}

} // namespace HalvoViewer::Engine::Render
