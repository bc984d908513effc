/*
 * Implements a render backend that keeps its work in memory: state calls on the render and compute
 * contexts update a pending record, and a draw or dispatch copies that record into the subsystem's
 * lists. Both contexts hold a reference to the one subsystem and log through its Note(), so the
 * calls of both share a single ordered list. Factories ask Fails() first, then validate their
 * arguments, and report failure by returning null. Initialize() has to run before a context can be
 * fetched, and Finalize() drops both contexts while leaving the records readable. The environment
 * at the end wires the backend to a temporary shader folder and removes that folder when
 * destroyed.
 */
#include "tests/engine/render/RecordingRenderSubsystem.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Testing
{

using namespace Engine;
using Engine::Core::Cast;

// One entry for each class that carries HALVO_TYPE() in the header; a new recording class needs
// both.
HALVO_DEFINE_TYPE(RecordingTexture, "RecordingTexture", R::Texture)
HALVO_DEFINE_TYPE(RecordingRenderTarget, "RecordingRenderTarget", R::RenderTarget)
HALVO_DEFINE_TYPE(RecordingVertexBuffer, "RecordingVertexBuffer", R::VertexBuffer)
HALVO_DEFINE_TYPE(RecordingIndexBuffer, "RecordingIndexBuffer", R::IndexBuffer)
HALVO_DEFINE_TYPE(RecordingConstantBuffer, "RecordingConstantBuffer", R::ConstantBuffer)
HALVO_DEFINE_TYPE(RecordingBlendState, "RecordingBlendState", R::BlendState)
HALVO_DEFINE_TYPE(RecordingRasterizerState, "RecordingRasterizerState", R::RasterizerState)
HALVO_DEFINE_TYPE(RecordingDepthStencilState, "RecordingDepthStencilState", R::DepthStencilState)
HALVO_DEFINE_TYPE(RecordingSamplerState, "RecordingSamplerState", R::SamplerState)
HALVO_DEFINE_TYPE(RecordingVertexInputLayout, "RecordingVertexInputLayout", R::VertexInputLayout)
HALVO_DEFINE_TYPE(RecordingVertexShader, "RecordingVertexShader", R::VertexShader)
HALVO_DEFINE_TYPE(RecordingPixelShader, "RecordingPixelShader", R::PixelShader)
HALVO_DEFINE_TYPE(RecordingComputeShader, "RecordingComputeShader", R::ComputeShader)
HALVO_DEFINE_TYPE(RecordingShaderProgram, "RecordingShaderProgram", R::ShaderProgram)
HALVO_DEFINE_TYPE(RecordingRenderContext, "RecordingRenderContext", R::RenderContext)
HALVO_DEFINE_TYPE(RecordingComputeContext, "RecordingComputeContext", Core::Object)
HALVO_DEFINE_TYPE(RecordingRenderSubsystem, "RecordingRenderSubsystem", R::RenderSubsystem)

namespace
{

// Takes owning copies of the names, so the record stays valid after the caller's descriptor is
// gone.
RecordedShaderDesc Record(const R::ShaderDesc& desc)
{
    RecordedShaderDesc recorded{std::string(desc.file), std::string(desc.entry), {}};
    // A macro with an empty value keeps its equals sign: USE_X with "" is stored as "USE_X=".
    for (const auto& [name, value] : desc.macros)
        recorded.macros.push_back(name + "=" + value);
    return recorded;
}

// Takes the bytes at call time, so the caller may reuse its memory afterwards. Null data gives an
// empty vector whatever the size says; otherwise data must hold at least size bytes.
std::vector<uint8_t> Copy(const void* data, uint32_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return data != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

} // namespace

// The buffer starts zeroed, so one made without data has known contents. Widening stride before
// the multiplication keeps the product from wrapping at 32 bits where size_t is wider.
RecordingVertexBuffer::RecordingVertexBuffer(uint32_t stride, uint32_t count, R::VertexBufferAccess access,
                                             const void* data)
    : bytes(size_t(stride) * count, 0), stride_(stride), count_(count), access_(access)
{
    // The caller's data must cover the full stride * count bytes: a stride of 12 and a count of 4
    // reads 48.
    if (data != nullptr)
        std::memcpy(bytes.data(), data, bytes.size());
}

// Gives tests one string that identifies the shader variant a draw used. Macros follow in
// descriptor order, so the same set in another order gives a different name.
std::string RecordingShaderProgram::Name() const
{
    // A pixel shader that is not a recording one has no descriptor to read, so the name is empty.
    const auto* recorded = Cast<RecordingPixelShader>(pixel.get());
    if (recorded == nullptr)
        return {};
    std::string name = recorded->desc.entry;
    // Entry "PSMain" with macros "A=1" and "B=" becomes "PSMain+A=1+B=".
    for (const std::string& macro : recorded->desc.macros)
        name += "+" + macro;
    return name;
}

// ---- render context ----

void RecordingRenderContext::SetVertexInputLayout(R::VertexInputLayout* layout)
{
    owner_.Note("SetVertexInputLayout", 0, layout);
    bound_.inputLayout = Cast<RecordingVertexInputLayout>(layout);
}

// The pending state has room for one vertex buffer, so the latest call wins whatever its slot.
// Slot and offset are kept only in the call log, the offset as values[1].
void RecordingRenderContext::SetVertexBuffer(uint32_t slot, R::VertexBuffer* buffer, uint32_t stride,
                                             uint32_t offset)
{
    owner_.Note("SetVertexBuffer", slot, buffer, {}, {stride, offset, 0});
    bound_.vertexBuffer = Cast<RecordingVertexBuffer>(buffer);
    bound_.vertexStride = stride;
}

// The offset appears only in the call log, as values[0]; a DrawRecord does not carry it.
void RecordingRenderContext::SetIndexBuffer(R::IndexBuffer* buffer, uint32_t offset)
{
    owner_.Note("SetIndexBuffer", 0, buffer, {}, {offset, 0, 0});
    bound_.indexBuffer = Cast<RecordingIndexBuffer>(buffer);
}

void RecordingRenderContext::SetPrimitiveTopology(R::PrimitiveTopology topology)
{
    // The topology's numeric value travels in the slot field of the logged call.
    owner_.Note("SetPrimitiveTopology", static_cast<uint32_t>(topology));
    bound_.topology = topology;
}

void RecordingRenderContext::SetShaderProgram(R::ShaderProgram* program)
{
    owner_.Note("SetShaderProgram", 0, program);
    bound_.program = Cast<RecordingShaderProgram>(program);
}

// Despite its name, vertexBuffers_ holds the constant buffers of the vertex stage by slot. Only
// the pointer is kept here; the bytes are read when a draw is made, so a buffer updated after
// binding is seen with its new contents.
void RecordingRenderContext::SetVertexConstantBuffer(uint32_t slot, R::ConstantBuffer* buffer)
{
    owner_.Note("SetVertexConstantBuffer", slot, buffer);
    vertexBuffers_[slot] = Cast<RecordingConstantBuffer>(buffer);
}

void RecordingRenderContext::SetPixelConstantBuffer(uint32_t slot, R::ConstantBuffer* buffer)
{
    owner_.Note("SetPixelConstantBuffer", slot, buffer);
    pixelBuffers_[slot] = Cast<RecordingConstantBuffer>(buffer);
}

// Binding something that is not a RecordingTexture removes the slot, so a draw's texture map lists
// only slots with a texture in them. The call is logged either way.
void RecordingRenderContext::SetPixelTexture(uint32_t slot, R::Texture* texture)
{
    owner_.Note("SetPixelTexture", slot, texture);
    if (Cast<RecordingTexture>(texture) != nullptr)
        bound_.textures[slot] = texture;
    else
        bound_.textures.erase(slot);
}

void RecordingRenderContext::SetBlendState(R::BlendState* state)
{
    owner_.Note("SetBlendState", 0, state);
    bound_.blendState = Cast<RecordingBlendState>(state);
}

// Logged only: a DrawRecord has no rasterizer field, so a test has to look for this in the call
// list. The same goes for the depth-stencil state below.
void RecordingRenderContext::SetRasterizerState(R::RasterizerState* state)
{
    owner_.Note("SetRasterizerState", 0, state);
}

void RecordingRenderContext::SetDepthStencilState(R::DepthStencilState* state)
{
    owner_.Note("SetDepthStencilState", 0, state);
}

// Only the occupied slot numbers are kept, not which sampler is bound; the sampler itself is in
// the logged call.
void RecordingRenderContext::SetPixelSampler(uint32_t slot, R::SamplerState* sampler)
{
    owner_.Note("SetPixelSampler", slot, sampler);
    if (Cast<RecordingSamplerState>(sampler) != nullptr)
        bound_.samplers.insert(slot);
    else
        bound_.samplers.erase(slot);
}

// The count goes into the slot field of the logged call, and only the first viewport is kept. A
// count of 0 or a null array leaves the previous viewport in force.
void RecordingRenderContext::SetViewports(uint32_t count, const R::Viewport* viewports)
{
    owner_.Note("SetViewports", count);
    if (count > 0 && viewports != nullptr)
        bound_.viewport = viewports[0];
}

// The log receives the full data as passed, while the buffer takes no more than it can hold.
// Updating a 256-byte buffer with 300 bytes logs 300 and stores the first 256; updating it with 64
// replaces the first 64 and leaves the other 192 as they were.
void RecordingRenderContext::UpdateConstantBuffer(R::ConstantBuffer* buffer, uint32_t size, const void* data)
{
    owner_.Note("UpdateConstantBuffer", 0, buffer, Copy(data, size));
    if (auto* recorded = Cast<RecordingConstantBuffer>(buffer); recorded != nullptr && data != nullptr)
        std::memcpy(recorded->bytes.data(), data, std::min<size_t>(size, recorded->bytes.size()));
}

// Writes start at byte 0 and are clamped to the buffer's size. Draw records point at the vertex
// buffer instead of copying it, so when one buffer is refilled between draws, the earlier contents
// are found only in the logged calls.
void RecordingRenderContext::UpdateVertexBuffer(R::VertexBuffer* buffer, uint32_t size, const void* data)
{
    owner_.Note("UpdateVertexBuffer", 0, buffer, Copy(data, size));
    if (auto* recorded = Cast<RecordingVertexBuffer>(buffer); recorded != nullptr && data != nullptr)
        std::memcpy(recorded->bytes.data(), data, std::min<size_t>(size, recorded->bytes.size()));
}

// The logged call names only the target; the depth stencil is visible through the draw records.
void RecordingRenderContext::SetRenderTarget(R::RenderTarget* target, R::DepthStencil* depthStencil)
{
    owner_.Note("SetRenderTarget", 0, target);
    bound_.renderTarget = target;
    bound_.depthStencil = depthStencil;
}

// The clear colour is not recorded, only the target.
void RecordingRenderContext::ClearRenderTarget(R::RenderTarget* target, float, float, float, float)
{
    owner_.Note("ClearRenderTarget", 0, target);
}

void RecordingRenderContext::ClearDepthStencil(R::DepthStencil* depthStencil)
{
    owner_.Note("ClearDepthStencil", 0, depthStencil);
}

// Resets what the next draw will see, with the topology back at TriangleList, but keeps the calls
// and draws already recorded.
void RecordingRenderContext::ClearState()
{
    owner_.Note("ClearState");
    bound_ = DrawRecord{};
    // The constant buffer bindings live outside the DrawRecord, so resetting it does not drop
    // them.
    vertexBuffers_.clear();
    pixelBuffers_.clear();
}

// The count is recorded twice: as values[0] of the call and as count of the draw record, so tests
// can check either call order or bound state.
void RecordingRenderContext::Draw(uint32_t vertexCount)
{
    owner_.Note("Draw", 0, nullptr, {}, {vertexCount, 0, 0});
    Snapshot(false, vertexCount, 0);
}

void RecordingRenderContext::DrawIndexed(uint32_t indexCount, uint32_t firstIndex)
{
    owner_.Note("DrawIndexed", 0, nullptr, {}, {indexCount, firstIndex, 0});
    Snapshot(true, indexCount, firstIndex);
}

// Turns the pending bindings into a finished draw record. It works on a copy, so bindings carry
// over to the next draw until they are changed or cleared.
void RecordingRenderContext::Snapshot(bool indexed, uint32_t count, uint32_t first)
{
    DrawRecord record = bound_;
    record.indexed = indexed;
    record.count = count;
    record.first = first;
    // Constant bytes are copied, not referenced, so each draw keeps its own image. With one buffer
    // bound throughout, update to A, draw, update to B, draw gives A in the first record and B in
    // the second. Slots bound to null are left out.
    for (const auto& [slot, buffer] : vertexBuffers_)
    {
        if (buffer != nullptr)
            record.vertexConstants[slot] = buffer->bytes;
    }
    for (const auto& [slot, buffer] : pixelBuffers_)
    {
        if (buffer != nullptr)
            record.pixelConstants[slot] = buffer->bytes;
    }
    owner_.draws.push_back(std::move(record));
}

// ---- compute context ----

void RecordingComputeContext::SetShaderResouce(uint32_t slot, R::VertexBuffer* buffer)
{
    owner_.Note("SetShaderResouce", slot, buffer);
    bound_.reads[slot] = buffer;
}

void RecordingComputeContext::SetUnorderedAccessBuffer(uint32_t slot, R::VertexBuffer* buffer)
{
    owner_.Note("SetUnorderedAccessBuffer", slot, buffer);
    bound_.writes[slot] = buffer;
}

// Only slot 0 reaches the dispatch record; bindings to other slots show up in the call log alone.
void RecordingComputeContext::SetConstantBuffer(uint32_t slot, R::ConstantBuffer* buffer)
{
    owner_.Note("SetConstantBuffer", slot, buffer);
    if (slot == 0)
        constants_ = Cast<RecordingConstantBuffer>(buffer);
}

void RecordingComputeContext::SetComputeShader(R::ComputeShader* shader)
{
    owner_.Note("SetComputeShader", 0, shader);
    bound_.shader = Cast<RecordingComputeShader>(shader);
}

// Logged under a name of its own because both contexts write to the same list and the render
// context also has an UpdateConstantBuffer.
void RecordingComputeContext::UpdateConstantBuffer(R::ConstantBuffer* buffer, uint32_t size, const void* data)
{
    owner_.Note("ComputeUpdateConstantBuffer", 0, buffer, Copy(data, size));
    if (auto* recorded = Cast<RecordingConstantBuffer>(buffer); recorded != nullptr && data != nullptr)
        std::memcpy(recorded->bytes.data(), data, std::min<size_t>(size, recorded->bytes.size()));
}

// The pending bindings are copied and kept, so several dispatches can follow one set-up. The slot
// 0 bytes are taken now, so later updates leave this record unchanged; with no slot 0 buffer,
// constants stays empty.
void RecordingComputeContext::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    owner_.Note("Dispatch", 0, nullptr, {}, {groupsX, groupsY, groupsZ});
    DispatchRecord record = bound_;
    record.groups[0] = groupsX;
    record.groups[1] = groupsY;
    record.groups[2] = groupsZ;
    if (constants_ != nullptr)
        record.constants = constants_->bytes;
    owner_.dispatches.push_back(std::move(record));
}

// Drops the pending compute bindings only; recorded dispatches and the render context's bindings
// stay.
void RecordingComputeContext::ClearState()
{
    owner_.Note("ComputeClearState");
    bound_ = DispatchRecord{};
    constants_ = nullptr;
}

// ---- subsystem ----

RecordingRenderSubsystem::RecordingRenderSubsystem() = default;
RecordingRenderSubsystem::~RecordingRenderSubsystem() = default;

// The context is only checked for null and is not stored. The two contexts refer back to this
// object, so it must outlive them. A second call replaces them with fresh ones that have nothing
// bound, and pointers from the getters before it become invalid.
bool RecordingRenderSubsystem::Initialize(Core::Context* context)
{
    if (context == nullptr)
        return false;
    renderContext_ = std::make_unique<RecordingRenderContext>(*this);
    computeContext_ = std::make_unique<RecordingComputeContext>(*this);
    return true;
}

// After this the getters return null, while calls, draws and dispatches remain.
void RecordingRenderSubsystem::Finalize()
{
    renderContext_.reset();
    computeContext_.reset();
}

// Restarts the count, so n is relative to this call. A factory has one such entry at a time:
// arming it again replaces the earlier number.
void RecordingRenderSubsystem::FailCall(const std::string& factory, int n)
{
    failingCalls_[factory] = n;
    callCounts_[factory] = 0;
}

// Each factory calls this once, ahead of its argument checks, so calls rejected for bad arguments
// are counted too.
bool RecordingRenderSubsystem::Fails(const char* factory)
{
    const auto failing = failingCalls_.find(factory);
    // The count moves only for factories armed through FailCall(). With n = 2 the first call
    // counts 1 and passes, the second counts 2 and fails, and the third counts 3 and passes again.
    const bool failsThisCall = failing != failingCalls_.end() && ++callCounts_[factory] == failing->second;
    return failsThisCall || failingFactories.count(factory) != 0;
}

std::shared_ptr<R::Texture> RecordingRenderSubsystem::CreateTexture(R::TextureFormat format, uint32_t width,
                                                                    uint32_t height)
{
    // RGBA8 is the only format accepted, in line with RecordingTexture, which reports that format
    // for every instance.
    if (Fails("CreateTexture") || format != R::TextureFormat::RGBA8)
        return nullptr;
    return std::make_shared<RecordingTexture>(width, height);
}

std::shared_ptr<R::Texture> RecordingRenderSubsystem::CreateTextureFromFile(const std::filesystem::path& path)
{
    // The error_code overload makes an unreadable path count as missing instead of throwing. A
    // forced failure logs the same message as a missing file.
    std::error_code error;
    if (Fails("CreateTextureFromFile") || !std::filesystem::is_regular_file(path, error))
    {
        spdlog::error("RecordingRenderSubsystem::CreateTextureFromFile(): cannot open [{}]", path.string());
        return nullptr;
    }
    return std::make_shared<RecordingTexture>(1, 1, path);
}

std::shared_ptr<R::RenderTarget> RecordingRenderSubsystem::CreateRenderTarget(R::TextureFormat format,
                                                                              uint32_t width, uint32_t height)
{
    if (Fails("CreateRenderTarget") || format != R::TextureFormat::RGBA8)
        return nullptr;
    return std::make_shared<RecordingRenderTarget>(width, height);
}

// Always returns null and does not consult Fails(), so naming it in FailCall() or failingFactories
// changes nothing.
std::shared_ptr<R::DepthStencil> RecordingRenderSubsystem::CreateDepthStencil(R::TextureFormat, uint32_t,
                                                                              uint32_t)
{
    return nullptr;
}

std::shared_ptr<R::VertexBuffer> RecordingRenderSubsystem::CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                                              R::VertexBufferAccess access,
                                                                              const void* data)
{
    if (Fails("CreateVertexBuffer") || stride == 0 || count == 0)
        return nullptr;
    auto buffer = std::make_shared<RecordingVertexBuffer>(stride, count, access, data);
    // This extra owner keeps the buffer alive after the caller lets go, so the vertex buffer
    // pointers in draw records can still be read.
    vertexBuffers.push_back(buffer);
    return buffer;
}

