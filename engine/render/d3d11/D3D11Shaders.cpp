#include "engine/render/d3d11/D3D11Shaders.h"

#include <d3dcompiler.h>
#include <spdlog/spdlog.h>
#include <string>

namespace HalvoViewer::Engine::Render::D3D11
{

HALVO_DEFINE_TYPE(D3D11VertexShader, "D3D11VertexShader", VertexShader)
HALVO_DEFINE_TYPE(D3D11PixelShader, "D3D11PixelShader", PixelShader)
HALVO_DEFINE_TYPE(D3D11ComputeShader, "D3D11ComputeShader", ComputeShader)
HALVO_DEFINE_TYPE(D3D11ShaderProgram, "D3D11ShaderProgram", ShaderProgram)
HALVO_DEFINE_TYPE(D3D11VertexInputLayout, "D3D11VertexInputLayout", VertexInputLayout)

namespace
{

CompileFunction compileFunction = &D3DCompile;

// What tells the three kinds of shader apart while they compile.
struct ShaderKind
{
    const char* target;
    const char* messagePrefix; // the compiler's output follows it
    const char* compileFailure;
    const char* createFailure;
};

constexpr ShaderKind kVertex{"vs_5_0", "Vertex Shader Compile Message:\n",
                             "Failed: D3D11VertexShader::CompileShader() [Failed to compile shader]",
                             "Failed: D3D11VertexShader::CompileShader() [Failed to crete vertex shader]"};
constexpr ShaderKind kPixel{"ps_5_0", "Pixel Shader Compile Message:\n",
                            "Failed: D3D11PixelShader::CompileShader() [Failed to compile shader]",
                            "Failed: D3D11PixelShader::CompileShader() [Failed to crete pixel shader]"};
constexpr ShaderKind kCompute{
    "cs_5_0", "Compute Shader Compile Message:\n",
    "Failed: D3D11ComputeShader::CompileShader() [Failed to compile shader]",
    "Failed: D3D11ComputeShader::CompileShader() [Failed to create compute shader]"};

// Compiles `source` for the kind's target and makes the native shader from the bytecode with
// `create` (bytecode, length, out shader). Both compiler results are held by owning handles, so
// they are let go on every way out, not only after a success.
template <typename Native, typename Create>
bool Compile(const ShaderKind& kind, const void* source, uint64_t size, const ShaderDesc& desc,
             ComPtr<Native>& shader, std::vector<uint8_t>& bytecode, Create create)
{
    const std::string entry(desc.entry);
    std::vector<D3D_SHADER_MACRO> macros;
    macros.reserve(desc.macros.size() + 1);
    for (const auto& [name, value] : desc.macros)
        macros.push_back({name.c_str(), value.c_str()});
    macros.push_back({nullptr, nullptr});

    ComPtr<ID3DBlob> code;
    ComPtr<ID3DBlob> messages;
    const HRESULT result = compileFunction(source, static_cast<SIZE_T>(size), nullptr, macros.data(), nullptr,
                                           entry.c_str(), kind.target, 0, 0, &code, &messages);
    if (messages != nullptr)
    {
        const std::string text(static_cast<const char*>(messages->GetBufferPointer()),
                               messages->GetBufferSize());
        spdlog::info("{}{}", kind.messagePrefix, text);
    }
    if (FAILED(result) || code == nullptr)
    {
        spdlog::warn("{}", kind.compileFailure);
        return false;
    }
    if (FAILED(create(code->GetBufferPointer(), code->GetBufferSize(), shader.ReleaseAndGetAddressOf())))
    {
        spdlog::error("{}", kind.createFailure);
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    bytecode.assign(bytes, bytes + code->GetBufferSize());
    return true;
}

DXGI_FORMAT ElementFormat(VertexFormat format)
{
    switch (format)
    {
    case VertexFormat::Float1:
        return DXGI_FORMAT_R32_FLOAT;
    case VertexFormat::Float2:
        return DXGI_FORMAT_R32G32_FLOAT;
    case VertexFormat::Float3:
        return DXGI_FORMAT_R32G32B32_FLOAT;
    case VertexFormat::Float4:
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case VertexFormat::UByte4:
        return DXGI_FORMAT_R8G8B8A8_UINT;
    }
    return DXGI_FORMAT_UNKNOWN;
}

} // namespace

CompileFunction SetCompileFunction(CompileFunction function)
{
    const CompileFunction previous = compileFunction;
    compileFunction = function != nullptr ? function : &D3DCompile;
    return previous;
}

bool D3D11VertexShader::CompileShader(ID3D11Device* device, const void* source, uint64_t size,
                                      const ShaderDesc& desc)
{
    return Compile(kVertex, source, size, desc, shader_, bytecode_,
                   [device](const void* code, SIZE_T length, ID3D11VertexShader** shader)
                   { return device->CreateVertexShader(code, length, nullptr, shader); });
}

bool D3D11PixelShader::CompileShader(ID3D11Device* device, const void* source, uint64_t size,
                                     const ShaderDesc& desc)
{
    return Compile(kPixel, source, size, desc, shader_, bytecode_,
                   [device](const void* code, SIZE_T length, ID3D11PixelShader** shader)
                   { return device->CreatePixelShader(code, length, nullptr, shader); });
}

bool D3D11ComputeShader::CompileShader(ID3D11Device* device, const void* source, uint64_t size,
                                       const ShaderDesc& desc)
{
    return Compile(kCompute, source, size, desc, shader_, bytecode_,
                   [device](const void* code, SIZE_T length, ID3D11ComputeShader** shader)
                   { return device->CreateComputeShader(code, length, nullptr, shader); });
}

void D3D11ShaderProgram::SetVertexShader(const std::shared_ptr<VertexShader>& shader)
{
    vertexShader_ = Core::Cast<D3D11VertexShader>(shader.get()) != nullptr
                        ? std::static_pointer_cast<D3D11VertexShader>(shader)
                        : nullptr;
}

void D3D11ShaderProgram::SetPixelShader(const std::shared_ptr<PixelShader>& shader)
{
    pixelShader_ = Core::Cast<D3D11PixelShader>(shader.get()) != nullptr
                       ? std::static_pointer_cast<D3D11PixelShader>(shader)
                       : nullptr;
}

bool D3D11VertexInputLayout::Create(ID3D11Device* device, const D3D11VertexShader& vertexShader,
                                    uint32_t count, const VertexInputElement* elements)
{
    if (elements == nullptr)
    {
        spdlog::error("D3D11VertexInputLayout::Create(): settings == nullptr.");
        return false;
    }
    std::vector<D3D11_INPUT_ELEMENT_DESC> descs(count);
    bool named = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        named = named && elements[i].semanticName != nullptr;
        D3D11_INPUT_ELEMENT_DESC& desc = descs[i];
        desc.SemanticName = elements[i].semanticName;
        desc.SemanticIndex = 0;
        desc.Format = ElementFormat(elements[i].format);
        desc.InputSlot = static_cast<UINT>(elements[i].inputSlot);
        desc.AlignedByteOffset = static_cast<UINT>(elements[i].byteOffset);
        desc.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
        desc.InstanceDataStepRate = 0;
    }
    // An element without a name matches no input; the device is not asked to read it.
    if (!named || FAILED(device->CreateInputLayout(descs.data(), count, vertexShader.GetBytecode(),
                                                   static_cast<SIZE_T>(vertexShader.GetBytecodeSize()),
                                                   layout_.ReleaseAndGetAddressOf())))
    {
        spdlog::error("D3D11VertexInputLayout::Create(): Failed to create InputLayout.");
        return false;
    }
    return true;
}

} // namespace HalvoViewer::Engine::Render::D3D11
