/*
 * Creates and deletes the GL objects behind textures, render targets, depth stencils, buffers and
 * samplers. A Create call first drops what the object held, then stamps it with the current
 * context life, generates a name, fills it and records the format or size that the getters report.
 * The stamp is compared again at deletion, so an object that outlives its context only forgets its
 * name. Bindings made during creation are reset to 0 afterwards, not to what was bound before, so
 * callers must bind again whatever they need on those targets.
 */
#include "engine/render/ogl/OGLResources.h"

#include "engine/render/ogl/OGLContextLife.h"
#include "platform/Platform.h"

#include <fstream>
#include <glad/gl.h>
#include <spdlog/spdlog.h>
#include <stb_image.h>
#include <system_error>
#include <vector>

namespace HalvoViewer::Engine::Render::OGL
{

HALVO_DEFINE_TYPE(OGLTexture, "OGLTexture", Texture)
HALVO_DEFINE_TYPE(OGLRenderTarget, "OGLRenderTarget", RenderTarget)
HALVO_DEFINE_TYPE(OGLDepthStencil, "OGLDepthStencil", DepthStencil)
HALVO_DEFINE_TYPE(OGLVertexBuffer, "OGLVertexBuffer", VertexBuffer)
HALVO_DEFINE_TYPE(OGLIndexBuffer, "OGLIndexBuffer", IndexBuffer)
HALVO_DEFINE_TYPE(OGLConstantBuffer, "OGLConstantBuffer", ConstantBuffer)
HALVO_DEFINE_TYPE(OGLBlendState, "OGLBlendState", BlendState)
HALVO_DEFINE_TYPE(OGLRasterizerState, "OGLRasterizerState", RasterizerState)
HALVO_DEFINE_TYPE(OGLDepthStencilState, "OGLDepthStencilState", DepthStencilState)
HALVO_DEFINE_TYPE(OGLSamplerState, "OGLSamplerState", SamplerState)

namespace
{

// Shared by the three buffer classes, for both destruction and re-creation. Calling it twice is
// harmless because the name is cleared the first time.
void DeleteBuffer(uint32_t& name, uint64_t life)
{
    // A GL name means something only in the context that made it; in a later context the same
    // number could belong to another object.
    if (name != 0 && OGLContextLife::IsAlive(life))
        glDeleteBuffers(1, &name);
    name = 0;
}

// The image decoder takes at most this many bytes (its length argument is an int).
constexpr std::streamoff kMaxImageFileBytes = INT32_MAX;

// Keeps a refusal by size apart from a failed open, because CreateFromFile logs the two under
// different messages.
enum class FileRead
{
    Read,
    NotOpened,
    TooLarge, // refused before any of it was read
};

// Reads the whole file when it holds at most `limit` bytes.
FileRead ReadWholeFile(const std::filesystem::path& path, std::streamoff limit, std::vector<unsigned char>& bytes)
{
    // A stream opens a directory on some systems; only a regular file counts as opened.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        return FileRead::NotOpened;
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open())
        return FileRead::NotOpened;
    // The size is the stream position at the end of the file. A failed seek or tell gives -1 or a
    // failed stream, and both count as not opened.
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (size < 0 || !stream)
        return FileRead::NotOpened;
    // The limit itself is still accepted: with 2147483647, a file of exactly that size is read and
    // one a single byte larger is refused before memory is set aside.
    if (size > limit)
        return FileRead::TooLarge;
    bytes.resize(static_cast<size_t>(size));
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A short read, for example when the file shrinks after it was measured, is reported as
    // NotOpened. An empty file expects 0 bytes, gets 0 and counts as Read.
    return stream.gcount() == static_cast<std::streamsize>(size) ? FileRead::Read : FileRead::NotOpened;
}

} // namespace

// No GL call is made here, so name_ stays 0 and the destructor has nothing to delete.
OGLTexture::OGLTexture(TextureFormat format, uint32_t width, uint32_t height)
    : format_(format), width_(width), height_(height)
{
}

