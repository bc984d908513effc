/*
 * Checks the parts of the OpenGL backend that these tests run without opening a window: the text
 * handed to the shader compiler, the table built from vertex elements, and the refusal to
 * initialize without a context. Each test builds its own subject on the spot and shares nothing
 * with the others. The GL header is needed here only for type constants.
 */
#include "engine/render/ogl/OGLRenderSubsystem.h"
#include "engine/render/ogl/OGLShaders.h"

#include <cstring>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Render::OGL;

// The version line has to lead, as GLSL allows nothing but comments and white space before it. The
// entry name follows as a bare define, then the macros in list order: a value is put in
// parentheses, as in (1), and an empty value leaves just the name.
TEST(OGLShaderTextTest, PreambleThenExactlyTheSourceBytes)
{
    struct Case
    {
        const char* name;
        ShaderDesc desc;
        std::string expected;
    };
    const std::string source = "void main() {}\n";
    const Case cases[] = {
        {"no macros", {"f", "VSMain", {}}, "#version 430\n#define VSMain\n" + source},
        {"empty and valued macros in list order",
         {"f", "PSLambertMain", {{"USE_DIFFUSE_TEX", "1"}, {"B", ""}}},
         "#version 430\n#define PSLambertMain\n#define USE_DIFFUSE_TEX (1)\n#define B\n" + source},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssembleShaderText(source.data(), source.size(), c.desc), c.expected);
    }
}

TEST(OGLShaderTextTest, EmptySourceIsNotReadPastItsEnd)
{
    // Bytes of a file carry no terminator: an empty one adds nothing (the sanitizer build
    // reports any read of the unterminated byte behind the size).
    auto bytes = std::make_unique<char[]>(1);
    bytes[0] = 'x';
    EXPECT_EQ(AssembleShaderText(bytes.get(), 0, {"f", "VSMain", {}}), "#version 430\n#define VSMain\n");
    // Only `size` bytes are taken even when more follow.
    EXPECT_EQ(AssembleShaderText("abcdef", 3, {"f", "E", {}}), "#version 430\n#define E\nabc");
}

// Each offset is the sum of the sizes before it: 0, then 12, 24 and 32 after two Float3 and a
// Float2. The final UByte4 brings the stride to 36. The sum runs on across input slots, so the
// element in slot 1 sits at 32 and has the same stride.
TEST(OGLVertexInputLayoutTest, AttributesArePackedInArrayOrder)
{
    const VertexInputElement elements[] = {
        {"POSITION", 0, VertexFormat::Float3, 0, 0},
        {"NORMAL", 1, VertexFormat::Float3, 0, 99}, // the element's own offset is not used
        {"TEXCOORD", 2, VertexFormat::Float2, 0, 0},
        {"COLOR", 5, VertexFormat::UByte4, 1, 0},
    };
    // A program that was never linked is enough, because the layout takes locations from the
    // elements.
    OGLShaderProgram program;
    OGLRenderSubsystem backend;
    auto layout = backend.CreateVertexInputLayout(&program, 4, elements);
    auto* ogl = HalvoViewer::Engine::Core::Cast<OGLVertexInputLayout>(layout.get());
    ASSERT_NE(ogl, nullptr);
    ASSERT_EQ(ogl->GetAttributeCount(), 4u);

    struct Expected
    {
        int32_t location;
        uint32_t slot;
        int32_t components;
        uint32_t type;
        int32_t offset;
    };
    const Expected expected[] = {{0, 0, 3, GL_FLOAT, 0},
                                 {1, 0, 3, GL_FLOAT, 12},
                                 {2, 0, 2, GL_FLOAT, 24},
                                 {5, 1, 4, GL_UNSIGNED_BYTE, 32}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const OGLVertexAttribute& a = ogl->GetAttributes()[i];
        EXPECT_EQ(a.location, expected[i].location);
        EXPECT_EQ(a.inputSlot, expected[i].slot);
        EXPECT_EQ(a.componentCount, expected[i].components);
        EXPECT_EQ(a.componentType, expected[i].type);
        EXPECT_FALSE(a.normalized);
        EXPECT_EQ(a.stride, 36);
        EXPECT_EQ(a.byteOffset, expected[i].offset);
    }
    // The array is longer than the count. Entries past the end keep markers that no used entry
    // has.
    EXPECT_EQ(ogl->GetAttributes()[4].location, -1);
    EXPECT_EQ(ogl->GetAttributes()[4].inputSlot, 0xFFFFFFFFu);
}

// Of twenty elements the first sixteen are kept and the rest are dropped without failing the call.
// The stride counts only those kept: 16 x 4 = 64, not 80.
TEST(OGLVertexInputLayoutTest, KeepsSixteenAndNeedsAnOpenGLProgram)
{
    std::vector<VertexInputElement> elements(20,
                                             VertexInputElement{"TEXCOORD", 0, VertexFormat::Float1, 0, 0});
    // Distinct locations make it visible which elements were kept.
    for (int i = 0; i < 20; ++i)
        elements[i].location = i;
    OGLShaderProgram program;
    OGLRenderSubsystem backend;
    auto layout = backend.CreateVertexInputLayout(&program, 20, elements.data());
    auto* ogl = HalvoViewer::Engine::Core::Cast<OGLVertexInputLayout>(layout.get());
    ASSERT_NE(ogl, nullptr);
    EXPECT_EQ(ogl->GetAttributeCount(), 16u);
    EXPECT_EQ(ogl->GetAttributes()[15].location, 15);
    EXPECT_EQ(ogl->GetAttributes()[15].stride, 64);

    EXPECT_EQ(backend.CreateVertexInputLayout(nullptr, 20, elements.data()), nullptr);
    // A valid program of another backend: its type record is that of the interface, so the cast to
    // the OpenGL class fails and no layout is made.
    class OtherProgram : public ShaderProgram
    {
    public:
        const HalvoViewer::Engine::Core::TypeRecord* GetType() const override
        {
            return ShaderProgram::StaticType();
        }
    } other;
    EXPECT_EQ(backend.CreateVertexInputLayout(&other, 20, elements.data()), nullptr);
}

TEST(OGLRenderSubsystemTest, InitializeWithoutContextMakesNothing)
{
    OGLRenderSubsystem backend;
    EXPECT_FALSE(backend.Initialize(nullptr));
    EXPECT_EQ(backend.GetRenderContext(), nullptr);
    EXPECT_EQ(backend.GetComputeContext(), nullptr);
    // The type queries work on a backend that failed to initialize.
    EXPECT_TRUE(backend.IsA(RenderSubsystem::StaticType()));
    EXPECT_STREQ(backend.GetType()->GetName(), "OGLRenderSubsystem");
}

} // namespace
