/*
 * Asks the fixture's OpenGL backend for objects and checks what comes back: the object's own
 * answers, the state GL reports for it, or the log lines written on the way. A LogCapture is made
 * ahead of the calls it is meant to see, and its whole list is usually compared, so an extra line
 * fails as surely as a missing one. Image tests write their files to TempDir() first and read the
 * stored texels back from GL. Two tests touch process-wide state, the stb_image flip flag and a
 * glad function pointer, so the order of setting, calling and checking matters there.
 */
#include "engine/render/ogl/OGLResources.h"
#include "engine/render/ogl/OGLShaders.h"
#include "platform/Platform.h"
#include "tests/engine/render/GLTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PeakMemory.h"

#include <fstream>
#include <glad/gl.h>
#include <stb_image.h>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using HalvoViewer::Testing::LogCapture;
using OGLFactoryTest = HalvoViewer::Testing::GLTest;
namespace fs = std::filesystem;

// Each case is one way for a factory to refuse. The result must be a null handle, and level 4 of
// the log must hold exactly the one expected line.
TEST_F(OGLFactoryTest, FactoryFailuresLogOneLineAndGiveEmptyHandles)
{
    const fs::path dir = TempDir();
    // Closed without a write, the file exists with zero bytes. It can be opened, so it fails at
    // decoding, with a different line from the missing file.
    std::ofstream(dir / "empty.png", std::ios::binary).close();
    // The temporary stream is destroyed at the end of this statement, which flushes the text to
    // disk before a case opens the file.
    std::ofstream(dir / "garbage.png", std::ios::binary) << "not an image at all";
    auto narrow = [](const fs::path& path) { return HalvoViewer::Platform::ToNarrow(path); };

    struct Case
    {
        const char* name;
        // The call is stored rather than made, so that it runs inside the loop after the log
        // capture exists. The common base pointer lets textures, render targets and depth stencils
        // share one table.
        std::function<std::shared_ptr<Core::Object>()> make;
        std::string line;
    };
    // The number in brackets follows the format asked for: the cast code 2 ends in [2], D16 in
    // [3], RGBA8 in [1]. A render target is refused with the line of the texture and adds none of
    // its own.
    const Case cases[] = {
        {"texture of depth format", [&] { return backend_->CreateTexture(TextureFormat::D16, 4, 4); },
         "OGLTexture::Create(): Failed to create texture[3]"},
        {"render target of depth format",
         [&] { return backend_->CreateRenderTarget(TextureFormat::D16, 4, 4); },
         "OGLTexture::Create(): Failed to create texture[3]"},
        {"render target of code 2",
         [&] { return backend_->CreateRenderTarget(static_cast<TextureFormat>(2), 4, 4); },
         "OGLTexture::Create(): Failed to create texture[2]"},
        {"depth stencil of colour format",
         [&] { return backend_->CreateDepthStencil(TextureFormat::RGBA8, 4, 4); },
         "OGLDepthStencil::Create(): Failed to create texture[1]"},
        {"missing file", [&] { return backend_->CreateTextureFromFile(dir / "missing.png"); },
         "OGLTexture::CreateFromFile(): Failed to open file.[" + narrow(dir / "missing.png") + "]"},
        {"directory", [&] { return backend_->CreateTextureFromFile(dir); },
         "OGLTexture::CreateFromFile(): Failed to open file.[" + narrow(dir) + "]"},
        {"zero bytes", [&] { return backend_->CreateTextureFromFile(dir / "empty.png"); },
         "OGLTexture::CreateFromFile: Failed to load image.[" + narrow(dir / "empty.png") + "]"},
        {"not an image", [&] { return backend_->CreateTextureFromFile(dir / "garbage.png"); },
         "OGLTexture::CreateFromFile: Failed to load image.[" + narrow(dir / "garbage.png") + "]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the lines of earlier cases out of the comparison.
        LogCapture log;
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_EQ(log.Texts(4), std::vector<std::string>{c.line});
    }
}

// A file larger than the image decoder takes is refused by its size alone, before it is read: the
// process's peak memory stays where it was, which reading the file's two gigabytes would raise.
TEST_F(OGLFactoryTest, AFileTooLargeToDecodeIsRefusedUnread)
{
    const fs::path file = TempDir() / "huge.png";
    // One byte more than a signed 32-bit length can express: 2147483647 + 1 = 2147483648. The cast
    // comes before the addition, because the sum would overflow in int.
    ASSERT_TRUE(HalvoViewer::Testing::MakeHollowFile(file, uint64_t(INT32_MAX) + 1));
    // Taken before the load. A peak does not go down again, so the later difference is what the
    // load added.
    const size_t before = HalvoViewer::Testing::PeakMemoryBytes();
    LogCapture log;
    EXPECT_EQ(backend_->CreateTextureFromFile(file), nullptr);
    EXPECT_EQ(log.Texts(4), std::vector<std::string>{"OGLTexture::CreateFromFile: Failed to load image.[" +
                                                     HalvoViewer::Platform::ToNarrow(file) + "]"});
    // 256 << 20 is 268435456 bytes, an eighth of the file. That leaves room for unrelated
    // allocations, while reading the file into memory would go far past it.
    EXPECT_LT(HalvoViewer::Testing::PeakMemoryBytes() - before, size_t(256) << 20);
}

// One capture spans the whole test, so the check at the end covers every creation here, including
// the 0 x 0 target and the unknown index type: none may log at level 4.
TEST_F(OGLFactoryTest, ResourcesAnswerWhatTheyWereMadeWith)
{
    LogCapture log;
    auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 1920, 1080);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetFormat(), TextureFormat::RGBA8);
    EXPECT_EQ(target->GetWidth(), 1920u);
    EXPECT_EQ(target->GetHeight(), 1080u);
    EXPECT_TRUE(target->GetTexture()->IsColor());
    EXPECT_FALSE(target->GetTexture()->IsDepth());
    EXPECT_NE(Cast<OGL::OGLTexture>(target->GetTexture())->GetTextureName(), 0u);

    for (TextureFormat format : {TextureFormat::D16, TextureFormat::D24S8})
    {
        SCOPED_TRACE(static_cast<int>(format));
        auto depth = backend_->CreateDepthStencil(format, 32, 16);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->GetFormat(), format);
        EXPECT_EQ(depth->GetWidth(), 32u);
        EXPECT_EQ(depth->GetHeight(), 16u);
        EXPECT_TRUE(depth->GetTexture()->IsDepth());
        // A depth stencil still answers with a texture object, but that object has no GL texture
        // name. The storage is the renderbuffer checked next, so code that binds by texture name
        // has nothing to bind here.
        EXPECT_EQ(Cast<OGL::OGLTexture>(depth->GetTexture())->GetTextureName(), 0u);
        EXPECT_NE(Cast<OGL::OGLDepthStencil>(depth.get())->GetRenderbuffer(), 0u);
    }

    // A minimised window's framebuffer is 0 x 0.
    EXPECT_NE(backend_->CreateRenderTarget(TextureFormat::RGBA8, 0, 0), nullptr);

    struct IndexCase
    {
        IndexType type;
        uint64_t size;
    };
    // The size is the count times the bytes per index: 6 x 1 = 6, 6 x 2 = 12, 6 x 4 = 24. An
    // unknown type counts as 0 bytes per index, yet a buffer is still returned and keeps its count
    // of 6.
    for (const IndexCase& c : {IndexCase{IndexType::UInt8, 6}, IndexCase{IndexType::UInt16, 12},
                               IndexCase{IndexType::UInt32, 24}, IndexCase{static_cast<IndexType>(5), 0}})
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto indices = backend_->CreateIndexBuffer(c.type, 6, nullptr);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(indices->GetSize(), c.size);
        EXPECT_EQ(indices->GetCount(), 6u);
    }
    // Stride first, then count: 16 x 4 = 64 bytes. The null data pointer asks for a buffer without
    // initial contents.
    auto vertices = backend_->CreateVertexBuffer(16, 4, nullptr);
    EXPECT_EQ(vertices->GetSize(), 64u);
    EXPECT_EQ(vertices->GetStride(), 16u);
    EXPECT_EQ(backend_->CreateConstantBuffer(48, nullptr)->GetSize(), 48u);
    EXPECT_TRUE(log.Texts(4).empty());
}

