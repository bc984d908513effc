#pragma once

// A GPU backend for tests that draws nothing: it records every call of both contexts, keeps
// the bytes written into its buffers, and snapshots what is bound at each draw and dispatch,
// so that call order, chunking and constant images can be checked without a GPU. Factories
// can be told to fail.

#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/RenderSubsystem.h"
#include "engine/render/ShaderManager.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace HalvoViewer::Testing
{

namespace R = Engine::Render;

class RecordingTexture : public R::Texture
{
    HALVO_TYPE()

public:
    RecordingTexture(uint32_t width, uint32_t height, std::filesystem::path path = {})
        : width_(width), height_(height), path_(std::move(path))
    {
    }
    R::TextureFormat GetFormat() const override { return R::TextureFormat::RGBA8; }
    bool IsColor() const override { return true; }
    bool IsDepth() const override { return false; }
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    const std::filesystem::path& GetPath() const { return path_; }

private:
    uint32_t width_;
    uint32_t height_;
    std::filesystem::path path_;
};

class RecordingRenderTarget : public R::RenderTarget
{
    HALVO_TYPE()

public:
    RecordingRenderTarget(uint32_t width, uint32_t height)
        : texture_(std::make_shared<RecordingTexture>(width, height))
    {
    }
    R::TextureFormat GetFormat() const override { return R::TextureFormat::RGBA8; }
    uint32_t GetWidth() const override { return texture_->GetWidth(); }
    uint32_t GetHeight() const override { return texture_->GetHeight(); }
    R::Texture* GetTexture() const override { return texture_.get(); }

private:
    std::shared_ptr<RecordingTexture> texture_;
};

class RecordingVertexBuffer : public R::VertexBuffer
{
    HALVO_TYPE()

public:
    RecordingVertexBuffer(uint32_t stride, uint32_t count, R::VertexBufferAccess access, const void* data);
    uint64_t GetStride() const override { return stride_; }
    uint64_t GetCount() const override { return count_; }
    uint64_t GetSize() const override { return uint64_t(stride_) * count_; }
    R::VertexBufferAccess GetAccess() const { return access_; }
    std::vector<uint8_t> bytes;

private:
    uint32_t stride_;
    uint32_t count_;
    R::VertexBufferAccess access_;
};

class RecordingIndexBuffer : public R::IndexBuffer
{
    HALVO_TYPE()

public:
    RecordingIndexBuffer(R::IndexType type, uint32_t count) : type_(type), count_(count) {}
    R::IndexType GetIndexType() const override { return type_; }
    uint64_t GetCount() const override { return count_; }
    uint64_t GetSize() const override { return uint64_t(count_) * R::GetIndexSize(type_); }

private:
    R::IndexType type_;
    uint32_t count_;
};

class RecordingConstantBuffer : public R::ConstantBuffer
{
    HALVO_TYPE()

public:
    explicit RecordingConstantBuffer(uint32_t size) : bytes(size, 0) {}
    uint64_t GetSize() const override { return bytes.size(); }
    std::vector<uint8_t> bytes; // the contents, replaced by every update
};

class RecordingBlendState : public R::BlendState
{
    HALVO_TYPE()

public:
    explicit RecordingBlendState(const R::BlendDesc& blendDesc) : desc(blendDesc) {}
    R::BlendDesc desc;
};

class RecordingRasterizerState : public R::RasterizerState
{
    HALVO_TYPE()
};
class RecordingDepthStencilState : public R::DepthStencilState
{
    HALVO_TYPE()
};
class RecordingSamplerState : public R::SamplerState
{
    HALVO_TYPE()
};

class RecordingVertexInputLayout : public R::VertexInputLayout
{
    HALVO_TYPE()

public:
    struct Element
    {
        std::string semantic;
        int32_t location;
        R::VertexFormat format;
        int32_t inputSlot;
        int32_t byteOffset;
        bool operator==(const Element&) const = default;
    };
    std::vector<Element> elements;
};

// What a shader was made from; "entry" and the macros as "NAME=value".
struct RecordedShaderDesc
{
    std::string file;
    std::string entry;
    std::vector<std::string> macros;
};

class RecordingVertexShader : public R::VertexShader
{
    HALVO_TYPE()

public:
    RecordedShaderDesc desc;
};
class RecordingPixelShader : public R::PixelShader
{
    HALVO_TYPE()

public:
    RecordedShaderDesc desc;
};
class RecordingComputeShader : public R::ComputeShader
{
    HALVO_TYPE()

public:
    RecordedShaderDesc desc;
};

class RecordingShaderProgram : public R::ShaderProgram
{
    HALVO_TYPE()

public:
    std::shared_ptr<R::VertexShader> vertex;
    std::shared_ptr<R::PixelShader> pixel;
    // The pixel entry and its macros, e.g. "PSLambertMain" or "PSLambertMain+USE_DIFFUSE_TEX=".
    std::string Name() const;
};

// One call on either context, in the order made.
struct RecordedCall
{
    std::string op;
    uint32_t slot = 0;
    const Engine::Core::Object* object = nullptr;
    std::vector<uint8_t> bytes; // the data of an update
    uint32_t values[3] = {};    // counts of a draw, groups of a dispatch
};

// What a draw saw bound.
struct DrawRecord
{
    bool indexed = false;
    uint32_t count = 0;
    uint32_t first = 0;
    R::PrimitiveTopology topology = R::PrimitiveTopology::TriangleList;
    const RecordingShaderProgram* program = nullptr;
    const RecordingVertexBuffer* vertexBuffer = nullptr;
    uint32_t vertexStride = 0;
    const RecordingIndexBuffer* indexBuffer = nullptr;
    const RecordingVertexInputLayout* inputLayout = nullptr;
    std::map<uint32_t, std::vector<uint8_t>> vertexConstants; // bytes by slot at draw time
    std::map<uint32_t, std::vector<uint8_t>> pixelConstants;
    std::map<uint32_t, const R::Texture*> textures;
    std::set<uint32_t> samplers;
    const RecordingBlendState* blendState = nullptr;
    R::Viewport viewport{};
    const R::RenderTarget* renderTarget = nullptr;
    const R::DepthStencil* depthStencil = nullptr;
};

// What a dispatch saw bound.
struct DispatchRecord
{
    uint32_t groups[3] = {};
    const RecordingComputeShader* shader = nullptr;
    std::map<uint32_t, const R::VertexBuffer*> reads;
    std::map<uint32_t, const R::VertexBuffer*> writes;
    std::vector<uint8_t> constants; // slot 0 at dispatch time
};

class RecordingRenderSubsystem;

class RecordingRenderContext : public R::RenderContext
{
    HALVO_TYPE()

public:
    explicit RecordingRenderContext(RecordingRenderSubsystem& owner) : owner_(owner) {}

    void SetVertexInputLayout(R::VertexInputLayout* layout) override;
    void SetVertexBuffer(uint32_t slot, R::VertexBuffer* buffer, uint32_t stride, uint32_t offset) override;
    void SetIndexBuffer(R::IndexBuffer* buffer, uint32_t offset) override;
    void SetPrimitiveTopology(R::PrimitiveTopology topology) override;
    void SetShaderProgram(R::ShaderProgram* program) override;
    void SetVertexConstantBuffer(uint32_t slot, R::ConstantBuffer* buffer) override;
    void SetPixelConstantBuffer(uint32_t slot, R::ConstantBuffer* buffer) override;
    void SetPixelTexture(uint32_t slot, R::Texture* texture) override;
    void SetBlendState(R::BlendState* state) override;
    void SetRasterizerState(R::RasterizerState* state) override;
    void SetDepthStencilState(R::DepthStencilState* state) override;
    void SetPixelSampler(uint32_t slot, R::SamplerState* sampler) override;
    void SetViewports(uint32_t count, const R::Viewport* viewports) override;
    void UpdateConstantBuffer(R::ConstantBuffer* buffer, uint32_t size, const void* data) override;
    void UpdateVertexBuffer(R::VertexBuffer* buffer, uint32_t size, const void* data) override;
    void SetRenderTarget(R::RenderTarget* target, R::DepthStencil* depthStencil) override;
    void ClearRenderTarget(R::RenderTarget* target, float red, float green, float blue, float alpha) override;
    void ClearDepthStencil(R::DepthStencil* depthStencil) override;
    void ClearState() override;
    void Draw(uint32_t vertexCount) override;
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex) override;

private:
    void Snapshot(bool indexed, uint32_t count, uint32_t first);

    RecordingRenderSubsystem& owner_;
    DrawRecord bound_;
    std::map<uint32_t, const RecordingConstantBuffer*> vertexBuffers_;
    std::map<uint32_t, const RecordingConstantBuffer*> pixelBuffers_;
};

