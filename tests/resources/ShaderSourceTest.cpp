// The shader sources in Resources/Shaders: every entry and macro set compiles the way its backend
// compiles it (GLSL as the OpenGL backend assembles the text, HLSL for its stage), and the
// reflection of each compile puts the constant buffers, textures and compute buffers at the
// bindings and byte offsets that the passes, post renders and GPU meshes write. A second check
// keeps the graphics HLSL inside what every run-time compiler we meet takes.
#include "engine/core/BinaryFile.h"
#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/ogl/OGLShaders.h"
#include "tests/resources/ShaderLayouts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Testing::ShaderLayouts;

constexpr int kOpenGL = 1;

// ---------------------------------------------------------------------------------------------
// glslang's reflection output: lines "name: offset 16, type 8b51, size 1, index 2, binding -1,
// stages 16, ..." under the headings "Uniform reflection:" and "Uniform block reflection:"
// (storage blocks are listed with the uniform blocks).

struct Reflected
{
    int offset = -1;
    int size = -1;
    int index = -1;
    int binding = -1;
    int stages = 0;
};

struct Reflection
{
    std::map<std::string, Reflected> uniforms;
    std::map<std::string, Reflected> blocks; // keyed by the lower-case name
    int localSizeX = 0;
};

int Field(const std::string& line, const std::string& key)
{
    const auto at = line.find(" " + key + " ");
    if (at == std::string::npos)
        return -1;
    return std::stoi(line.substr(at + key.size() + 2), nullptr, key == "type" ? 16 : 10);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

Reflection ParseReflection(const std::string& output)
{
    Reflection result;
    std::istringstream lines(output);
    std::string line;
    std::map<std::string, Reflected>* section = nullptr;
    while (std::getline(lines, line))
    {
        if (line == "Uniform reflection:")
            section = &result.uniforms;
        else if (line == "Uniform block reflection:")
            section = &result.blocks;
        else if (line.ends_with("reflection:"))
            section = nullptr;
        else if (line.starts_with("Local size X: "))
            result.localSizeX = std::stoi(line.substr(14));
        else if (section != nullptr && line.find(": offset ") != std::string::npos)
        {
            std::string name = line.substr(0, line.find(": offset "));
            if (section == &result.blocks)
                name = Lower(name);
            const Reflected item{Field(line, "offset"), Field(line, "size"), Field(line, "index"),
                                 Field(line, "binding"), Field(line, "stages")};
            section->emplace(name, item); // the first listing of a name is the one with its index
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

struct CommandResult
{
    int status = -1;
    std::string output;
};

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, count);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Describe(const EntryCase& c, const char* language)
{
    std::string text = std::string(language) + " " + c.stem + " " + c.entry;
    for (const auto& [name, value] : c.macros)
        text += " " + name + "=" + value;
    return text;
}

class ShaderSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sources come through the same lookup as in the program: "Resources" beside the
        // executable, where the build copies the repository's resources folder.
        resources_ = std::make_shared<Core::ResourceManager>();
        resources_->Initialize();
        context_.AddSubsystem(resources_);
        context_.AddSubsystem(shaders_);
        tempDir_ =
            fs::temp_directory_path() / ("halvo-shader-sources-" + std::to_string(std::random_device{}()));
        fs::create_directories(tempDir_);
    }

    void TearDown() override { fs::remove_all(tempDir_); }

    // The file's bytes as the shader manager hands them to a backend of the given API.
    std::shared_ptr<Core::BinaryFile> Source(const char* stem, int api)
    {
        context_.SetGraphicsAPI(api);
        return shaders_->LoadShaderFile(&context_, {stem, "", {}});
    }

    // GLSL: the text the OpenGL backend compiles, linked as a single stage.
    CommandResult CompileGlsl(const EntryCase& c)
    {
        const auto file = Source(c.stem, kOpenGL);
        if (file == nullptr)
            return {-1, "no source file"};
        const Render::ShaderDesc desc{c.stem, c.entry, c.macros};
        const std::string text = Render::OGL::AssembleShaderText(file->GetData(), file->GetSize(), desc);
        const fs::path path = tempDir_ / (std::string(c.entry) + "." + c.stage);
        std::ofstream(path, std::ios::binary) << text;
        return RunCommand(std::string(HALVO_GLSLANG_VALIDATOR) + " -S " + c.stage +
                          " -l -q --reflect-all-block-variables " + Quote(path.string()));
    }

    // HLSL: the file as it is, at the entry, with the macros as the Direct3D 11 compile defines
    // them (an empty value stays empty).
    CommandResult CompileHlsl(const EntryCase& c)
    {
        const fs::path path = resources_->FindResource(std::string(c.stem) + ".hlsl");
        if (path.empty())
            return {-1, "no source file"};
        std::string command =
            std::string(HALVO_GLSLANG_VALIDATOR) + " -D -V -o /dev/null -S " + c.stage + " -e " + c.entry;
        for (const auto& [name, value] : c.macros)
            command += " " + Quote("-D" + name + "=" + value);
        return RunCommand(command + " -q --reflect-all-block-variables " + Quote(path.string()));
    }

    static void CheckLayout(const EntryCase& c, const CommandResult& compiled, bool glsl)
    {
        ASSERT_EQ(compiled.status, 0) << compiled.output;
        const Reflection reflection = ParseReflection(compiled.output);
        for (const Block& block : c.blocks)
        {
            SCOPED_TRACE(block.name);
            const auto found = reflection.blocks.find(Lower(block.name));
            ASSERT_NE(found, reflection.blocks.end()) << compiled.output;
            const Reflected& b = found->second;
            EXPECT_EQ(b.binding, block.slot);
            if (block.bytes == 0)
                continue;
            // GL reads a uniform block at its declared size, so it must not exceed the image.
            if (glsl)
            {
                EXPECT_EQ(b.size, block.bytes);
            }
            // An array of structures is listed element by element: its first and last element.
            std::vector<std::pair<std::string, int>> members;
            for (const Member& member : block.members)
                members.emplace_back(member.name, member.offset);
            for (int element : {0, block.count - 1})
            {
                for (const Member& field : block.fields)
                {
                    members.emplace_back(std::string(block.array) + "[" + std::to_string(element) + "]." +
                                             field.name,
                                         element * block.stride + field.offset);
                }
            }
            for (const auto& [name, offset] : members)
            {
                const auto m = reflection.uniforms.find(name);
                ASSERT_NE(m, reflection.uniforms.end()) << name << "\n" << compiled.output;
                EXPECT_EQ(m->second.index, b.index) << name;
                EXPECT_EQ(m->second.offset, offset) << name;
            }
            // Nothing that the stage reads may lie past the bytes the program uploads.
            for (const auto& [name, u] : reflection.uniforms)
            {
                if (u.index == b.index && u.stages != 0)
                {
                    EXPECT_LT(u.offset, block.bytes) << name << " is read but lies outside the buffer";
                }
            }
        }
        for (const Member& texture : c.textures)
        {
            const auto t = reflection.uniforms.find(texture.name);
            ASSERT_NE(t, reflection.uniforms.end()) << texture.name << "\n" << compiled.output;
            EXPECT_EQ(t->second.binding, texture.offset) << texture.name;
        }
        if (std::string(c.stage) == "comp")
        {
            EXPECT_EQ(reflection.localSizeX, 256);
        }
    }

    Core::Context context_;
    std::shared_ptr<Core::ResourceManager> resources_;
    std::shared_ptr<Render::ShaderManager> shaders_ = std::make_shared<Render::ShaderManager>();
    fs::path tempDir_;
};

TEST_F(ShaderSourceTest, GlslEntriesCompileAsTheOpenGLBackendAssemblesThem)
{
    for (const EntryCase& c : Entries())
    {
        SCOPED_TRACE(Describe(c, "GLSL"));
        CheckLayout(c, CompileGlsl(c), true);
    }
}

TEST_F(ShaderSourceTest, HlslEntriesCompileForTheirStage)
{
    for (const EntryCase& c : Entries())
    {
        SCOPED_TRACE(Describe(c, "HLSL"));
        CheckLayout(c, CompileHlsl(c), false);
    }
}

// A GLSL file holds every stage of its stem behind the entry's define: a define of an entry
// that the file does not have leaves no main function, and the compile fails.
TEST_F(ShaderSourceTest, GlslStagesAreSelectedByTheEntryDefine)
{
    const EntryCase wrongEntries[] = {
        {"Shaders/Copy", "frag", "PSLambertMain", {}, {}, {}},
        {"Shaders/Default", "frag", "PSMain", {}, {}, {}},
        {"Shaders/SkinningCS", "comp", "BlendShapeMain", {}, {}, {}},
    };
    for (const EntryCase& c : wrongEntries)
    {
        SCOPED_TRACE(Describe(c, "GLSL"));
        EXPECT_NE(CompileGlsl(c).status, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The graphics HLSL (the compute files are not held to this) stays within what the Direct3D 11
// compiler under Wine accepts: one construct it rejects fails every entry of the file, and a
// loop over a constant-buffer array fails its entry. Each rejected construct below is a pattern
// over the source without comments.

struct Rejected
{
    const char* what;
    const char* pattern;
};

const Rejected kRejected[] = {
    {"discard", R"(\bdiscard\b)"},
    {"clip()", R"(\bclip\s*\()"},
    {"?:", R"(\?)"},
    {"continue", R"(\bcontinue\b)"},
    {"step()", R"(\bstep\s*\()"},
    {"smoothstep()", R"(\bsmoothstep\s*\()"},
    {"sqrt()", R"(\bsqrt\s*\()"},
    {"rsqrt()", R"(\brsqrt\s*\()"},
    {"cos()", R"(\bcos\s*\()"},
    {"sign()", R"(\bsign\s*\()"},
    {"frac()", R"(\bfrac\s*\()"},
    {"reflect()", R"(\breflect\s*\()"},
    {"distance()", R"(\bdistance\s*\()"},
    {"exp()", R"(\bexp\s*\()"},
    {"exp2()", R"(\bexp2\s*\()"},
    {"log2()", R"(\blog2\s*\()"},
    {"any()", R"(\bany\s*\()"},
    {"all()", R"(\ball\s*\()"},
    {"transpose()", R"(\btranspose\s*\()"},
    {"[unroll]", R"(\bunroll\b)"},
    {"a loop (over a constant array it fails; expand a macro with literal indices)", R"(\b(for|while)\s*\()"},
};

// Where only a rejected construct does the job: the clip test hides pixels, and nothing else
// hides a pixel when no depth buffer is bound. These files then do not compile under Wine, and
// the tests that need them there report themselves skipped.
const std::pair<const char*, const char*> kAllowed[] = {
    {"Shaders/Simple.hlsl", "discard"},
    {"Shaders/Default.hlsl", "discard"},
};

const char* const kGraphicsHlsl[] = {"Shaders/Copy.hlsl", "Shaders/HomographyCopy.hlsl",
                                     "Shaders/Simple.hlsl", "Shaders/Default.hlsl"};

// The entry functions of the graphics files; any other function definition is a helper.
const char* const kEntryNames[] = {"VSMain", "PSMain", "PSLambertMain", "PSPhongMain"};

std::string WithoutComments(const std::string& text)
{
    static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
    return std::regex_replace(text, comments, " ");
}

bool AtLineStart(const std::string& code, size_t at)
{
    while (at > 0 && (code[at - 1] == ' ' || code[at - 1] == '\t'))
        --at;
    return at == 0 || code[at - 1] == '\n';
}

// Names of functions defined outside any braces, preprocessor lines left out.
std::vector<std::string> DefinedFunctions(const std::string& code)
{
    std::string topLevel;
    int depth = 0;
    bool directive = false;
    for (size_t i = 0; i < code.size(); ++i)
    {
        const char c = code[i];
        if (c == '\n')
            directive = directive && i > 0 && code[i - 1] == '\\';
        else if (c == '#' && AtLineStart(code, i))
            directive = true;
        if (directive)
            continue;
        if (c == '}')
        {
            --depth;
            topLevel += ';';
            continue;
        }
        if (depth == 0)
            topLevel += c;
        if (c == '{')
            ++depth;
    }
    static const std::regex definition(R"((\w+)\s*\([^;{}]*\)\s*(:\s*\w+\s*)?\{)");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(topLevel.begin(), topLevel.end(), definition);
         it != std::sregex_iterator(); ++it)
    {
        const std::string name = (*it)[1];
        if (name != "register" && name != "packoffset")
            names.push_back(name);
    }
    return names;
}

TEST_F(ShaderSourceTest, GraphicsHlslAvoidsWhatWinesCompilerRejects)
{
    for (const char* file : kGraphicsHlsl)
    {
        SCOPED_TRACE(file);
        const auto path = resources_->FindResource(file);
        ASSERT_FALSE(path.empty());
        std::ifstream in(path, std::ios::binary);
        const std::string code = WithoutComments(std::string(std::istreambuf_iterator<char>(in), {}));
        for (const Rejected& r : kRejected)
        {
            const bool allowed =
                std::any_of(std::begin(kAllowed), std::end(kAllowed),
                            [&](const auto& a)
                            { return std::string(a.first) == file && std::string(a.second) == r.what; });
            if (!allowed)
            {
                EXPECT_FALSE(std::regex_search(code, std::regex(r.pattern))) << r.what;
            }
        }
        for (const std::string& name : DefinedFunctions(code))
        {
            EXPECT_TRUE(std::find(std::begin(kEntryNames), std::end(kEntryNames), name) !=
                        std::end(kEntryNames))
                << "helper function " << name;
        }
    }
}

// The check above must see what it looks for: a helper function and each rejected construct
// in a sample source.
TEST(HlslSubsetCheck, FindsHelpersAndRejectedConstructs)
{
    const std::string sample = "cbuffer C : register(b0) { float4 c; };\n"
                               "#define TWICE(x) \\\n  float2 Twice(x) { return x; }\n"
                               "float Helper(float x) { return x; }\n"
                               "float4 PSMain(float4 p : SV_Position) : SV_Target { return c; } // sqrt(\n";
    EXPECT_EQ(DefinedFunctions(WithoutComments(sample)), (std::vector<std::string>{"Helper", "PSMain"}));
    EXPECT_FALSE(std::regex_search(WithoutComments(sample), std::regex(R"(\bsqrt\s*\()")));

    const std::pair<const char*, const char*> hits[] = {
        {"if (a) discard;", "discard"},
        {"x = a ? b : c;", "?:"},
        {"float s = sqrt (x);", "sqrt()"},
        {"[unroll] for (;;) {}", "[unroll]"},
        {"for (int i = 0; i < 8; ++i)", "a loop"},
        {"y = saturate(x); z = all(y);", "all()"},
    };
    for (const auto& [code, what] : hits)
    {
        SCOPED_TRACE(code);
        const auto r = std::find_if(std::begin(kRejected), std::end(kRejected),
                                    [&](const Rejected& x) { return std::string(x.what).starts_with(what); });
        ASSERT_NE(r, std::end(kRejected));
        EXPECT_TRUE(std::regex_search(std::string(code), std::regex(r->pattern)));
    }
    EXPECT_FALSE(
        std::regex_search(std::string("float small = saturate(clipMode);"), std::regex(R"(\bclip\s*\()")));
}

} // namespace