// Forwards to the overload above, so either form counts as one "CreateVertexBuffer" call.
std::shared_ptr<R::VertexBuffer> RecordingRenderSubsystem::CreateVertexBuffer(uint32_t stride, uint32_t count,
                                                                              const void* data)
{
    return CreateVertexBuffer(stride, count, R::VertexBufferAccess::VertexOnly, data);
}

// The index data is not kept; only type and count are, which is enough for the size.
std::shared_ptr<R::IndexBuffer> RecordingRenderSubsystem::CreateIndexBuffer(R::IndexType type, uint32_t count,
                                                                            const void*)
{
    if (Fails("CreateIndexBuffer") || count == 0 || R::GetIndexSize(type) == 0)
        return nullptr;
    return std::make_shared<RecordingIndexBuffer>(type, count);
}

std::shared_ptr<R::ConstantBuffer> RecordingRenderSubsystem::CreateConstantBuffer(uint32_t size,
                                                                                  const void* data)
{
    if (Fails("CreateConstantBuffer") || size == 0)
        return nullptr;
    auto buffer = std::make_shared<RecordingConstantBuffer>(size);
    // Without data the buffer stays zero-filled; with it, data must hold size bytes.
    if (data != nullptr)
        std::memcpy(buffer->bytes.data(), data, size);
    return buffer;
}

