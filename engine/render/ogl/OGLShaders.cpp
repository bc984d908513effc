/*
 * Turns shader source and a description into compiled GL stages and linked programs, and vertex
 * element lists into attribute tables. AssembleShaderText puts a version line and defines in front
 * of the source, CompileStage compiles the result and logs what GL reports, and the classes keep
 * the name only if the status check passes. Vertex and pixel stages compile separately and are
 * linked by OGLShaderProgram, while a compute shader compiles and links in one call. A failed
 * attempt leaves the object with name 0.
 */
#include "engine/render/ogl/OGLShaders.h"

#include "engine/render/ogl/OGLContextLife.h"

#include <algorithm>
#include <glad/gl.h>
#include <spdlog/spdlog.h>
#include <vector>

namespace HalvoViewer::Engine::Render::OGL
{

HALVO_DEFINE_TYPE(OGLVertexShader, "OGLVertexShader", VertexShader)
HALVO_DEFINE_TYPE(OGLPixelShader, "OGLPixelShader", PixelShader)
HALVO_DEFINE_TYPE(OGLComputeShader, "OGLComputeShader", ComputeShader)
HALVO_DEFINE_TYPE(OGLShaderProgram, "OGLShaderProgram", ShaderProgram)
HALVO_DEFINE_TYPE(OGLVertexInputLayout, "OGLVertexInputLayout", VertexInputLayout)

namespace
{

// The info log of a shader or program, or empty when GL has none.
template <typename GetIv, typename GetLog>
std::string ReadInfoLog(uint32_t object, GetIv getIv, GetLog getLog)
{
    GLint length = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    // The extra zero byte guarantees a terminator, and the string built from the buffer stops at
    // the first one, so no padding reaches the log.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    getLog(object, length, nullptr, buffer.data());
    return std::string(buffer.data());
}

std::string ShaderLog(uint32_t shader)
{
    return ReadInfoLog(
        shader, [](GLuint o, GLenum p, GLint* v) { glGetShaderiv(o, p, v); },
        [](GLuint o, GLsizei n, GLsizei* l, GLchar* b) { glGetShaderInfoLog(o, n, l, b); });
}

std::string ProgramLog(uint32_t program)
{
    return ReadInfoLog(
        program, [](GLuint o, GLenum p, GLint* v) { glGetProgramiv(o, p, v); },
        [](GLuint o, GLsizei n, GLsizei* l, GLchar* b) { glGetProgramInfoLog(o, n, l, b); });
}

// GL counts the terminator in this length, and 0 means there is no log at all.
bool HasInfoLog(uint32_t object, bool isProgram)
{
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    return length != 0;
}

// Compiles one stage; logs the compiler's output under `infoFormat` whenever there is any.
uint32_t CompileStage(GLenum kind, const void* source, uint64_t size, const ShaderDesc& desc,
                      const char* infoFormat)
{
    // The name is returned even when compilation fails, so that callers can check it with Compiled
    // and delete it themselves.
    const uint32_t shader = glCreateShader(kind);
    const std::string text = AssembleShaderText(source, size, desc);
    const GLchar* textPointer = text.c_str();
    const auto length = static_cast<GLint>(text.size());
    // The explicit length means GL does not search for a terminator. GL copies the text during
    // this call, so the local string may go away afterwards.
    glShaderSource(shader, 1, &textPointer, &length);
    glCompileShader(shader);

    // Output is logged on success too, since drivers also report warnings here. The format is a
    // runtime string, so it must hold exactly one placeholder for the log.
    if (HasInfoLog(shader, false))
        spdlog::info(fmt::runtime(infoFormat), ShaderLog(shader));
    return shader;
}

bool Compiled(uint32_t shader)
{
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

bool Linked(uint32_t program)
{
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status == GL_TRUE;
}

// Clears the name even when the context is gone, so a stale number is never used again.
void DeleteShaderName(uint32_t& shader, uint64_t life)
{
    if (shader != 0 && OGLContextLife::IsAlive(life))
        glDeleteShader(shader);
    shader = 0;
}

void DeleteProgramName(uint32_t& program, uint64_t life)
{
    if (program != 0 && OGLContextLife::IsAlive(life))
        glDeleteProgram(program);
    program = 0;
}

// Common path for the vertex and pixel stages, with the GL stage kind as template argument. It
// works directly on the caller's name and life fields.
template <GLenum Kind>
bool CompileGraphicsStage(uint32_t& shader, uint64_t& life, const void* source, uint64_t size,
                          const ShaderDesc& desc, const char* infoFormat)
{
    // Runs before life is overwritten, so the old shader is checked against its own context. A
    // null source therefore also ends with no shader.
    DeleteShaderName(shader, life);
    if (source == nullptr)
        return false;
    life = OGLContextLife::Current();
    shader = CompileStage(Kind, source, size, desc, infoFormat);
    if (Compiled(shader))
        return true;
    DeleteShaderName(shader, life);
    return false;
}

} // namespace

// Builds the text GL compiles. Entry VSMain and macro COUNT with value 4 give the version line,
// `#define VSMain`, `#define COUNT (4)` and then the source. With that one macro the source starts
// at the fourth line, which shifts the line numbers in compiler messages.
std::string AssembleShaderText(const void* source, uint64_t size, const ShaderDesc& desc)
{
    // GLSL wants the version directive ahead of everything else, so the source must not bring its
    // own.
    std::string text = "#version 430\n";
    text += "#define ";
    text.append(desc.entry);
    text += '\n';
    for (const auto& [name, value] : desc.macros)
    {
        text += "#define ";
        text += name;
        // The parentheses keep an expression whole: with the value 1+2, COUNT*2 gives 6 instead of
        // 5. An empty value leaves a bare define that can be tested with #ifdef.
        if (!value.empty())
        {
            text += " (";
            text += value;
            text += ')';
        }
        text += '\n';
    }
    // Exactly `size` bytes: a file's bytes carry no terminator, so an empty file adds nothing
    // rather than being read as a string past its end.
    if (source != nullptr && size != 0)
        text.append(static_cast<const char*>(source), static_cast<size_t>(size));
    return text;
}

OGLVertexShader::~OGLVertexShader()
{
    DeleteShaderName(shader_, life_);
}

bool OGLVertexShader::CompileShader(const void* source, uint64_t size, const ShaderDesc& desc)
{
    return CompileGraphicsStage<GL_VERTEX_SHADER>(
        shader_, life_, source, size, desc,
        "OGLVertexShader::CompileShader(): Vertex Shader Compile Info\n{}");
}

OGLPixelShader::~OGLPixelShader()
{
    DeleteShaderName(shader_, life_);
}

bool OGLPixelShader::CompileShader(const void* source, uint64_t size, const ShaderDesc& desc)
{
    return CompileGraphicsStage<GL_FRAGMENT_SHADER>(
        shader_, life_, source, size, desc,
        "OGLPixelShader::CompileShader(): Fragment Shader Compile Info\n{}");
}

OGLComputeShader::~OGLComputeShader()
{
    Release();
}

void OGLComputeShader::Release()
{
    DeleteShaderName(shader_, life_);
    DeleteProgramName(program_, life_);
}

// Compiles the stage and links it into a program of its own, since a compute shader has no partner
// stage. Both names are kept until Release and share one life value.
bool OGLComputeShader::CompileShader(const void* source, uint64_t size, const ShaderDesc& desc)
{
    Release();
    if (source == nullptr)
        return false;
    life_ = OGLContextLife::Current();
    shader_ = CompileStage(GL_COMPUTE_SHADER, source, size, desc,
                           "OGLComputeShader::CompileShader: Compute Shader Compile Info\n{}");
    if (Compiled(shader_))
    {
        program_ = glCreateProgram();
        glAttachShader(program_, shader_);
        glLinkProgram(program_);
        if (HasInfoLog(program_, true))
            spdlog::info("OGLComputeShader::CompileShader: Shader Program Link Info\n{}",
                         ProgramLog(program_));
        if (Linked(program_))
            return true;
    }
    // Reached by a failed compile and by a failed link. In the first case program_ is still 0 and
    // is skipped.
    Release();
    return false;
}

OGLShaderProgram::~OGLShaderProgram()
{
    DeleteProgramName(program_, life_);
}

// Links two stages that must already have compiled in the current context. GL keeps an attached
// shader until its program is deleted, so the stage objects may be destroyed before this one.
bool OGLShaderProgram::Create(const OGLVertexShader& vertexShader, const OGLPixelShader& pixelShader)
{
    DeleteProgramName(program_, life_);
    life_ = OGLContextLife::Current();
    program_ = glCreateProgram();
    if (program_ == 0)
        return false;
    glAttachShader(program_, vertexShader.GetShaderName());
    glAttachShader(program_, pixelShader.GetShaderName());
    glLinkProgram(program_);
    if (HasInfoLog(program_, true))
        spdlog::info("OGLShaderProgram::Create(): Shader Program Link Info\n{}", ProgramLog(program_));
    if (Linked(program_))
        return true;
    // The log has to be read before this point, because it goes away with the program.
    DeleteProgramName(program_, life_);
    return false;
}

// Puts every entry back to its defaults, so that a shorter layout leaves no attributes behind from
// a longer one.
void OGLVertexInputLayout::Reset()
{
    for (auto& attribute : attributes_)
    {
        attribute = OGLVertexAttribute{};
        // The largest 32-bit value marks an unused entry, as 0 is an ordinary slot number.
        attribute.inputSlot = 0xFFFFFFFFu;
    }
    count_ = 0;
}

// Computes component count, type, stride and offset for each element, packed back to back in the
// order given. If Float3, Float2 and UByte4 take 12, 8 and 4 bytes, the stride is 24 and the
// offsets are 0, 12 and 20.
bool OGLVertexInputLayout::Create(ShaderProgram* /*program*/, uint32_t count,
                                  const VertexInputElement* elements)
{
    Reset();
    // A null list gives an empty layout and still succeeds. Elements beyond the table's capacity
    // are dropped, which keeps the writes inside attributes_.
    const uint32_t n = elements != nullptr ? std::min(count, kMaxVertexAttributes) : 0;

    // The total is needed before the main loop, because the first attribute already stores the
    // full stride.
    int32_t packedSize = 0;
    for (uint32_t i = 0; i < n; ++i)
        packedSize += static_cast<int32_t>(GetVertexFormatSize(elements[i].format));

    int32_t offset = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const VertexInputElement& element = elements[i];
        OGLVertexAttribute& attribute = attributes_[i];
        attribute.location = element.location;
        attribute.inputSlot = static_cast<uint32_t>(element.inputSlot);
        switch (element.format)
        {
        case VertexFormat::Float1:
            attribute.componentCount = 1;
            break;
        case VertexFormat::Float2:
            attribute.componentCount = 2;
            break;
        case VertexFormat::Float3:
            attribute.componentCount = 3;
            break;
        case VertexFormat::Float4:
        case VertexFormat::UByte4:
            attribute.componentCount = 4;
            break;
        // An unknown format gets 0 components, and type 0 in the switch below, instead of values
        // left from another format.
        default:
            attribute.componentCount = 0;
            break;
        }
        switch (element.format)
        {
        case VertexFormat::Float1:
        case VertexFormat::Float2:
        case VertexFormat::Float3:
        case VertexFormat::Float4:
            attribute.componentType = GL_FLOAT;
            break;
        case VertexFormat::UByte4:
            attribute.componentType = GL_UNSIGNED_BYTE;
            break;
        default:
            attribute.componentType = 0;
            break;
        }
        // Integer data is not scaled, so a byte of 255 is meant to reach the shader as 255.0 and
        // not as 1.0.
        attribute.normalized = false;
        attribute.stride = packedSize;
        attribute.byteOffset = offset;
        offset += static_cast<int32_t>(GetVertexFormatSize(element.format));
    }
    count_ = n;
    return true;
}

} // namespace HalvoViewer::Engine::Render::OGL
