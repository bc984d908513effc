#include "engine/render/ShaderManager.h"

#include "engine/core/BinaryFile.h"
#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/RenderSubsystem.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace
{

using namespace HalvoViewer::Engine;
using HalvoViewer::Testing::LogCapture;
namespace fs = std::filesystem;

class FakeVertexShader : public Render::VertexShader
{
    HALVO_TYPE()
};
class FakePixelShader : public Render::PixelShader
{
    HALVO_TYPE()
};
class FakeComputeShader : public Render::ComputeShader
{
    HALVO_TYPE()
};
class FakeProgram : public Render::ShaderProgram
{
    HALVO_TYPE()
};
HALVO_DEFINE_TYPE(FakeVertexShader, "FakeVertexShader", Render::VertexShader)
HALVO_DEFINE_TYPE(FakePixelShader, "FakePixelShader", Render::PixelShader)
HALVO_DEFINE_TYPE(FakeComputeShader, "FakeComputeShader", Render::ComputeShader)
HALVO_DEFINE_TYPE(FakeProgram, "FakeProgram", Render::ShaderProgram)

// A backend that "compiles" unless the entry is listed as failing, joins unless the pixel
// entry is listed as unjoinable, and counts what it was asked to do.
class FakeRenderSubsystem : public Render::RenderSubsystem
{
    HALVO_TYPE()

public:
    std::set<std::string> failingEntries;
    std::set<std::string> unjoinablePixelEntries;
    std::map<std::string, int> compiles; // by entry
    int programs = 0;
    std::string lastSource;

    bool Initialize(Core::Context*) override { return true; }
    void Finalize() override {}
    Render::RenderContext* GetRenderContext() const override { return nullptr; }
    Render::ComputeContext* GetComputeContext() const override { return nullptr; }
    std::shared_ptr<Render::Texture> CreateTexture(Render::TextureFormat, uint32_t, uint32_t) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::Texture> CreateTextureFromFile(const fs::path&) override { return nullptr; }
    std::shared_ptr<Render::RenderTarget> CreateRenderTarget(Render::TextureFormat, uint32_t,
                                                             uint32_t) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::DepthStencil> CreateDepthStencil(Render::TextureFormat, uint32_t,
                                                             uint32_t) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::VertexBuffer> CreateVertexBuffer(uint32_t, uint32_t, Render::VertexBufferAccess,
                                                             const void*) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::VertexBuffer> CreateVertexBuffer(uint32_t, uint32_t, const void*) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::IndexBuffer> CreateIndexBuffer(Render::IndexType, uint32_t, const void*) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::ConstantBuffer> CreateConstantBuffer(uint32_t, const void*) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::BlendState> CreateBlendState(const Render::BlendDesc*) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::RasterizerState> CreateRasterizerState(const Render::RasterizerDesc&) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::DepthStencilState>
    CreateDepthStencilState(const Render::DepthStencilDesc&) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::SamplerState> CreateSamplerState(const Render::SamplerDesc&) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::VertexInputLayout>
    CreateVertexInputLayout(Render::ShaderProgram*, uint32_t, const Render::VertexInputElement*) override
    {
        return nullptr;
    }
    std::shared_ptr<Render::VertexShader> CreateVertexShader(const void* source, uint64_t size,
                                                             const Render::ShaderDesc& desc) override
    {
        return Compile<FakeVertexShader>(source, size, desc);
    }
    std::shared_ptr<Render::PixelShader> CreatePixelShader(const void* source, uint64_t size,
                                                           const Render::ShaderDesc& desc) override
    {
        auto shader = Compile<FakePixelShader>(source, size, desc);
        if (shader != nullptr)
            pixelEntries_[shader.get()] = std::string(desc.entry);
        return shader;
    }
    std::shared_ptr<Render::ShaderProgram>
    CreateShaderProgram(const std::shared_ptr<Render::VertexShader>&,
                        const std::shared_ptr<Render::PixelShader>& pixel) override
    {
        ++programs;
        if (unjoinablePixelEntries.count(pixelEntries_[pixel.get()]) != 0)
            return nullptr;
        return std::make_shared<FakeProgram>();
    }
    std::shared_ptr<Render::ComputeShader> CreateComputeShader(const void* source, uint64_t size,
                                                               const Render::ShaderDesc& desc) override
    {
        return Compile<FakeComputeShader>(source, size, desc);
    }

private:
    template <typename T>
    std::shared_ptr<T> Compile(const void* source, uint64_t size, const Render::ShaderDesc& desc)
    {
        const std::string entry(desc.entry);
        ++compiles[entry];
        lastSource.assign(static_cast<const char*>(source), size);
        if (failingEntries.count(entry) != 0)
            return nullptr;
        return std::make_shared<T>();
    }

    std::map<const void*, std::string> pixelEntries_;
};
HALVO_DEFINE_TYPE(FakeRenderSubsystem, "FakeRenderSubsystem", Render::RenderSubsystem)

Render::ShaderDesc Desc(std::string_view file, std::string_view entry,
                        std::vector<Render::ShaderMacro> macros = {})
{
    return Render::ShaderDesc{file, entry, std::move(macros)};
}

TEST(ShaderManagerKeyTest, KeysFollowTheFixedScheme)
{
    struct Case
    {
        const char* name;
        Render::ShaderDesc desc;
        std::string key;
    };
    const Case cases[] = {
        {"no macros", Desc("Shaders/Copy", "VSMain"), "$S:Shaders/Copy@VSMain"},
        {"empty value", Desc("Shaders/Default", "PSLambertMain", {{"USE_DIFFUSE_TEX", ""}}),
         "$S:Shaders/Default@PSLambertMain:USE_DIFFUSE_TEX="},
        {"sorted by name", Desc("f", "e", {{"B", "1"}, {"A", "2"}}), "$S:f@e:A=2:B=1"},
        {"prefix first", Desc("f", "e", {{"AB", "1"}, {"A", "2"}}), "$S:f@e:A=2:AB=1"},
        {"bytes, not case", Desc("f", "e", {{"a", "1"}, {"B", "2"}}), "$S:f@e:B=2:a=1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Render::ShaderManager::MakeCacheKey(c.desc), c.key);
    }
}

class ShaderManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory_ =
            fs::temp_directory_path() / ("halvo-shaders-" + std::to_string(std::random_device{}()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory_);
        fs::create_directories(directory_ / "Shaders");
        backend_ = std::make_shared<FakeRenderSubsystem>();
        resources_ = std::make_shared<Core::ResourceManager>();
        resources_->AddSearchDirectory(directory_);
        context_.SetGraphicsAPI(1);
        context_.AddSubsystem(backend_);
        context_.AddSubsystem(resources_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(directory_ / name, std::ios::binary) << text;
    }

    fs::path directory_;
    std::shared_ptr<FakeRenderSubsystem> backend_;
    std::shared_ptr<Core::ResourceManager> resources_;
    Core::Context context_;
    Render::ShaderManager manager_;
};

TEST_F(ShaderManagerTest, ExtensionFollowsTheGraphicsApi)
{
    Write("Shaders/Copy.hlsl", "hlsl");
    Write("Shaders/Copy.glsl", "glsl");
    Write("Shaders/Copy", "bare");
    struct Case
    {
        int32_t api;
        const char* text;
    };
    for (const Case& c : {Case{0, "hlsl"}, Case{1, "glsl"}, Case{2, "bare"}})
    {
        SCOPED_TRACE(c.api);
        context_.SetGraphicsAPI(c.api);
        Render::ShaderManager manager;
        auto file = manager.LoadShaderFile(&context_, Desc("Shaders/Copy", "VSMain"));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->GetData()), file->GetSize()), c.text);
    }
}