std::shared_ptr<R::BlendState> RecordingRenderSubsystem::CreateBlendState(const R::BlendDesc* desc)
{
    if (Fails("CreateBlendState") || desc == nullptr)
        return nullptr;
    return std::make_shared<RecordingBlendState>(*desc);
}

// The description is dropped for this state and for the depth-stencil and sampler states below, so
// only their creation and binding can be checked. Blend states do keep theirs.
std::shared_ptr<R::RasterizerState> RecordingRenderSubsystem::CreateRasterizerState(const R::RasterizerDesc&)
{
    return Fails("CreateRasterizerState") ? nullptr : std::make_shared<RecordingRasterizerState>();
}

std::shared_ptr<R::DepthStencilState>
RecordingRenderSubsystem::CreateDepthStencilState(const R::DepthStencilDesc&)
{
    return Fails("CreateDepthStencilState") ? nullptr : std::make_shared<RecordingDepthStencilState>();
}

std::shared_ptr<R::SamplerState> RecordingRenderSubsystem::CreateSamplerState(const R::SamplerDesc&)
{
    return Fails("CreateSamplerState") ? nullptr : std::make_shared<RecordingSamplerState>();
}

// The program must be one made by this backend. The elements are copied into the layout, so tests
// can compare them after the caller's array is gone.
std::shared_ptr<R::VertexInputLayout>
RecordingRenderSubsystem::CreateVertexInputLayout(R::ShaderProgram* program, uint32_t count,
                                                  const R::VertexInputElement* elements)
{
    if (Fails("CreateVertexInputLayout") || Cast<RecordingShaderProgram>(program) == nullptr)
        return nullptr;
    auto layout = std::make_shared<RecordingVertexInputLayout>();
    for (uint32_t i = 0; i < count; ++i)
        layout->elements.push_back({elements[i].semanticName, elements[i].location, elements[i].format,
                                    elements[i].inputSlot, elements[i].byteOffset});
    return layout;
}

