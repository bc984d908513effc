// The backend's shaders, programs and input layouts: what the compiler says and how it is logged,
// macros as the source sees them, layouts matched against the vertex shader's inputs, the pairing
// rules, the contexts binding the native objects, and the compiler's results let go on every way
// out of a compile.
#include "engine/core/Context.h"
#include "tests/engine/render/RecordingRenderSubsystem.h"
#include "tests/engine/render/d3d11/D3D11TestSupport.h"
#include "tests/support/LogCapture.h"

#include <array>
#include <atomic>
#include <cstring>
#include <d3dcompiler.h>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Render;
using namespace HalvoViewer::Engine::Render::D3D11;
using HalvoViewer::Testing::LogCapture;
using HalvoViewer::Testing::LogLine;
using HalvoViewer::Testing::RecordingRenderSubsystem;
using HalvoViewer::Testing::UnderWine;

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;

// A full-target triangle: float2 POSITION and float2 TEXCOORD in, the position passed on.
const std::string kQuadVertex = R"(
struct Input { float2 position : POSITION; float2 uv : TEXCOORD; };
struct Output { float4 position : SV_Position; float2 uv : TEXCOORD; };
Output VSMain(Input input)
{
    Output output;
    output.position = float4(input.position, 0.0, 1.0);
    output.uv = input.uv;
    return output;
}
)";

// The same with a NORMAL input as well.
const std::string kNormalVertex = R"(
struct Input { float2 position : POSITION; float2 uv : TEXCOORD; float3 normal : NORMAL; };
float4 VSMain(Input input) : SV_Position
{
    return float4(input.position + input.normal.xy + input.uv, 0.0, 1.0);
}
)";

// Red with USE_DIFFUSE_TEX defined (even as empty), green without it.
const std::string kMacroPixel = R"(
float4 PSMain(float4 position : SV_Position) : SV_Target
{
#ifdef USE_DIFFUSE_TEX
    return float4(1.0, 0.0, 0.0, 1.0);
#else
    return float4(0.0, 1.0, 0.0, 1.0);
#endif
}
)";

// Blue; truncating a float4 into a float3 draws a warning from the compiler.
const std::string kWarnedPixel = R"(
float4 PSMain(float4 position : SV_Position) : SV_Target
{
    float3 colour = float4(0.0, 0.0, 1.0, 0.5);
    return float4(colour, 1.0);
}
)";

// A kernel of the kind Wine's compiler takes: no thread index and no raw buffer, one texel of a
// texture written where and with what the constant buffer at slot 0 says.
const std::string kComputeSource = R"(
cbuffer Where : register(b0) { uint4 where; float4 colour; };
RWTexture2D<float4> output : register(u0);
[numthreads(1, 1, 1)]
void CSMain()
{
    output[where.xy] = colour;
}
)";

// A kernel of the program's kind: a raw buffer written at the dispatch thread index.
const std::string kRawBufferKernel = R"(
RWByteAddressBuffer output : register(u0);
[numthreads(1, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID)
{
    output.Store(id.x * 4, id.x + 1);
}
)";

// The quad layout of kQuadVertex.
const VertexInputElement kQuadElements[] = {{"POSITION", 0, VertexFormat::Float2, 0, 0},
                                            {"TEXCOORD", 1, VertexFormat::Float2, 0, 8}};

class D3D11ShaderTest : public HalvoViewer::Testing::D3D11Test
{
protected:
    void SetUp() override
    {
        D3D11Test::SetUp();
        ASSERT_NE(backend_, nullptr);
        ASSERT_TRUE(backend_->Initialize(&engineContext_));
    }

    std::shared_ptr<VertexShader> Vertex(const std::string& source, std::vector<ShaderMacro> macros = {})
    {
        return backend_->CreateVertexShader(source.data(), source.size(),
                                            {"test", "VSMain", std::move(macros)});
    }

    std::shared_ptr<PixelShader> Pixel(const std::string& source, std::vector<ShaderMacro> macros = {})
    {
        return backend_->CreatePixelShader(source.data(), source.size(),
                                           {"test", "PSMain", std::move(macros)});
    }