// Every concrete class must report its own name and, as parent, the record of the interface it
// implements. Parents are compared by address, so an equal name in a different record would not
// pass.
TEST_F(OGLFactoryTest, TypeRecordsNameTheClassesUnderTheirInterfaces)
{
    // Sixteen zero bytes, enough for the largest buffer below that is given data, the constant
    // buffer of 16.
    const float data[4] = {};
    struct Case
    {
        // The table shares ownership, so the objects live until the loop has looked at them.
        std::shared_ptr<Core::Object> object;
        const char* name;
        const Core::TypeRecord* parent;
    };
    const Case cases[] = {
        {backend_->CreateTexture(TextureFormat::RGBA8, 1, 1), "OGLTexture", Texture::StaticType()},
        {backend_->CreateRenderTarget(TextureFormat::RGBA8, 1, 1), "OGLRenderTarget",
         RenderTarget::StaticType()},
        {backend_->CreateDepthStencil(TextureFormat::D24S8, 1, 1), "OGLDepthStencil",
         DepthStencil::StaticType()},
        {backend_->CreateVertexBuffer(4, 1, data), "OGLVertexBuffer", VertexBuffer::StaticType()},
        {backend_->CreateIndexBuffer(IndexType::UInt32, 1, data), "OGLIndexBuffer",
         IndexBuffer::StaticType()},
        {backend_->CreateConstantBuffer(16, data), "OGLConstantBuffer", ConstantBuffer::StaticType()},
        {backend_->CreateBlendState(nullptr), "OGLBlendState", BlendState::StaticType()},
        {backend_->CreateRasterizerState({}), "OGLRasterizerState", RasterizerState::StaticType()},
        {backend_->CreateDepthStencilState({}), "OGLDepthStencilState", DepthStencilState::StaticType()},
        {backend_->CreateSamplerState({}), "OGLSamplerState", SamplerState::StaticType()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.object, nullptr);
        EXPECT_STREQ(c.object->GetType()->GetName(), c.name);
        EXPECT_EQ(c.object->GetType()->GetParent(), c.parent);
        EXPECT_EQ(c.object->GetName(), "");
    }
    // The render and compute contexts have no type record at all, unlike the resources above.
    EXPECT_EQ(Render()->GetType(), nullptr);
    EXPECT_EQ(Compute()->GetType(), nullptr);
}

