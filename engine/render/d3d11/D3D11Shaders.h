#pragma once

// HLSL shaders compiled at run time, the programs that pair them and the vertex input layouts
// that feed them, for the Direct3D 11 backend.

#include "engine/render/GPUResources.h"
#include "engine/render/RenderTypes.h"
#include "engine/render/d3d11/D3D11Resources.h"

#include <cstdint>
#include <d3dcommon.h>
#include <memory>
#include <vector>

namespace HalvoViewer::Engine::Render::D3D11
{

// The compiler entry the shaders call, with D3DCompile's signature. It is D3DCompile of the
// platform's shader compiler library unless a test has put another one in place.
using CompileFunction = HRESULT(WINAPI*)(LPCVOID source, SIZE_T size, LPCSTR sourceName,
                                         const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entry,
                                         LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                                         ID3DBlob** messages);

// Puts `function` in place of the compiler entry (null puts D3DCompile back); returns the one
// that was in place. For tests that watch what the shaders do with the compiler's results.
CompileFunction SetCompileFunction(CompileFunction function);

class D3D11VertexShader : public VertexShader
{
    HALVO_TYPE()

public:
    bool CompileShader(ID3D11Device* device, const void* source, uint64_t size, const ShaderDesc& desc);

    // Null while the bytecode is empty.
    const void* GetBytecode() const { return bytecode_.empty() ? nullptr : bytecode_.data(); }
    uint64_t GetBytecodeSize() const { return bytecode_.size(); }
    ID3D11VertexShader* GetNativeShader() const { return shader_.Get(); }

private:
    ComPtr<ID3D11VertexShader> shader_;
    std::vector<uint8_t> bytecode_;
};

class D3D11PixelShader : public PixelShader
{
    HALVO_TYPE()

public:
    bool CompileShader(ID3D11Device* device, const void* source, uint64_t size, const ShaderDesc& desc);

    ID3D11PixelShader* GetNativeShader() const { return shader_.Get(); }

private:
    ComPtr<ID3D11PixelShader> shader_;
    std::vector<uint8_t> bytecode_;
};

class D3D11ComputeShader : public ComputeShader
{
    HALVO_TYPE()

public:
    bool CompileShader(ID3D11Device* device, const void* source, uint64_t size, const ShaderDesc& desc);

    ID3D11ComputeShader* GetNativeShader() const { return shader_.Get(); }

private:
    ComPtr<ID3D11ComputeShader> shader_;
    std::vector<uint8_t> bytecode_;
};

// A vertex and a pixel shader bound together; both are shared with the shader manager's caches.
class D3D11ShaderProgram : public ShaderProgram
{
    HALVO_TYPE()

public:
    // A shader of another backend is stored as none.
    void SetVertexShader(const std::shared_ptr<VertexShader>& shader);
    void SetPixelShader(const std::shared_ptr<PixelShader>& shader);

    D3D11VertexShader* GetVertexShader() const { return vertexShader_.get(); }
    D3D11PixelShader* GetPixelShader() const { return pixelShader_.get(); }

private:
    std::shared_ptr<D3D11VertexShader> vertexShader_;
    std::shared_ptr<D3D11PixelShader> pixelShader_;
};

class D3D11VertexInputLayout : public VertexInputLayout
{
    HALVO_TYPE()

public:
    // The elements are matched by semantic name against the vertex shader's inputs.
    bool Create(ID3D11Device* device, const D3D11VertexShader& vertexShader, uint32_t count,
                const VertexInputElement* elements);

    ID3D11InputLayout* GetNativeLayout() const { return layout_.Get(); }

private:
    ComPtr<ID3D11InputLayout> layout_;
};

} // namespace HalvoViewer::Engine::Render::D3D11