class RecordingComputeContext : public R::ComputeContext
{
    HALVO_TYPE()

public:
    explicit RecordingComputeContext(RecordingRenderSubsystem& owner) : owner_(owner) {}

    void SetShaderResouce(uint32_t slot, R::VertexBuffer* buffer) override;
    void SetUnorderedAccessBuffer(uint32_t slot, R::VertexBuffer* buffer) override;
    void SetConstantBuffer(uint32_t slot, R::ConstantBuffer* buffer) override;
    void SetComputeShader(R::ComputeShader* shader) override;
    void UpdateConstantBuffer(R::ConstantBuffer* buffer, uint32_t size, const void* data) override;
    void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) override;
    void ClearState() override;

private:
    RecordingRenderSubsystem& owner_;
    DispatchRecord bound_;
    const RecordingConstantBuffer* constants_ = nullptr;
};

class RecordingRenderSubsystem : public R::RenderSubsystem
{
    HALVO_TYPE()

public:
    RecordingRenderSubsystem();
    ~RecordingRenderSubsystem() override;

    bool Initialize(Engine::Core::Context* context) override;
    void Finalize() override;
    R::RenderContext* GetRenderContext() const override { return renderContext_.get(); }
    R::ComputeContext* GetComputeContext() const override { return computeContext_.get(); }