    // Draws a triangle over the whole of a 2 x 2 target through the program and its quad layout;
    // the target's bytes.
    std::vector<uint8_t> DrawFullTarget(ShaderProgram* program)
    {
        auto layout = backend_->CreateVertexInputLayout(program, 2, kQuadElements);
        EXPECT_NE(layout, nullptr);
        const float triangle[] = {-1, -1, 0, 0, -1, 3, 0, 0, 3, -1, 0, 0};
        auto vertices = backend_->CreateVertexBuffer(16, 3, triangle);
        auto target = backend_->CreateRenderTarget(TextureFormat::RGBA8, 2, 2);
        if (layout == nullptr || target == nullptr)
            return {};
        RenderContext& rc = *backend_->GetRenderContext();
        const Viewport viewport{0, 0, 2, 2, 0, 1};
        rc.ClearRenderTarget(target.get(), 0, 0, 0, 0);
        rc.SetVertexBuffer(0, vertices.get(), 16, 0);
        rc.SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        rc.SetVertexInputLayout(layout.get());
        rc.SetShaderProgram(program);
        rc.SetViewports(1, &viewport);
        rc.SetRenderTarget(target.get(), nullptr);
        rc.Draw(3);
        rc.ClearState();
        return ReadTexture(static_cast<D3D11Texture*>(target->GetTexture())->GetNativeTexture());
    }

    Core::Context engineContext_;
    RecordingRenderSubsystem other_;
};

// A source that does not compile: the compiler's text at info level, then the kind's line at
// warning level, and no shader. A kernel of the program's kind, which compiles elsewhere, fails
// the same way under Wine, whose compiler takes neither raw buffers nor the thread index.
TEST_F(D3D11ShaderTest, FailedCompilesLogTheCompilerTextThenTheKindsLine)
{
    const std::string broken = "float4 Main( : SV_Target { return 1; }";
    struct Case
    {
        const char* name;
        std::string source;
        const char* entry;
        const char* message;
        const char* failure;
        std::function<bool(const std::string&, const char*)> make;
    };
    const auto vertex = [&](const std::string& source, const char* entry) {
        return backend_->CreateVertexShader(source.data(), source.size(), {"test", entry, {}}) != nullptr;
    };
    const auto pixel = [&](const std::string& source, const char* entry) {
        return backend_->CreatePixelShader(source.data(), source.size(), {"test", entry, {}}) != nullptr;
    };
    const auto compute = [&](const std::string& source, const char* entry) {
        return backend_->CreateComputeShader(source.data(), source.size(), {"test", entry, {}}) != nullptr;
    };
    std::vector<Case> cases = {
        {"vertex", broken, "Main", "Vertex Shader Compile Message:\n",
         "Failed: D3D11VertexShader::CompileShader() [Failed to compile shader]", vertex},
        {"pixel", broken, "Main", "Pixel Shader Compile Message:\n",
         "Failed: D3D11PixelShader::CompileShader() [Failed to compile shader]", pixel},
        {"compute", broken, "Main", "Compute Shader Compile Message:\n",
         "Failed: D3D11ComputeShader::CompileShader() [Failed to compile shader]", compute},
        {"vertex entry missing", kQuadVertex, "Absent", "Vertex Shader Compile Message:\n",
         "Failed: D3D11VertexShader::CompileShader() [Failed to compile shader]", vertex},
    };
    if (UnderWine())
        cases.push_back({"raw-buffer kernel under Wine", kRawBufferKernel, "CSMain",
                         "Compute Shader Compile Message:\n",
                         "Failed: D3D11ComputeShader::CompileShader() [Failed to compile shader]", compute});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(c.make(c.source, c.entry));
        const std::vector<LogLine> lines = log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, kInfo);
        EXPECT_EQ(lines[0].text.rfind(c.message, 0), 0u) << lines[0].text;
        EXPECT_GT(lines[0].text.size(), std::strlen(c.message)); // the compiler's own words follow
        EXPECT_EQ(lines[1], (LogLine{kWarning, c.failure}));
    }
}