TEST_F(ShaderManagerTest, MacroOrderDoesNotMatterAndTheFileIsReadOnce)
{
    Write("Shaders/Default.glsl", "source text");
    auto first = manager_.LoadPixelShader(&context_, Desc("Shaders/Default", "PS", {{"B", "1"}, {"A", "2"}}));
    auto second =
        manager_.LoadPixelShader(&context_, Desc("Shaders/Default", "PS", {{"A", "2"}, {"B", "1"}}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(backend_->compiles["PS"], 1);
    EXPECT_EQ(backend_->lastSource, "source text");

    // Another entry is another shader, compiled from the cached source: the file is gone.
    fs::remove(directory_ / "Shaders/Default.glsl");
    auto other = manager_.LoadPixelShader(&context_, Desc("Shaders/Default", "PSOther"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    auto compute = manager_.LoadComputeShader(&context_, Desc("Shaders/Default", "CS"));
    EXPECT_TRUE(compute != nullptr && compute->IsA(FakeComputeShader::StaticType()));
}

TEST_F(ShaderManagerTest, FailuresAreReportedAndNotCached)
{
    LogCapture log;
    // Missing file: an error on every call.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(manager_.LoadVertexShader(&context_, Desc("Shaders/Missing", "VS")), nullptr);
    const std::vector<std::string> errors = log.Texts(4);
    EXPECT_EQ(
        std::count(errors.begin(), errors.end(),
                   "ShaderManager::LoadShaderFile(): Failed to found shader file.[Shaders/Missing.glsl]"),
        2);

    // A file that appears later is then found.
    Write("Shaders/Missing.glsl", "late");
    EXPECT_NE(manager_.LoadVertexShader(&context_, Desc("Shaders/Missing", "VS")), nullptr);

    // A failed compile is tried again next time.
    Write("Shaders/A.glsl", "a");
    backend_->failingEntries.insert("VS");
    EXPECT_EQ(manager_.LoadVertexShader(&context_, Desc("Shaders/A", "VS")), nullptr);
    backend_->failingEntries.clear();
    EXPECT_NE(manager_.LoadVertexShader(&context_, Desc("Shaders/A", "VS")), nullptr);
    EXPECT_EQ(backend_->compiles["VS"], 3);
}

TEST_F(ShaderManagerTest, MissingSubsystems)
{
    Write("Shaders/A.glsl", "a");
    LogCapture log;

    Core::Context noRenderer;
    noRenderer.AddSubsystem(resources_);
    EXPECT_EQ(manager_.LoadVertexShader(&noRenderer, Desc("Shaders/A", "VS")), nullptr);
    EXPECT_EQ(manager_.Load(&noRenderer, Desc("Shaders/A", "VS"), Desc("Shaders/A", "PS")), nullptr);
    EXPECT_EQ(manager_.LoadVertexShader(nullptr, Desc("Shaders/A", "VS")), nullptr);
    EXPECT_TRUE(log.Lines().empty());

    Core::Context noResources;
    noResources.SetGraphicsAPI(1);
    noResources.AddSubsystem(backend_);
    EXPECT_EQ(manager_.LoadVertexShader(&noResources, Desc("Shaders/A", "VS")), nullptr);
    EXPECT_EQ(log.Texts(4),
              std::vector<std::string>{"ShaderManager::LoadShaderFile(): Failed to found ResouceManager."});
    EXPECT_EQ(backend_->compiles["VS"], 0);
}

TEST_F(ShaderManagerTest, ProgramsAreSharedAndUnjoinablePairsTriedOnce)
{
    Write("Shaders/D.glsl", "d");
    const auto vs = Desc("Shaders/D", "VS");
    auto lambert = manager_.Load(&context_, vs, Desc("Shaders/D", "PSLambert"));
    auto again = manager_.Load(&context_, vs, Desc("Shaders/D", "PSLambert"));
    auto phong = manager_.Load(&context_, vs, Desc("Shaders/D", "PSPhong"));
    ASSERT_NE(lambert, nullptr);
    EXPECT_EQ(lambert, again);
    EXPECT_NE(lambert, phong);
    EXPECT_EQ(backend_->compiles["VS"], 1); // one vertex shader serves both programs
    EXPECT_EQ(backend_->programs, 2);

    backend_->unjoinablePixelEntries.insert("PSBad");
    LogCapture log;
    EXPECT_EQ(manager_.Load(&context_, vs, Desc("Shaders/D", "PSBad")), nullptr);
    EXPECT_EQ(manager_.Load(&context_, vs, Desc("Shaders/D", "PSBad")), nullptr);
    EXPECT_EQ(backend_->programs, 3);
    EXPECT_TRUE(log.Texts(4).empty());
}

TEST_F(ShaderManagerTest, ProgramReportsTheStageThatFailed)
{
    Write("Shaders/D.glsl", "d");
    backend_->failingEntries = {"VSBad", "PSBad"};
    struct Case
    {
        const char* vertex;
        const char* pixel;
        const char* line;
    };
    const Case cases[] = {
        {"VSBad", "PS", "Failed: ShaderManager::Load() Failed to load vertex shader"},
        {"VS", "PSBad", "Failed: ShaderManager::Load() Failed to load pixel shader"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        LogCapture log;
        EXPECT_EQ(manager_.Load(&context_, Desc("Shaders/D", c.vertex), Desc("Shaders/D", c.pixel)), nullptr);
        EXPECT_EQ(log.Texts(4), std::vector<std::string>{c.line});
    }
    // Stage failures are not cached as programs: once the stage compiles, the program is made.
    backend_->failingEntries.clear();
    EXPECT_NE(manager_.Load(&context_, Desc("Shaders/D", "VSBad"), Desc("Shaders/D", "PS")), nullptr);
}

} // namespace
