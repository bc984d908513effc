// The HLSL sources in Resources/Shaders through the platform's run-time compiler, the way the
// Direct3D 11 backend compiles them (no flags, the description's macros, no include handler), and
// their constant buffers read back through the compiler's reflection, which follows HLSL packing.
// Under Wine the compiler refuses `discard` and the kernels' raw buffers and thread index: a
// drawing stage is then checked on a copy whose discards are early returns, and a kernel reports
// itself skipped with the compiler's own words.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "engine/core/BinaryFile.h"
#include "engine/core/ResourceManager.h"
#include "tests/engine/render/d3d11/WineCompiler.h"
#include "tests/resources/ShaderLayouts.h"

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
using namespace HalvoViewer::Testing::ShaderLayouts;
using HalvoViewer::Testing::UnderWine;
using HalvoViewer::Testing::WithEarlyReturns;

std::string File(const EntryCase& c)
{
    return std::string(c.stem) + ".hlsl";
}

const char* Target(const EntryCase& c)
{
    const std::string stage = c.stage;
    return stage == "vert" ? "vs_5_0" : stage == "frag" ? "ps_5_0" : "cs_5_0";
}

class HlslCompileTest : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(HlslCompileTest, CompilesWithItsBuffersWhereThePassesWriteThem)
{
    const EntryCase& c = GetParam();
    ResourceManager resources;
    resources.Initialize(); // "Resources" beside the test, where the build copies them
    const auto file = resources.LoadFile(File(c));
    ASSERT_NE(file, nullptr) << File(c);
    const std::string source(reinterpret_cast<const char*>(file->GetData()), file->GetSize());

    std::vector<D3D_SHADER_MACRO> macros;
    for (const auto& [name, value] : c.macros)
        macros.push_back({name.c_str(), value.c_str()});
    macros.push_back({nullptr, nullptr});
    ComPtr<ID3DBlob> code, messages;
    const auto compile = [&](const std::string& text)
    {
        code.Reset();
        messages.Reset();
        return D3DCompile(text.data(), text.size(), nullptr, macros.data(), nullptr, c.entry, Target(c), 0, 0,
                          &code, &messages);
    };
    const auto said = [&]
    {
        return messages ? std::string(static_cast<const char*>(messages->GetBufferPointer()),
                                      messages->GetBufferSize())
                        : std::string();
    };
    HRESULT result = compile(source);
    if (FAILED(result) && UnderWine())
    {
        // The layout of a drawing stage is then read from a copy with early returns in place of
        // `discard` (test-only).
        const std::string compiled = WithEarlyReturns(source);
        const std::string refusal = said();
        if (compiled != source && std::string(c.stage) != "comp")
            result = compile(compiled);
        if (FAILED(result))
            GTEST_SKIP() << "Wine's HLSL compiler refuses " << File(c) << " " << c.entry << ": " << refusal;
    }
    ASSERT_TRUE(SUCCEEDED(result)) << said();

    ComPtr<ID3D11ShaderReflection> reflection;
    ASSERT_TRUE(
        SUCCEEDED(D3DReflect(code->GetBufferPointer(), code->GetBufferSize(), IID_ID3D11ShaderReflection,
                             reinterpret_cast<void**>(reflection.GetAddressOf()))));
    for (const Block& buffer : c.blocks)
    {
        if (buffer.bytes == 0)
            continue; // compute buffers are bound by slot only; their names follow the variables
        SCOPED_TRACE(buffer.name);
        D3D11_SHADER_INPUT_BIND_DESC bind{};
        ASSERT_TRUE(SUCCEEDED(reflection->GetResourceBindingDescByName(buffer.name, &bind)));
        EXPECT_EQ(int(bind.BindPoint), buffer.slot);
        ID3D11ShaderReflectionConstantBuffer* cb = reflection->GetConstantBufferByName(buffer.name);
        D3D11_SHADER_BUFFER_DESC desc{};
        ASSERT_TRUE(SUCCEEDED(cb->GetDesc(&desc)));
        EXPECT_GE(int(desc.Size), buffer.bytes);
        for (const Member& member : buffer.members)
        {
            D3D11_SHADER_VARIABLE_DESC variable{};
            ASSERT_TRUE(SUCCEEDED(cb->GetVariableByName(member.name)->GetDesc(&variable))) << member.name;
            EXPECT_EQ(int(variable.StartOffset), member.offset) << member.name;
        }
        if (buffer.array != nullptr)
        {
            ID3D11ShaderReflectionVariable* array = cb->GetVariableByName(buffer.array);
            D3D11_SHADER_VARIABLE_DESC variable{};
            ASSERT_TRUE(SUCCEEDED(array->GetDesc(&variable))) << buffer.array;
            EXPECT_EQ(variable.StartOffset, 0u);
            D3D11_SHADER_TYPE_DESC type{};
            ASSERT_TRUE(SUCCEEDED(array->GetType()->GetDesc(&type)));
            EXPECT_EQ(int(type.Elements), buffer.count);
            for (const Member& field : buffer.fields)
            {
                // Wine's reflection gives every structure field the offset 0.
                if (UnderWine())
                    break;
                D3D11_SHADER_TYPE_DESC fieldType{};
                ASSERT_TRUE(SUCCEEDED(array->GetType()->GetMemberTypeByName(field.name)->GetDesc(&fieldType)))
                    << field.name;
                EXPECT_EQ(int(fieldType.Offset), field.offset) << field.name;
            }
        }
        // Nothing that the entry reads lies past the bytes the program uploads.
        for (UINT i = 0; i < desc.Variables; ++i)
        {
            D3D11_SHADER_VARIABLE_DESC variable{};
            ASSERT_TRUE(SUCCEEDED(cb->GetVariableByIndex(i)->GetDesc(&variable)));
            if ((variable.uFlags & D3D_SVF_USED) != 0)
            {
                EXPECT_LE(int(variable.StartOffset + variable.Size), buffer.bytes) << variable.Name;
            }
        }
    }
    for (const Member& texture : c.textures)
    {
        D3D11_SHADER_INPUT_BIND_DESC bind{};
        ASSERT_TRUE(SUCCEEDED(reflection->GetResourceBindingDescByName(texture.name, &bind))) << texture.name;
        EXPECT_EQ(int(bind.BindPoint), texture.offset) << texture.name;
    }
}

std::string CaseName(const ::testing::TestParamInfo<EntryCase>& info)
{
    std::string name = std::string(info.param.stem).substr(8) + "_" + info.param.entry; // after "Shaders/"
    if (!info.param.macros.empty())
        name += "_Textured";
    return name;
}

INSTANTIATE_TEST_SUITE_P(Entries, HlslCompileTest, ::testing::ValuesIn(Entries()), CaseName);

} // namespace