// A warning is logged at info level, and the shader still works: the program it makes draws.
TEST_F(D3D11ShaderTest, WarningsAreLoggedAndTheShaderStillWorks)
{
    LogCapture log;
    auto pixel = Pixel(kWarnedPixel);
    ASSERT_NE(pixel, nullptr);
    const auto infos = log.Texts(kInfo);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].rfind("Pixel Shader Compile Message:\n", 0), 0u) << infos[0];
    EXPECT_TRUE(log.Texts(kWarning).empty());
    EXPECT_TRUE(log.Texts(kError).empty());
    auto program = backend_->CreateShaderProgram(Vertex(kQuadVertex), pixel);
    ASSERT_NE(program, nullptr);
    const auto pixels = DrawFullTarget(program.get());
    ASSERT_EQ(pixels.size(), 16u);
    for (size_t i = 0; i < pixels.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4),
                  (std::vector<uint8_t>{0, 0, 255, 255}))
            << i / 4;
}

// USE_DIFFUSE_TEX with an empty value is defined, as if the source began with its definition:
// the program draws red with it and green without it, through the backend's program, layout and
// contexts.
TEST_F(D3D11ShaderTest, AnEmptyMacroIsDefinedAndTheProgramDraws)
{
    struct Case
    {
        std::vector<ShaderMacro> macros;
        std::array<uint8_t, 4> colour;
    };
    const Case cases[] = {{{{"USE_DIFFUSE_TEX", ""}}, {255, 0, 0, 255}}, {{}, {0, 255, 0, 255}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.macros.size());
        auto program = backend_->CreateShaderProgram(Vertex(kQuadVertex), Pixel(kMacroPixel, c.macros));
        ASSERT_NE(program, nullptr);
        const auto pixels = DrawFullTarget(program.get());
        ASSERT_EQ(pixels.size(), 16u);
        for (size_t i = 0; i < pixels.size(); i += 4)
            EXPECT_TRUE(std::equal(c.colour.begin(), c.colour.end(), pixels.begin() + i)) << i / 4;
    }
}

// The layout's elements are matched by name against the vertex shader's inputs: one that the
// layout lacks fails with the layout's line. Elements without a name, or none at all, fail too.
TEST_F(D3D11ShaderTest, LayoutsMatchTheVertexShadersInputs)
{
    auto pixel = Pixel(kMacroPixel);
    auto matching = backend_->CreateShaderProgram(Vertex(kQuadVertex), pixel);
    auto withNormal = backend_->CreateShaderProgram(Vertex(kNormalVertex), pixel);
    ASSERT_NE(matching, nullptr);
    ASSERT_NE(withNormal, nullptr);
    const VertexInputElement unnamed[] = {{nullptr, 0, VertexFormat::Float2, 0, 0}};

    struct Case
    {
        const char* name;
        ShaderProgram* program;
        uint32_t count;
        const VertexInputElement* elements;
        const char* error; // null: made
    };
    const Case cases[] = {
        {"matching inputs", matching.get(), 2, kQuadElements, nullptr},
        {"NORMAL missing", withNormal.get(), 2, kQuadElements,
         "D3D11VertexInputLayout::Create(): Failed to create InputLayout."},
        {"no elements", matching.get(), 2, nullptr, "D3D11VertexInputLayout::Create(): settings == nullptr."},
        {"an element without a name", matching.get(), 1, unnamed,
         "D3D11VertexInputLayout::Create(): Failed to create InputLayout."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto layout = backend_->CreateVertexInputLayout(c.program, c.count, c.elements);
        EXPECT_EQ(layout != nullptr, c.error == nullptr);
        if (c.error == nullptr)
        {
            EXPECT_TRUE(log.Lines().empty());
            EXPECT_TRUE(layout->IsA(D3D11VertexInputLayout::StaticType()));
        }
        else
        {
            EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{kError, c.error}}));
        }
    }
}