// Source and size are ignored and nothing is compiled, so any text will do. A shader can be made
// to fail by factory or by entry name; the factory check runs first, so a call rejected for its
// entry still counts towards FailCall(). Pixel and compute shaders follow the same pattern.
std::shared_ptr<R::VertexShader> RecordingRenderSubsystem::CreateVertexShader(const void*, uint64_t,
                                                                              const R::ShaderDesc& desc)
{
    if (Fails("CreateVertexShader") || failingEntries.count(std::string(desc.entry)) != 0)
        return nullptr;
    auto shader = std::make_shared<RecordingVertexShader>();
    shader->desc = Record(desc);
    return shader;
}

std::shared_ptr<R::PixelShader> RecordingRenderSubsystem::CreatePixelShader(const void*, uint64_t,
                                                                            const R::ShaderDesc& desc)
{
    if (Fails("CreatePixelShader") || failingEntries.count(std::string(desc.entry)) != 0)
        return nullptr;
    auto shader = std::make_shared<RecordingPixelShader>();
    shader->desc = Record(desc);
    return shader;
}

// The program shares ownership of both shaders, so the caller may release its own pointers.
std::shared_ptr<R::ShaderProgram>
RecordingRenderSubsystem::CreateShaderProgram(const std::shared_ptr<R::VertexShader>& vertexShader,
                                              const std::shared_ptr<R::PixelShader>& pixelShader)
{
    if (Fails("CreateShaderProgram") || vertexShader == nullptr || pixelShader == nullptr)
        return nullptr;
    auto program = std::make_shared<RecordingShaderProgram>();
    program->vertex = vertexShader;
    program->pixel = pixelShader;
    return program;
}