OGLTexture::~OGLTexture()
{
    Release();
}

void OGLTexture::Release()
{
    if (name_ != 0 && OGLContextLife::IsAlive(life_))
        glDeleteTextures(1, &name_);
    name_ = 0;
}

bool OGLTexture::IsColor() const
{
    return format_ == TextureFormat::RGBA8;
}

// Create and CreateFromFile store only RGBA8, so D16 and D24S8 get here through the record
// constructor that OGLDepthStencil uses.
bool OGLTexture::IsDepth() const
{
    return format_ == TextureFormat::D16 || format_ == TextureFormat::D24S8;
}

// Makes an empty RGBA8 texture, the one format accepted. A refused format still costs the old
// texture, since Release has already run, while the old format and size values stay.
bool OGLTexture::Create(TextureFormat format, uint32_t width, uint32_t height)
{
    // Must come before life_ is overwritten: the old name has to be checked against the life it
    // was made in.
    Release();
    if (format != TextureFormat::RGBA8)
    {
        spdlog::error("OGLTexture::Create(): Failed to create texture[{}]", static_cast<int32_t>(format));
        return false;
    }

    life_ = OGLContextLife::Current();
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    // The null pointer reserves storage without filling it, so the contents are undefined until
    // something is drawn or uploaded.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // A single complete level, so that mipmapped sampler filters can read it too.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);

    format_ = TextureFormat::RGBA8;
    width_ = width;
    height_ = height;
    return true;
}

// Reads the file into memory, decodes it to RGBA and uploads it with a full mipmap chain. On
// failure the previous texture is already gone and the object has no GL name.
bool OGLTexture::CreateFromFile(const std::filesystem::path& path)
{
    Release();
    const std::string narrowPath = Platform::ToNarrow(path);

    // A file too large for the decoder is refused by its size alone, before it is read.
    std::vector<unsigned char> bytes;
    const FileRead read = ReadWholeFile(path, kMaxImageFileBytes, bytes);
    if (read == FileRead::NotOpened)
    {
        spdlog::error("OGLTexture::CreateFromFile(): Failed to open file.[{}]", narrowPath);
        return false;
    }

    // The flag is process-wide and the other backend decodes without it: set it for this
    // decode only and put stb_image's default back afterwards.
    const int byteCount = static_cast<int>(bytes.size());
    // Filled in by the decoder. `channels` receives the count stored in the file and is not used
    // further, because four channels are requested whatever the file has.
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = nullptr;
    stbi_set_flip_vertically_on_load(1);
    // A file that was too large or empty skips decoding and falls through to the load error below.
    // The info call parses the image header first, so data in an unknown format is turned away
    // before a full decode.
    if (read == FileRead::Read && !bytes.empty() &&
        stbi_info_from_memory(bytes.data(), byteCount, &width, &height, &channels) != 0)
        pixels = stbi_load_from_memory(bytes.data(), byteCount, &width, &height, &channels, 4);
    stbi_set_flip_vertically_on_load(0);
    if (pixels == nullptr)
    {
        spdlog::error("OGLTexture::CreateFromFile: Failed to load image.[{}]", narrowPath);
        return false;
    }

    // Rows arrive bottom row first, matching GL's lower-left texture origin.
    life_ = OGLContextLife::Current();
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    // Rows are width * 4 bytes, for example 12 for a width of 3, so an alignment of 4 adds no
    // padding. Setting it here keeps the upload independent of a value left by other code.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Builds the smaller levels from level 0, so it has to follow the upload. Create instead
    // limits the texture to its single level.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);

    format_ = TextureFormat::RGBA8;
    width_ = static_cast<uint32_t>(width);
    height_ = static_cast<uint32_t>(height);
    return true;
}

// A new texture object replaces the old one, so anyone still sharing the old one keeps it intact.
// If creation fails, the new object stays in place and reports size 0 and name 0.
bool OGLRenderTarget::Create(TextureFormat format, uint32_t width, uint32_t height)
{
    texture_ = std::make_shared<OGLTexture>();
    return texture_->Create(format, width, height);
}