// Writes a small image whose six pixels all differ, loads it through the backend and reads level 0
// back, so that a wrong row order, channel order or alpha shows up as a different byte list.
TEST_F(OGLFactoryTest, FileTexturesAreStoredBottomRowFirstWithAMipChain)
{
    // 3 x 2, three channels: the top row red, green, blue; the bottom row white, grey, black.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0};
    const fs::path file = TempDir() / "image.png";
    HalvoViewer::Testing::WritePng(file, 3, 2, 3, rgb);

    // The other backend decodes without flipping; whatever the flag was, this backend flips.
    for (int flag : {0, 1})
    {
        SCOPED_TRACE(flag);
        // Set before each load to a known value. The second pass leaves it at 1 on entry, which
        // the check after the loop relies on.
        stbi_set_flip_vertically_on_load(flag);
        auto texture = backend_->CreateTextureFromFile(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetFormat(), TextureFormat::RGBA8);
        EXPECT_EQ(texture->GetWidth(), 3u);
        EXPECT_EQ(texture->GetHeight(), 2u);

        const GLuint name = Cast<OGL::OGLTexture>(texture.get())->GetTextureName();
        // 3 x 2 pixels of 4 bytes are 24 bytes: the three channels of the file have become four.
        std::vector<uint8_t> stored(3 * 2 * 4);
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows are then written without padding, whatever alignment was set before, so the read
        // fills the vector exactly.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
        // Starts at 0, which is also the width of a level that was never defined. Only a real
        // level 1 can give the 1 expected below.
        GLint level1Width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1Width);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The white, grey and black row of the file comes first, then red, green, blue. Each pixel
        // has gained an alpha of 255.
        const std::vector<uint8_t> expected = {255, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0,   255,
                                               255, 0,   0,   255, 0,   255, 0,   255, 0, 0, 255, 255};
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(level1Width, 1); // 3 x 2 -> 1 x 1
    }

    // Loading here leaves stb_image's process-wide flag off for the next decoder.
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 255); // top-left red first
    // This byte decides the matter. A flipped decode would begin with the white pixel, whose first
    // byte is 255 as well, but its second is 255 where red has 0.
    EXPECT_EQ(pixels[1], 0);
    stbi_image_free(pixels);
}