std::shared_ptr<R::ComputeShader> RecordingRenderSubsystem::CreateComputeShader(const void*, uint64_t,
                                                                                const R::ShaderDesc& desc)
{
    if (Fails("CreateComputeShader") || failingEntries.count(std::string(desc.entry)) != 0)
        return nullptr;
    auto shader = std::make_shared<RecordingComputeShader>();
    shader->desc = Record(desc);
    return shader;
}

// Every context call ends up here, before any draw or dispatch record is added. The object is a
// plain pointer that does not keep its target alive, so use it for identity unless the object is
// known to still exist.
void RecordingRenderSubsystem::Note(std::string op, uint32_t slot, const Core::Object* object,
                                    std::vector<uint8_t> bytes, std::array<uint32_t, 3> values)
{
    RecordedCall call;
    call.op = std::move(op);
    call.slot = slot;
    call.object = object;
    call.bytes = std::move(bytes);
    std::copy(values.begin(), values.end(), call.values);
    calls.push_back(std::move(call));
}

// Lets a test separate set-up from the part it checks. Bindings, the vertexBuffers list and the
// failure settings are left alone, so a draw made afterwards still sees the earlier state.
void RecordingRenderSubsystem::ClearRecords()
{
    calls.clear();
    draws.clear();
    dispatches.clear();
}

