#pragma once

// GLSL shaders, linked programs and vertex input layouts of the OpenGL backend. One GLSL file
// holds every stage of its stem; each compilation defines the entry's name as a macro.

#include "engine/render/GPUResources.h"
#include "engine/render/RenderTypes.h"

#include <cstdint>
#include <string>

namespace HalvoViewer::Engine::Render::OGL
{

// "#version 430", a define of the entry, one define per macro in list order, then exactly
// `size` bytes of source.
std::string AssembleShaderText(const void* source, uint64_t size, const ShaderDesc& desc);

class OGLVertexShader : public VertexShader
{
    HALVO_TYPE()

public:
    ~OGLVertexShader() override;
    bool CompileShader(const void* source, uint64_t size, const ShaderDesc& desc);
    uint32_t GetShaderName() const { return shader_; }

private:
    uint32_t shader_ = 0;
    uint64_t life_ = 0;
};

class OGLPixelShader : public PixelShader
{
    HALVO_TYPE()

public:
    ~OGLPixelShader() override;
    bool CompileShader(const void* source, uint64_t size, const ShaderDesc& desc);
    uint32_t GetShaderName() const { return shader_; }

private:
    uint32_t shader_ = 0;
    uint64_t life_ = 0;
};

class OGLComputeShader : public ComputeShader
{
    HALVO_TYPE()

public:
    ~OGLComputeShader() override;
    bool CompileShader(const void* source, uint64_t size, const ShaderDesc& desc);
    uint32_t GetShaderName() const { return shader_; }
    // The compute program linked from this one shader; what the compute context binds.
    uint32_t GetProgram() const { return program_; }

private:
    void Release();

    uint32_t shader_ = 0;
    uint32_t program_ = 0;
    uint64_t life_ = 0;
};

class OGLShaderProgram : public ShaderProgram
{
    HALVO_TYPE()

public:
    ~OGLShaderProgram() override;
    bool Create(const OGLVertexShader& vertexShader, const OGLPixelShader& pixelShader);
    uint32_t GetProgramName() const { return program_; }

private:
    uint32_t program_ = 0;
    uint64_t life_ = 0;
};

// One vertex attribute as the render context applies it at a draw.
struct OGLVertexAttribute
{
    int32_t location = -1;
    uint32_t inputSlot = 0;
    int32_t componentCount = 0;
    uint32_t componentType = 0; // GL_FLOAT or GL_UNSIGNED_BYTE
    bool normalized = false;
    int32_t stride = 0;
    int32_t byteOffset = 0;
};

constexpr uint32_t kMaxVertexAttributes = 16;

class OGLVertexInputLayout : public VertexInputLayout
{
    HALVO_TYPE()

public:
    OGLVertexInputLayout() { Reset(); }

    // Attributes are laid out packed in array order; elements past 16 are dropped.
    bool Create(ShaderProgram* program, uint32_t count, const VertexInputElement* elements);
    void Reset();

    const OGLVertexAttribute* GetAttributes() const { return attributes_; }
    uint64_t GetAttributeCount() const { return count_; }

private:
    OGLVertexAttribute attributes_[kMaxVertexAttributes];
    uint64_t count_ = 0;
};

} // namespace HalvoViewer::Engine::Render::OGL