// A program pairs this backend's vertex and pixel shader, in their places; anything else gives an
// empty handle without a message, and so does a layout for anything but such a program.
TEST_F(D3D11ShaderTest, ProgramsAndLayoutsTakeOnlyThisBackendsObjects)
{
    auto vertex = Vertex(kQuadVertex);
    auto pixel = Pixel(kMacroPixel);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    const std::string source = "x";
    auto otherVertex = other_.CreateVertexShader(source.data(), source.size(), {"test", "VSMain", {}});
    auto otherPixel = other_.CreatePixelShader(source.data(), source.size(), {"test", "PSMain", {}});
    auto otherProgram = other_.CreateShaderProgram(otherVertex, otherPixel);
    ASSERT_NE(otherProgram, nullptr);
    // A pixel shader in the vertex shader's place, as a caller that mixed up its handles would pass
    // it: the program must tell by the object's type record, not by the handle's static type.
    const auto pixelAsVertex =
        std::shared_ptr<VertexShader>(pixel, reinterpret_cast<VertexShader*>(pixel.get()));

    LogCapture log;
    EXPECT_EQ(backend_->CreateShaderProgram(pixelAsVertex, pixel), nullptr);
    EXPECT_EQ(backend_->CreateShaderProgram(otherVertex, pixel), nullptr);
    EXPECT_EQ(backend_->CreateShaderProgram(vertex, otherPixel), nullptr);
    EXPECT_EQ(backend_->CreateShaderProgram(vertex, nullptr), nullptr);
    EXPECT_EQ(backend_->CreateShaderProgram(nullptr, pixel), nullptr);
    EXPECT_EQ(backend_->CreateVertexInputLayout(otherProgram.get(), 2, kQuadElements), nullptr);
    EXPECT_EQ(backend_->CreateVertexInputLayout(nullptr, 2, kQuadElements), nullptr);
    EXPECT_TRUE(log.Lines().empty());

    auto program = backend_->CreateShaderProgram(vertex, pixel);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetType(), D3D11ShaderProgram::StaticType());
    EXPECT_STREQ(vertex->GetType()->GetName(), "D3D11VertexShader");
    EXPECT_STREQ(pixel->GetType()->GetName(), "D3D11PixelShader");
    EXPECT_STREQ(program->GetType()->GetName(), "D3D11ShaderProgram");
    EXPECT_TRUE(program->GetName().empty());
    const auto* d3dProgram = static_cast<D3D11ShaderProgram*>(program.get());
    EXPECT_EQ(d3dProgram->GetVertexShader(), vertex.get()); // shared, not copied
    EXPECT_EQ(d3dProgram->GetPixelShader(), pixel.get());
}