// The names mix accented Latin, Cyrillic, Japanese and Chinese, in the directory as well as the
// file, so a path pushed through a narrow code page anywhere on the way to the file would not be
// found.
TEST_F(OGLFactoryTest, FileTexturesAreFoundByNamesInAnyScript)
{
    // 2 x 1: red, then blue.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 0, 255};
    const fs::path files[] = {
        TempDir() / u8"Müller" / u8"ünïcode.png",
        TempDir() / u8"Пользователь" / u8"текстура.png",
        TempDir() / u8"モデル" / u8"纹理.png",
    };
    for (const fs::path& file : files)
    {
        SCOPED_TRACE(HalvoViewer::Platform::ToNarrow(file));
        // Writing a file does not create its directory, so this has to come first.
        fs::create_directories(file.parent_path());
        HalvoViewer::Testing::WritePng(file, 2, 1, 3, rgb);
        auto texture = backend_->CreateTextureFromFile(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), 2u);
        EXPECT_EQ(texture->GetHeight(), 1u);

        std::vector<uint8_t> stored(2 * 4);
        glBindTexture(GL_TEXTURE_2D, Cast<OGL::OGLTexture>(texture.get())->GetTextureName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // With a single row the vertical flip changes nothing, so the pixels keep the file's
        // order. The outer parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(stored, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    }
}

// Counts the sampler parameters set, and passes them on.
int g_samplerParameters = 0;
// The entry point that glad loaded, kept while the counter stands in its place. It must be set
// before the counter can be called.
PFNGLSAMPLERPARAMETERIPROC g_realSamplerParameteri = nullptr;

// Has the signature and calling convention of the GL function, since it is called through the same
// pointer. Only the single integer form passes through here.
void GLAD_API_PTR CountSamplerParameter(GLuint sampler, GLenum parameter, GLint value)
{
    ++g_samplerParameters;
    g_realSamplerParameteri(sampler, parameter, value);
}

// Checks the codes from two sides: the values GL reports for the finished sampler, and the number
// of calls made to set them. The values alone are not enough, because filter code 3 maps to the
// very values GL starts with, so only the count tells set from left alone.
TEST_F(OGLFactoryTest, SamplerCodesMapToGLParameters)
{
    struct Case
    {
        int32_t filter;
        int32_t address;
        GLint min, mag, wrap;
        int parameters; // set through GL: two for a known filter, three for a known address mode
    };
    // A known pair takes 2 + 3 = 5 calls. With filter 9 only the three wrap calls remain, with
    // address 7 only the two filter calls, and with both at -1 there are none.
    const Case cases[] = {
        {0, 0, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, 5},
        {3, 1, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_MIRRORED_REPEAT, 5},
        {4, 2, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, 5},
        {7, 3, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_BORDER, 5},
        // Unknown codes are never handed to GL, whose defaults stay.
        {9, 1, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_MIRRORED_REPEAT, 3},
        {0, 7, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, 2},
        {-1, -1, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 0},
    };
    g_realSamplerParameteri = glad_glSamplerParameteri;
    // glad calls GL through global function pointers, so replacing this one redirects the
    // backend's calls too. The real pointer is saved first, or the counter would have nothing to
    // pass calls on to.
    glad_glSamplerParameteri = &CountSamplerParameter;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.filter) + ", " + std::to_string(c.address));
        const auto address = static_cast<AddressMode>(c.address);
        // Reset just before the creation, so that the count belongs to this case alone.
        g_samplerParameters = 0;
        auto sampler =
            backend_->CreateSamplerState({static_cast<SamplerFilter>(c.filter), address, address, address});
        ASSERT_NE(sampler, nullptr);
        EXPECT_EQ(g_samplerParameters, c.parameters);
        const GLuint name = Cast<OGL::OGLSamplerState>(sampler.get())->GetSamplerName();
        GLint min = 0, mag = 0, s = 0, t = 0, r = 0;
        glGetSamplerParameteriv(name, GL_TEXTURE_MIN_FILTER, &min);
        glGetSamplerParameteriv(name, GL_TEXTURE_MAG_FILTER, &mag);
        glGetSamplerParameteriv(name, GL_TEXTURE_WRAP_S, &s);
        glGetSamplerParameteriv(name, GL_TEXTURE_WRAP_T, &t);
        glGetSamplerParameteriv(name, GL_TEXTURE_WRAP_R, &r);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(mag, c.mag);
        EXPECT_EQ(s, c.wrap);
        EXPECT_EQ(t, c.wrap);
        EXPECT_EQ(r, c.wrap);
    }
    glad_glSamplerParameteri = g_realSamplerParameteri;
}