// This getter and the three below give a zero value before the first Create, when there is no
// texture to ask.
TextureFormat OGLRenderTarget::GetFormat() const
{
    return texture_ != nullptr ? texture_->GetFormat() : TextureFormat{};
}

uint32_t OGLRenderTarget::GetWidth() const
{
    return texture_ != nullptr ? texture_->GetWidth() : 0;
}

uint32_t OGLRenderTarget::GetHeight() const
{
    return texture_ != nullptr ? texture_->GetHeight() : 0;
}

uint32_t OGLRenderTarget::GetTextureName() const
{
    return texture_ != nullptr ? texture_->GetTextureName() : 0;
}

OGLDepthStencil::~OGLDepthStencil()
{
    Release();
}

// Drops both halves together, so the getters never describe a renderbuffer that has gone. The
// renderbuffer is deleted only while its context lives.
void OGLDepthStencil::Release()
{
    texture_.reset();
    if (renderbuffer_ != 0 && OGLContextLife::IsAlive(life_))
        glDeleteRenderbuffers(1, &renderbuffer_);
    renderbuffer_ = 0;
}

// Storage is a renderbuffer rather than a texture. D16 has depth only, while D24S8 packs 24 depth
// bits and 8 stencil bits into one object. An unsupported format leaves the object empty, because
// Release has already run.
bool OGLDepthStencil::Create(TextureFormat format, uint32_t width, uint32_t height)
{
    Release();
    GLenum internalFormat = 0;
    switch (format)
    {
    case TextureFormat::D16:
        internalFormat = GL_DEPTH_COMPONENT16;
        break;
    case TextureFormat::D24S8:
        internalFormat = GL_DEPTH24_STENCIL8;
        break;
    default:
        spdlog::error("OGLDepthStencil::Create(): Failed to create texture[{}]",
                      static_cast<int32_t>(format));
        return false;
    }

    life_ = OGLContextLife::Current();
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // The record carries format and size only; with no GL texture it is never a shader input.
    texture_ = std::make_shared<OGLTexture>(format, width, height);
    return true;
}

TextureFormat OGLDepthStencil::GetFormat() const
{
    return texture_ != nullptr ? texture_->GetFormat() : TextureFormat{};
}

uint32_t OGLDepthStencil::GetWidth() const
{
    return texture_ != nullptr ? texture_->GetWidth() : 0;
}

uint32_t OGLDepthStencil::GetHeight() const
{
    return texture_ != nullptr ? texture_->GetHeight() : 0;
}

OGLVertexBuffer::~OGLVertexBuffer()
{
    DeleteBuffer(name_, life_);
}

// Replaces the buffer with a new one of stride * count bytes. With null data GL reserves the
// storage and leaves its contents undefined.
bool OGLVertexBuffer::Create(uint32_t stride, uint32_t count, VertexBufferAccess access, const void* data)
{
    DeleteBuffer(name_, life_);
    life_ = OGLContextLife::Current();
    glGenBuffers(1, &name_);
    // Widened before multiplying: a stride of 32 with 200000000 vertices needs 6400000000 bytes,
    // which would wrap in 32 bits.
    const uint64_t size = static_cast<uint64_t>(stride) * count;

    // The target only decides the first binding; the buffer is later bound as vertex input
    // and, when compute may use it, as a storage buffer.
    GLenum target = GL_ARRAY_BUFFER;
    // A hint about expected use, not a limit on access. Read-only compute data gets the static
    // hint; plain vertex data and read-write compute data keep the dynamic one.
    GLenum usage = GL_DYNAMIC_DRAW;
    if (access == VertexBufferAccess::ComputeRead)
    {
        target = GL_SHADER_STORAGE_BUFFER;
        usage = GL_STATIC_READ;
    }
    else if (access == VertexBufferAccess::ComputeReadWrite)
    {
        target = GL_SHADER_STORAGE_BUFFER;
    }
    glBindBuffer(target, name_);
    glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
    glBindBuffer(target, 0);

    stride_ = stride;
    count_ = count;
    return true;
}