// After `Finalize` the backend has no device: every shader factory gives an empty handle, and a
// layout for a program made before gives none either.
TEST_F(D3D11ShaderTest, AFinalizedBackendMakesNoShadersOrLayouts)
{
    auto program = backend_->CreateShaderProgram(Vertex(kQuadVertex), Pixel(kMacroPixel));
    ASSERT_NE(program, nullptr);
    backend_->Finalize();
    LogCapture log;
    EXPECT_EQ(Vertex(kQuadVertex), nullptr);
    EXPECT_EQ(Pixel(kMacroPixel), nullptr);
    EXPECT_EQ(
        backend_->CreateComputeShader(kComputeSource.data(), kComputeSource.size(), {"test", "CSMain", {}}),
        nullptr);
    EXPECT_EQ(backend_->CreateVertexInputLayout(program.get(), 2, kQuadElements), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

// The contexts bind the native shaders and layout; null or another backend's object unbinds them.
TEST_F(D3D11ShaderTest, ContextsBindTheNativeShadersAndLayouts)
{
    auto program = backend_->CreateShaderProgram(Vertex(kQuadVertex), Pixel(kMacroPixel));
    ASSERT_NE(program, nullptr);
    auto layout = backend_->CreateVertexInputLayout(program.get(), 2, kQuadElements);
    ASSERT_NE(layout, nullptr);
    const std::string source = "x";
    auto otherProgram = other_.CreateShaderProgram(
        other_.CreateVertexShader(source.data(), source.size(), {"test", "VSMain", {}}),
        other_.CreatePixelShader(source.data(), source.size(), {"test", "PSMain", {}}));
    auto otherLayout = other_.CreateVertexInputLayout(otherProgram.get(), 2, kQuadElements);
    const auto* d3dProgram = static_cast<D3D11ShaderProgram*>(program.get());
    RenderContext& rc = *backend_->GetRenderContext();

    const auto bound = [&]
    {
        ID3D11VertexShader* vertex = nullptr;
        ID3D11PixelShader* pixel = nullptr;
        ID3D11InputLayout* input = nullptr;
        immediate_->VSGetShader(&vertex, nullptr, nullptr);
        immediate_->PSGetShader(&pixel, nullptr, nullptr);
        immediate_->IAGetInputLayout(&input);
        const std::array<const void*, 3> result{vertex, pixel, input};
        for (IUnknown* object : std::initializer_list<IUnknown*>{vertex, pixel, input})
        {
            if (object != nullptr)
                object->Release();
        }
        return result;
    };
    const std::array<const void*, 3> none{nullptr, nullptr, nullptr};
    for (const auto& [foreignProgram, foreignLayout] :
         {std::pair<ShaderProgram*, VertexInputLayout*>{otherProgram.get(), otherLayout.get()},
          {nullptr, nullptr}})
    {
        rc.SetShaderProgram(program.get());
        rc.SetVertexInputLayout(layout.get());
        EXPECT_EQ(bound(), (std::array<const void*, 3>{
                               d3dProgram->GetVertexShader()->GetNativeShader(),
                               d3dProgram->GetPixelShader()->GetNativeShader(),
                               static_cast<D3D11VertexInputLayout*>(layout.get())->GetNativeLayout()}));
        rc.SetShaderProgram(foreignProgram);
        rc.SetVertexInputLayout(foreignLayout);
        EXPECT_EQ(bound(), none);
    }
}

// The compute context binds the kernel and its constants and dispatches it: the one texel the
// constants name takes their colour. The output texture is bound by the test (the context binds
// only buffers, and Wine's compiler takes no buffer kernel). Clearing the state unbinds the kernel.
TEST_F(D3D11ShaderTest, ComputeContextBindsAndDispatchesAKernel)
{
    auto shader =
        backend_->CreateComputeShader(kComputeSource.data(), kComputeSource.size(), {"test", "CSMain", {}});
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(shader->GetType()->GetName(), "D3D11ComputeShader");

    const D3D11_TEXTURE2D_DESC desc = HalvoViewer::Testing::ColourTextureDesc(4, 2, D3D11_BIND_UNORDERED_ACCESS);
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11UnorderedAccessView> view;
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, &texture)));
    ASSERT_TRUE(SUCCEEDED(device_->CreateUnorderedAccessView(texture.Get(), nullptr, &view)));
    const float clear[4] = {0, 0, 0, 0};
    immediate_->ClearUnorderedAccessViewFloat(view.Get(), clear);

    struct Constants
    {
        uint32_t where[4];
        float colour[4];
    };
    const Constants constants{{3, 1, 0, 0}, {1.0f, 0.5f, 0.25f, 1.0f}};
    auto buffer = backend_->CreateConstantBuffer(sizeof constants, nullptr);
    ASSERT_NE(buffer, nullptr);

    ComputeContext& cc = *backend_->GetComputeContext();
    const auto bound = [&]
    {
        ID3D11ComputeShader* native = nullptr;
        immediate_->CSGetShader(&native, nullptr, nullptr);
        if (native != nullptr)
            native->Release();
        return static_cast<const void*>(native);
    };
    ID3D11UnorderedAccessView* views[] = {view.Get()};
    immediate_->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    cc.SetComputeShader(shader.get());
    EXPECT_EQ(bound(), static_cast<D3D11ComputeShader*>(shader.get())->GetNativeShader());
    cc.UpdateConstantBuffer(buffer.get(), sizeof constants, &constants);
    cc.SetConstantBuffer(0, buffer.get());
    cc.Dispatch(1, 1, 1);
    cc.ClearState();
    EXPECT_EQ(bound(), nullptr);

    const std::vector<uint8_t> texels = ReadTexture(texture.Get());
    ASSERT_EQ(texels.size(), 4u * 2u * 4u);
    for (uint32_t y = 0; y < 2; ++y)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            const uint8_t* texel = &texels[(y * 4 + x) * 4];
            const std::array<int, 4> expected =
                x == 3 && y == 1 ? std::array<int, 4>{255, 128, 64, 255} : std::array<int, 4>{0, 0, 0, 0};
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(texel[channel], expected[size_t(channel)], 1) << x << ", " << y << " channel " << channel;
        }
    }

    cc.SetComputeShader(shader.get());
    cc.SetComputeShader(nullptr);
    EXPECT_EQ(bound(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The compiler's results on every way out

std::atomic<int> liveBlobs{0};

// A blob that counts how many of its kind are alive. COM objects end through Release, never
// through a destructor of the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CountingBlob final : public ID3DBlob
{
public:
    explicit CountingBlob(ID3DBlob* from)
        : bytes_(static_cast<const uint8_t*>(from->GetBufferPointer()),
                 static_cast<const uint8_t*>(from->GetBufferPointer()) + from->GetBufferSize())
    {
        ++liveBlobs;
    }
    CountingBlob(const CountingBlob&) = delete;
    CountingBlob& operator=(const CountingBlob&) = delete;
    ~CountingBlob() { --liveBlobs; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    ULONG references_ = 1;
};
#pragma GCC diagnostic pop

// Garbage in place of the bytecode, so that making the native shader fails.
bool spoilBytecode = false;

// The real compiler, its results handed on as counting blobs.
HRESULT WINAPI CountingCompile(LPCVOID source, SIZE_T size, LPCSTR name, const D3D_SHADER_MACRO* defines,
                               ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags1, UINT flags2,
                               ID3DBlob** code, ID3DBlob** messages)
{
    ComPtr<ID3DBlob> realCode, realMessages;
    const HRESULT result = D3DCompile(source, size, name, defines, include, entry, target, flags1, flags2,
                                      &realCode, &realMessages);
    if (realCode != nullptr)
    {
        if (spoilBytecode)
            std::memset(realCode->GetBufferPointer(), 0x5A, realCode->GetBufferSize());
        *code = new CountingBlob(realCode.Get());
    }
    if (realMessages != nullptr)
        *messages = new CountingBlob(realMessages.Get());
    return result;
}

class CompilerResultTest : public D3D11ShaderTest
{
protected:
    void SetUp() override
    {
        D3D11ShaderTest::SetUp();
        previous_ = SetCompileFunction(&CountingCompile);
    }
    void TearDown() override
    {
        SetCompileFunction(previous_);
        spoilBytecode = false;
        D3D11ShaderTest::TearDown();
    }

    CompileFunction previous_ = nullptr;
};

// Whether the compile fails in the compiler, fails making the native shader, or succeeds (with a
// warning, so that both results come back), no result of the compiler outlives the call.
TEST_F(CompilerResultTest, CompilerResultsAreLetGoOnEveryPath)
{
    struct Case
    {
        const char* name;
        std::string source;
        bool spoil;
        bool made;
        int level; // of the last line
    };
    const Case cases[] = {
        {"compile error", "float4 PSMain( : SV_Target { return 1; }", false, false, kWarning},
        {"native shader refused", kWarnedPixel, true, false, kError},
        {"made, with a warning", kWarnedPixel, false, true, kInfo},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        spoilBytecode = c.spoil;
        liveBlobs = 0;
        LogCapture log;
        {
            auto shader = Pixel(c.source);
            EXPECT_EQ(shader != nullptr, c.made);
        }
        const auto lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().level, c.level);
        if (c.spoil)
        {
            EXPECT_EQ(lines.back().text,
                      "Failed: D3D11PixelShader::CompileShader() [Failed to crete pixel shader]");
        }
        EXPECT_EQ(liveBlobs, 0);
    }
}

} // namespace