// Follows one broken vertex entry from the compile log to the manager's error, then shows that the
// other stages and the program cache still work with the same manager.
TEST_F(OGLFactoryTest, ShadersCompileThroughTheManagerAndReportTheirLogs)
{
    LogCapture log;
    auto program =
        shaders_->Load(&context_, {"Shaders/TestBroken", "VSMain", {}}, {"Shaders/TestBroken", "PSMain", {}});
    EXPECT_EQ(program, nullptr);
    // Compile details are logged at level 2, apart from the error at level 4.
    const auto info = log.Texts(2);
    ASSERT_FALSE(info.empty());
    // Searching backwards from position 0 can only match at the start, so this tests a prefix.
    // What follows the first line is the driver's own text and differs between machines.
    EXPECT_EQ(info.back().rfind("OGLVertexShader::CompileShader(): Vertex Shader Compile Info\n", 0), 0u)
        << info.back();
    // The failed vertex stage gives a single error; the pixel stage of the same request adds none.
    EXPECT_EQ(log.Texts(4),
              std::vector<std::string>{"Failed: ShaderManager::Load() Failed to load vertex shader"});

    // The pixel entry of the same file compiles; joined with an empty vertex handle it is no program.
    auto pixel = shaders_->LoadPixelShader(&context_, {"Shaders/TestBroken", "PSMain", {}});
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(backend_->CreateShaderProgram(nullptr, pixel), nullptr);

    auto compute = shaders_->LoadComputeShader(&context_, {"Shaders/TestCompute", "ScaleMain", {}});
    ASSERT_NE(compute, nullptr);
    EXPECT_NE(Cast<OGL::OGLComputeShader>(compute.get())->GetProgram(), 0u);
    auto program2 = ColorProgram();
    ASSERT_NE(program2, nullptr);
    // Asking again gives the very same program object, not an equal new one.
    EXPECT_EQ(program2, ColorProgram());
}

} // namespace
