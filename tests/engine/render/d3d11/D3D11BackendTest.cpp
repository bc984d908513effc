// The Direct3D 11 half of `BackendTest`: a device of the test's own under the backend, read-back
// through staging copies, and the sources compiled the way Wine's shader compiler takes them.
#include "engine/render/d3d11/D3D11Shaders.h"
#include "tests/engine/render/BackendTest.h"
#include "tests/engine/render/d3d11/D3D11TestSupport.h"

#include <d3dcompiler.h>
#include <string_view>

namespace HalvoViewer::Testing
{

using namespace Engine;
using namespace Engine::Render::D3D11;

namespace
{

// Test-only: a source that the compiler refuses is compiled once more with early returns in place
// of `discard` (see `WithEarlyReturns`), except for tests of the clip test itself.
bool rewriteDiscard = true;

// What the compiler said when it last refused a source, and for which entry and target.
std::string lastRefusal;

std::string Text(ID3DBlob* blob)
{
    if (blob == nullptr)
        return {};
    std::string text(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.pop_back();
    return text;
}

HRESULT WINAPI CompileForTheTests(LPCVOID source, SIZE_T size, LPCSTR name, const D3D_SHADER_MACRO* defines,
                                  ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags1, UINT flags2,
                                  ID3DBlob** code, ID3DBlob** messages)
{
    HRESULT result = D3DCompile(source, size, name, defines, include, entry, target, flags1, flags2, code, messages);
    const std::string_view text(static_cast<const char*>(source), size);
    const std::string rewritten = WithEarlyReturns(text);
    if (FAILED(result) && rewriteDiscard && rewritten != text)
    {
        for (ID3DBlob** blob : {code, messages})
        {
            if (*blob != nullptr)
                (*blob)->Release();
            *blob = nullptr;
        }
        result = D3DCompile(rewritten.data(), rewritten.size(), name, defines, include, entry, target, flags1,
                            flags2, code, messages);
    }
    if (FAILED(result))
        lastRefusal = std::string("(") + entry + ", " + target + "): " + Text(*messages);
    return result;
}

// The test's device, with the compiler entry above in place while it lives.
struct Direct3DHalf
{
    Direct3DHalf() : previous(SetCompileFunction(&CompileForTheTests)) {}
    ~Direct3DHalf()
    {
        SetCompileFunction(previous);
        rewriteDiscard = true;
    }
    Direct3DHalf(const Direct3DHalf&) = delete;
    Direct3DHalf& operator=(const Direct3DHalf&) = delete;

    TestDevice device;
    CompileFunction previous;
};

TestDevice& Device(const std::shared_ptr<void>& native)
{
    return static_cast<Direct3DHalf*>(native.get())->device;
}

} // namespace

BackendTest::BackendTest() : native_(std::make_shared<Direct3DHalf>()) {}

void BackendTest::SetUp()
{
    TestDevice& device = Device(native_);
    ASSERT_TRUE(device.Create());
    context_.SetGraphicsAPI(0);
    backend_ = std::make_shared<D3D11RenderSubsystem>(device.device.Get(), device.immediate.Get());
    StartBackend(HALVO_TEST_DATA_DIR);
}

std::vector<Rgba> BackendTest::ReadTopDown(Render::RenderTarget* target)
{
    auto* texture = Core::Cast<D3D11Texture>(target != nullptr ? target->GetTexture() : nullptr);
    if (texture == nullptr)
        return {};
    const std::vector<uint8_t> bytes = Device(native_).ReadTexture(texture->GetNativeTexture());
    std::vector<Rgba> pixels;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    return pixels;
}

std::vector<uint8_t> BackendTest::ReadBytes(Render::VertexBuffer* buffer)
{
    auto* d3dBuffer = Core::Cast<D3D11VertexBuffer>(buffer);
    if (d3dBuffer == nullptr)
        return {};
    return Device(native_).ReadBuffer(d3dBuffer->GetNativeBuffer());
}

std::string BackendTest::EmptyTextureSlotLimit() const
{
    // The slot is emptied (the context tests read the binding back), but Wine's Direct3D 11 then
    // samples the texture that the draw before bound there.
    return UnderWine() ? "under Wine's Direct3D 11 a draw samples the previous draw's texture where "
                         "the slot is empty"
                       : "";
}

void BackendTest::CompileAsWritten(bool asWritten)
{
    rewriteDiscard = !asWritten;
    lastRefusal.clear();
}

std::string BackendTest::CompilerLimit(const NeededShader& shader, bool asWritten)
{
    // Direct3D's own compiler takes every source of the program. Wine's refuses the kernels (raw
    // buffers, the dispatch thread index) and, as written, the files that clip; with `discard`
    // rewritten it must take the drawing stages.
    const bool compute = shader.pixelEntry == nullptr;
    const std::string said = std::move(lastRefusal);
    lastRefusal.clear();
    if (!UnderWine() || !(compute || asWritten) || said.empty())
        return {};
    return "Wine's HLSL compiler refuses " + std::string(shader.file) + ".hlsl " + said;
}

} // namespace HalvoViewer::Testing