    std::shared_ptr<R::Texture> CreateTexture(R::TextureFormat format, uint32_t width,
                                              uint32_t height) override;
    // Succeeds for a file that exists (a 1 x 1 texture), else logs the path and fails.
    std::shared_ptr<R::Texture> CreateTextureFromFile(const std::filesystem::path& path) override;
    std::shared_ptr<R::RenderTarget> CreateRenderTarget(R::TextureFormat format, uint32_t width,
                                                        uint32_t height) override;
    std::shared_ptr<R::DepthStencil> CreateDepthStencil(R::TextureFormat format, uint32_t width,
                                                        uint32_t height) override;
    std::shared_ptr<R::VertexBuffer> CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                        R::VertexBufferAccess access,
                                                        const void* data) override;
    std::shared_ptr<R::VertexBuffer> CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                        const void* data) override;
    std::shared_ptr<R::IndexBuffer> CreateIndexBuffer(R::IndexType type, uint32_t count,
                                                      const void* data) override;
    std::shared_ptr<R::ConstantBuffer> CreateConstantBuffer(uint32_t size, const void* data) override;
    std::shared_ptr<R::BlendState> CreateBlendState(const R::BlendDesc* desc) override;
    std::shared_ptr<R::RasterizerState> CreateRasterizerState(const R::RasterizerDesc& desc) override;
    std::shared_ptr<R::DepthStencilState> CreateDepthStencilState(const R::DepthStencilDesc& desc) override;
    std::shared_ptr<R::SamplerState> CreateSamplerState(const R::SamplerDesc& desc) override;
    std::shared_ptr<R::VertexInputLayout>
    CreateVertexInputLayout(R::ShaderProgram* program, uint32_t count,
                            const R::VertexInputElement* elements) override;
    std::shared_ptr<R::VertexShader> CreateVertexShader(const void* source, uint64_t size,
                                                        const R::ShaderDesc& desc) override;
    std::shared_ptr<R::PixelShader> CreatePixelShader(const void* source, uint64_t size,
                                                      const R::ShaderDesc& desc) override;
    std::shared_ptr<R::ShaderProgram>
    CreateShaderProgram(const std::shared_ptr<R::VertexShader>& vertexShader,
                        const std::shared_ptr<R::PixelShader>& pixelShader) override;
    std::shared_ptr<R::ComputeShader> CreateComputeShader(const void* source, uint64_t size,
                                                          const R::ShaderDesc& desc) override;

    // Factory names ("CreateBlendState", ...) and shader entries that fail from now on.
    std::set<std::string> failingFactories;
    std::set<std::string> failingEntries;
    // Makes only the `n`-th call of `factory` from now on fail (1: the next one), counting
    // every call of that factory, so that one of several objects a set-up makes with the same
    // factory can be made to fail. Shader factories count too ("CreateVertexShader", ...).
    void FailCall(const std::string& factory, int n);

    std::vector<RecordedCall> calls;
    std::vector<DrawRecord> draws;
    std::vector<DispatchRecord> dispatches;
    // Every vertex buffer made, in order.
    std::vector<std::shared_ptr<RecordingVertexBuffer>> vertexBuffers;

    void Note(std::string op, uint32_t slot = 0, const Engine::Core::Object* object = nullptr,
              std::vector<uint8_t> bytes = {}, std::array<uint32_t, 3> values = {});
    void ClearRecords();
    // The ops of the recorded calls, in order.
    std::vector<std::string> Ops() const;

private:
    // Counts the call and says whether it fails.
    bool Fails(const char* factory);

    std::map<std::string, int> failingCalls_; // factory: the number of the call that fails
    std::map<std::string, int> callCounts_;   // factory: calls since its FailCall

    std::unique_ptr<RecordingRenderContext> renderContext_;
    std::unique_ptr<RecordingComputeContext> computeContext_;
};

// A context holding the recording backend, a resource manager over a temporary folder with
// (empty) files for the six shader stems, and a shader manager.
class RecordingEnvironment
{
public:
    RecordingEnvironment();
    ~RecordingEnvironment();

    Engine::Core::Context context;
    std::shared_ptr<RecordingRenderSubsystem> backend;
    std::shared_ptr<Engine::Core::ResourceManager> resources;
    std::shared_ptr<Engine::Render::ShaderManager> shaders;
    std::filesystem::path folder;
};

// Bytes of a value, for comparing recorded images with expected ones.
template <typename T> std::vector<uint8_t> BytesOf(const T& value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

} // namespace HalvoViewer::Testing