std::vector<std::string> RecordingRenderSubsystem::Ops() const
{
    std::vector<std::string> ops;
    for (const RecordedCall& call : calls)
        ops.push_back(call.op);
    return ops;
}

// ---- environment ----

RecordingEnvironment::RecordingEnvironment()
{
    std::random_device random;
    // The random suffix keeps environments that exist at the same time, in one process or several,
    // from sharing a folder in practice.
    folder = std::filesystem::temp_directory_path() / ("halvo-recording-" + std::to_string(random()));
    std::filesystem::create_directories(folder / "Shaders");
    // Each file holds a single comment line with its stem, e.g. "// Copy". The temporary stream
    // closes at the end of the statement, so the files are complete before the resource manager is
    // given the folder.
    for (const char* stem : {"Copy", "HomographyCopy", "Simple", "Default", "SkinningCS", "BlendShapeCS"})
        std::ofstream(folder / "Shaders" / (std::string(stem) + ".glsl")) << "// " << stem << "\n";

    context.SetGraphicsAPI(1);
    backend = std::make_shared<RecordingRenderSubsystem>();
    // The backend's contexts exist before it is registered, so whoever finds it through the
    // context can use them at once.
    backend->Initialize(&context);
    resources = std::make_shared<Core::ResourceManager>();
    resources->AddSearchDirectory(folder);
    shaders = std::make_shared<R::ShaderManager>();
    context.AddSubsystem(backend);
    context.AddSubsystem(resources);
    context.AddSubsystem(shaders);
}

RecordingEnvironment::~RecordingEnvironment()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor; files
    // that could not be removed stay in the temporary directory.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

} // namespace HalvoViewer::Testing
