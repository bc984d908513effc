// The HLSL sources in Resources/Shaders through the platform's run-time compiler, the way the
// Direct3D 11 backend compiles them (no flags, the description's macros, no include handler), and
// their constant buffers read back through the compiler's reflection, which follows HLSL packing.
// Under Wine the compiler takes no compute shaders and no `discard`; those entries report
// themselves skipped there.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "engine/core/BinaryFile.h"
#include "engine/core/ResourceManager.h"

#include <d3d11shader.h>
#include <d3dcompiler.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>
#include <windows.h>
#include <wrl/client.h>

namespace
{

using HalvoViewer::Engine::Core::ResourceManager;
using Microsoft::WRL::ComPtr;

struct Member
{
    const char* name;
    UINT offset;
};

struct Buffer
{
    const char* name;
    UINT slot;
    UINT bytes; // the image the program uploads
    std::vector<Member> members;
};

struct EntryCase
{
    const char* file;
    const char* entry;
    const char* target;
    std::vector<std::pair<std::string, std::string>> macros;
    std::vector<Buffer> buffers;
};

const Buffer kClip2{"ClipConstants", 2, 32, {{"clipFlag", 0}, {"clipMode", 16}}};
const Buffer kClip3{"ClipConstants", 3, 32, {{"clipFlag", 0}, {"clipMode", 16}}};
const Buffer kLights{"Lights",
                     2,
                     640,
                     {{"lights", 0},
                      {"lights.type", 0},
                      {"lights.toLight", 16},
                      {"lights.position", 32},
                      {"lights.color", 48},
                      {"lights.cosOuter", 64},
                      {"lights.cosInner", 68}}};
const Buffer kLambert{
    "MaterialConstants", 1, 32, {{"materialDiffuse", 0}, {"materialOpacity", 12}, {"materialAmbient", 16}}};
const Buffer kPhong{"MaterialConstants",
                    1,
                    48,
                    {{"materialDiffuse", 0},
                     {"materialOpacity", 12},
                     {"materialAmbient", 16},
                     {"materialSpecular", 32},
                     {"materialShininess", 44}}};
const std::pair<std::string, std::string> kDiffuseTexture{"USE_DIFFUSE_TEX", ""};

const EntryCase kEntries[] = {
    {"Shaders/Copy.hlsl", "VSMain", "vs_5_0", {}, {}},
    {"Shaders/Copy.hlsl", "PSMain", "ps_5_0", {}, {{"CopyPixelConstants", 0, 16, {{"color", 0}}}}},
    {"Shaders/HomographyCopy.hlsl", "VSMain", "vs_5_0", {}, {}},
    {"Shaders/HomographyCopy.hlsl",
     "PSMain",
     "ps_5_0",
     {},
     {{"HomographyConstants", 1, 48, {{"homography", 0}}}}},
    {"Shaders/Simple.hlsl",
     "VSMain",
     "vs_5_0",
     {},
     {{"SimpleVertexConstants",
       0,
       192,
       {{"modelView", 0}, {"modelViewProjection", 64}, {"clipModel", 128}}}}},
    {"Shaders/Simple.hlsl",
     "PSMain",
     "ps_5_0",
     {},
     {{"SimplePixelConstants", 1, 16, {{"color", 0}}}, kClip2}},
    {"Shaders/Default.hlsl",
     "VSMain",
     "vs_5_0",
     {},
     {{"DefaultVertexConstants",
       0,
       240,
       {{"modelView", 0}, {"modelViewProjection", 64}, {"normalMatrix", 128}, {"clipModel", 176}}}}},
    {"Shaders/Default.hlsl", "PSLambertMain", "ps_5_0", {}, {kLambert, kLights, kClip3}},
    {"Shaders/Default.hlsl", "PSLambertMain", "ps_5_0", {kDiffuseTexture}, {kLambert, kLights, kClip3}},
    {"Shaders/Default.hlsl", "PSPhongMain", "ps_5_0", {}, {kPhong, kLights, kClip3}},
    {"Shaders/Default.hlsl", "PSPhongMain", "ps_5_0", {kDiffuseTexture}, {kPhong, kLights, kClip3}},
    {"Shaders/SkinningCS.hlsl",
     "SkinningMain",
     "cs_5_0",
     {},
     {{"SkinningConstants", 0, 4112, {{"firstVertex", 0}, {"vertexCount", 4}, {"bones", 16}}}}},
    {"Shaders/BlendShapeCS.hlsl",
     "BlendShapeMain",
     "cs_5_0",
     {},
     {{"BlendShapeConstants", 0, 32, {{"firstVertex", 0}, {"vertexCount", 4}, {"weight", 16}}}}},
};

void PrintTo(const EntryCase& c, std::ostream* out)
{
    *out << c.file << " " << c.entry << (c.macros.empty() ? "" : " USE_DIFFUSE_TEX");
}

bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class HlslCompileTest : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(HlslCompileTest, CompilesWithItsBuffersWhereThePassesWriteThem)
{
    const EntryCase& c = GetParam();
    ResourceManager resources;
    resources.Initialize(); // "Resources" beside the test, where the build copies them
    const auto file = resources.LoadFile(c.file);
    ASSERT_NE(file, nullptr) << c.file;
    const std::string source(reinterpret_cast<const char*>(file->GetData()), file->GetSize());

    if (UnderWine() && std::string(c.target) == "cs_5_0")
        GTEST_SKIP() << "Wine's shader compiler takes no compute shaders";
    // Wine's compiler rejects `discard`, with which the clip test hides pixels: there the layout
    // is read from a copy of the file whose discards are early returns, and the entry then
    // reports itself skipped.
    std::string compiled = source;
    bool withoutDiscard = false;
    if (UnderWine())
    {
        for (auto at = compiled.find("discard;"); at != std::string::npos; at = compiled.find("discard;"))
        {
            compiled.replace(at, 8, "return (float4)0;");
            withoutDiscard = true;
        }
    }

    std::vector<D3D_SHADER_MACRO> macros;
    for (const auto& [name, value] : c.macros)
        macros.push_back({name.c_str(), value.c_str()});
    macros.push_back({nullptr, nullptr});
    ComPtr<ID3DBlob> code, messages;
    const HRESULT result = D3DCompile(compiled.data(), compiled.size(), nullptr, macros.data(), nullptr,
                                      c.entry, c.target, 0, 0, &code, &messages);
    const std::string text = messages ? std::string(static_cast<const char*>(messages->GetBufferPointer()),
                                                    messages->GetBufferSize())
                                      : std::string();
    ASSERT_TRUE(SUCCEEDED(result)) << text;

    ComPtr<ID3D11ShaderReflection> reflection;
    ASSERT_TRUE(
        SUCCEEDED(D3DReflect(code->GetBufferPointer(), code->GetBufferSize(), IID_ID3D11ShaderReflection,
                             reinterpret_cast<void**>(reflection.GetAddressOf()))));
    for (const Buffer& buffer : c.buffers)
    {
        SCOPED_TRACE(buffer.name);
        D3D11_SHADER_INPUT_BIND_DESC bind{};
        ASSERT_TRUE(SUCCEEDED(reflection->GetResourceBindingDescByName(buffer.name, &bind)));
        EXPECT_EQ(bind.BindPoint, buffer.slot);
        ID3D11ShaderReflectionConstantBuffer* cb = reflection->GetConstantBufferByName(buffer.name);
        D3D11_SHADER_BUFFER_DESC desc{};
        ASSERT_TRUE(SUCCEEDED(cb->GetDesc(&desc)));
        EXPECT_GE(desc.Size, buffer.bytes);
        for (const Member& member : buffer.members)
        {
            // "array.field" names a field of the structure of an array's elements.
            const std::string name = member.name;
            const auto dot = name.find('.');
            ID3D11ShaderReflectionVariable* v = cb->GetVariableByName(name.substr(0, dot).c_str());
            if (dot == std::string::npos)
            {
                D3D11_SHADER_VARIABLE_DESC variable{};
                ASSERT_TRUE(SUCCEEDED(v->GetDesc(&variable))) << name;
                EXPECT_EQ(variable.StartOffset, member.offset) << name;
            }
            else if (!UnderWine()) // Wine's reflection gives every structure field the offset 0
            {
                D3D11_SHADER_TYPE_DESC field{};
                ASSERT_TRUE(SUCCEEDED(
                    v->GetType()->GetMemberTypeByName(name.substr(dot + 1).c_str())->GetDesc(&field)))
                    << name;
                EXPECT_EQ(field.Offset, member.offset) << name;
            }
        }
        // Nothing that the entry reads lies past the bytes the program uploads.
        for (UINT i = 0; i < desc.Variables; ++i)
        {
            D3D11_SHADER_VARIABLE_DESC variable{};
            ASSERT_TRUE(SUCCEEDED(cb->GetVariableByIndex(i)->GetDesc(&variable)));
            if ((variable.uFlags & D3D_SVF_USED) != 0)
            {
                EXPECT_LE(variable.StartOffset + variable.Size, buffer.bytes) << variable.Name;
            }
        }
    }
    if (withoutDiscard)
        GTEST_SKIP() << c.file
                     << " uses discard, which Wine's shader compiler rejects; its layout was checked";
}

std::string CaseName(const ::testing::TestParamInfo<EntryCase>& info)
{
    std::string name = std::string(info.param.file).substr(8); // after "Shaders/"
    name = name.substr(0, name.find('.')) + "_" + info.param.entry;
    if (!info.param.macros.empty())
        name += "_Textured";
    return name;
}

INSTANTIATE_TEST_SUITE_P(Entries, HlslCompileTest, ::testing::ValuesIn(kEntries), CaseName);

} // namespace