OGLIndexBuffer::~OGLIndexBuffer()
{
    DeleteBuffer(name_, life_);
}

bool OGLIndexBuffer::Create(IndexType type, uint32_t count, const void* data)
{
    DeleteBuffer(name_, life_);
    life_ = OGLContextLife::Current();
    glGenBuffers(1, &name_);
    // The byte size follows from the index type, and is computed in 64 bits like the vertex buffer
    // size.
    const uint64_t size = static_cast<uint64_t>(count) * GetIndexSize(type);
    // The element binding is part of the vertex array state: keep the shared one untouched.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    // With no bytes to copy, the caller's pointer is not passed on to GL.
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size), size != 0 ? data : nullptr,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    type_ = type;
    count_ = count;
    return true;
}

OGLConstantBuffer::~OGLConstantBuffer()
{
    DeleteBuffer(name_, life_);
}

// The size is taken as given, with no rounding. Null data reserves the storage for a later update.
bool OGLConstantBuffer::Create(uint32_t size, const void* data)
{
    DeleteBuffer(name_, life_);
    life_ = OGLContextLife::Current();
    glGenBuffers(1, &name_);
    glBindBuffer(GL_UNIFORM_BUFFER, name_);
    glBufferData(GL_UNIFORM_BUFFER, size, data, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    size_ = size;
    return true;
}

OGLSamplerState::~OGLSamplerState()
{
    if (name_ != 0 && OGLContextLife::IsAlive(life_))
        glDeleteSamplers(1, &name_);
}

// Builds a sampler object from the description. Filter or address values that are not recognised
// are skipped, which leaves GL's own default for that parameter.
bool OGLSamplerState::Create(const SamplerDesc& desc)
{
    if (name_ != 0 && OGLContextLife::IsAlive(life_))
        glDeleteSamplers(1, &name_);
    name_ = 0;
    life_ = OGLContextLife::Current();
    glGenSamplers(1, &name_);

    struct FilterPair
    {
        GLint minification;
        GLint magnification;
    };
    // The index works as three bits: 4 selects linear minification, 2 linear magnification and 1
    // linear blending between mip levels. Index 5 is 4 + 1, giving GL_LINEAR_MIPMAP_LINEAR with
    // GL_NEAREST. The table relies on the enum values of desc.filter keeping this order.
    static constexpr FilterPair filters[8] = {
        {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST}, {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
        {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR},  {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
        {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST},  {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST},
        {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},   {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    };
    const auto filter = static_cast<int32_t>(desc.filter);
    // The range check guards the table lookup, since an enum can be cast from a number outside 0
    // to 7.
    if (filter >= 0 && filter < 8)
    {
        glSamplerParameteri(name_, GL_TEXTURE_MIN_FILTER, filters[filter].minification);
        glSamplerParameteri(name_, GL_TEXTURE_MAG_FILTER, filters[filter].magnification);
    }

    auto wrapMode = [](AddressMode mode) -> GLint
    {
        switch (mode)
        {
        case AddressMode::Wrap:
            return GL_REPEAT;
        case AddressMode::Mirror:
            return GL_MIRRORED_REPEAT;
        case AddressMode::Clamp:
            return GL_CLAMP_TO_EDGE;
        case AddressMode::Border:
            return GL_CLAMP_TO_BORDER;
        }
        // No GL wrap mode has the value 0, so it can mark an unknown mode for the loop below.
        return 0;
    };
    // The two arrays run in parallel: U goes to S, V to T and W to R.
    const AddressMode modes[3] = {desc.addressU, desc.addressV, desc.addressW};
    const GLenum parameters[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    for (int i = 0; i < 3; ++i)
    {
        if (const GLint mode = wrapMode(modes[i]); mode != 0)
            glSamplerParameteri(name_, parameters[i], mode);
    }
    return true;
}

} // namespace HalvoViewer::Engine::Render::OGL
