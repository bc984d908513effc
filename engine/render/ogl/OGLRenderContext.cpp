/*
 * Turns engine objects into GL names and descriptors on the CPU side, then replays them when work
 * is issued. For a draw the path is setter, state_, Apply, the GL draw call and Unbind, with a
 * mask of enabled attributes carried from Apply to Unbind. Clears and buffer updates skip state_
 * and reach GL at once. Initialize has to succeed first, since draws and clears bind the
 * framebuffer and vertex array it makes. The compute half keeps separate tables that Dispatch
 * binds in full. Stored names hold no reference, so a resource must outlive the draws and
 * dispatches that use it.
 */
#include "engine/render/ogl/OGLRenderContext.h"

#include "engine/render/ogl/OGLContextLife.h"
#include "engine/render/ogl/OGLResources.h"

#include <algorithm>
#include <glad/gl.h>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Render::OGL
{

namespace
{

GLenum BlendEquation(BlendOp op)
{
    switch (op)
    {
    case BlendOp::Add:
        return GL_FUNC_ADD;
    case BlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min:
        return GL_MIN;
    case BlendOp::Max:
        return GL_MAX;
    }
    // Reached only by a value outside the enum; 0 is no blend equation, so GL rejects the call and
    // keeps the previous one.
    return 0;
}

GLenum BlendFunction(BlendFactor factor)
{
    switch (factor)
    {
    case BlendFactor::Zero:
        return GL_ZERO;
    case BlendFactor::One:
        return GL_ONE;
    case BlendFactor::SrcColor:
        return GL_SRC_COLOR;
    case BlendFactor::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DestAlpha:
        return GL_DST_ALPHA;
    case BlendFactor::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::DestColor:
        return GL_DST_COLOR;
    case BlendFactor::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ZERO;
}

// A result of 0 means no match and tells ApplySwitches to leave the depth function alone.
GLenum DepthFunction(ComparisonFunc func)
{
    switch (func)
    {
    case ComparisonFunc::Never:
        return GL_NEVER;
    case ComparisonFunc::Less:
        return GL_LESS;
    case ComparisonFunc::Equal:
        return GL_EQUAL;
    case ComparisonFunc::LessEqual:
        return GL_LEQUAL;
    case ComparisonFunc::Greater:
        return GL_GREATER;
    case ComparisonFunc::NotEqual:
        return GL_NOTEQUAL;
    case ComparisonFunc::GreaterEqual:
        return GL_GEQUAL;
    case ComparisonFunc::Always:
        return GL_ALWAYS;
    }
    return 0;
}

GLenum DrawMode(PrimitiveTopology topology)
{
    switch (topology)
    {
    case PrimitiveTopology::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    return GL_POINTS;
}

// Bytes per index, used by DrawIndexed to turn an index position into a byte offset:
// GL_UNSIGNED_SHORT gives 2, so index 6 starts 12 bytes in.
uint32_t GLIndexSize(uint32_t type)
{
    switch (type)
    {
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_UNSIGNED_INT:
        return 4;
    default:
        return 0;
    }
}

// Overwrites the first `size` bytes of an existing store and leaves the rest as it was. The store
// must already be at least that large, because glBufferSubData never grows it and fails with an
// error instead. The target is left unbound afterwards.
void UpdateBuffer(GLenum target, uint32_t name, uint32_t size, const void* data)
{
    if (data == nullptr)
        return;
    glBindBuffer(target, name);
    glBufferSubData(target, 0, size, data);
    glBindBuffer(target, 0);
}

} // namespace

// Builds the record used both at construction and by ClearState. Its rasterizer and depth values
// equal the ones SetRasterizerState and SetDepthStencilState fall back to, so a state never set
// and a state set to null behave alike; keep the two places in step. The viewports start with zero
// size, so a viewport has to be set before a draw can show anything.
OGLRenderContext::State OGLRenderContext::ConstructedState()
{
    State state;
    for (auto& viewport : state.viewports)
        viewport = Viewport{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (auto& attribute : state.attributes)
        attribute = OGLVertexAttribute{};
    state.rasterizer = RasterizerDesc{1, 0, 1};
    state.depth = DepthStencilDesc{1, ComparisonFunc::Less};
    return state;
}

OGLRenderContext::OGLRenderContext() : state_(ConstructedState()) {}

OGLRenderContext::~OGLRenderContext()
{
    // A context that never got through the start of Initialize has life_ 0, which counts as dead.
    // Once the GL context is gone, a newer one may use the same numbers for its own objects, and
    // deleting by number would then destroy those.
    if (!OGLContextLife::IsAlive(life_))
        return;
    if (framebuffer_ != 0)
        glDeleteFramebuffers(1, &framebuffer_);
    if (vertexArray_ != 0)
        glDeleteVertexArrays(1, &vertexArray_);
}

bool OGLRenderContext::Initialize()
{
    // The entry points stay null until a window has made its context current and loaded them;
    // without them (no window, no driver for the context, a failed loader) nothing can start.
    if (glad_glGenFramebuffers == nullptr || glad_glGenVertexArrays == nullptr ||
        glad_glGetIntegerv == nullptr)
    {
        spdlog::error("OGLRenderContext::Initialize(): OpenGL 4.3 required, the context gives {}.{}", 0, 0);
        return false;
    }

    // Taken before the objects are made, so the destructor can delete them even when one of the
    // checks below makes this method return false.
    life_ = OGLContextLife::Current();
    glGenFramebuffers(1, &framebuffer_);
    glGenVertexArrays(1, &vertexArray_);

    for (auto& binding : state_.vertexBuffers)
        binding = VertexBufferBinding{};
    state_.indexBuffer = IndexBufferBinding{};

    // Vertex-stage and pixel-stage constant buffers share the binding numbers.
    GLint bindings = 0;
    // If the query fails GL writes nothing, the value stays 0 and the test below refuses the
    // context.
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &bindings);
    if (bindings < static_cast<GLint>(kMaxBindings))
    {
        spdlog::error("OGLRenderContext::Initialize(): GL_MAX_UNIFORM_BUFFER_BINDGS too small: {}", bindings);
        return false;
    }

    // The shaders are "#version 430" with compute and storage buffers; a context that only
    // gives what was requested (3.2 core) cannot run them.
    GLint major = 0;
    GLint minor = 0;
    // Both parts count: 3.3 fails on major, 4.2 fails on minor, 4.3 and 4.6 pass. A context too
    // old to know these queries leaves both at 0 and fails as well.
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 4 || (major == 4 && minor < 3))
    {
        spdlog::error("OGLRenderContext::Initialize(): OpenGL 4.3 required, the context gives {}.{}", major,
                      minor);
        return false;
    }

    for (auto& buffer : state_.uniformBuffers)
        buffer = 0;
    return true;
}

// Copies the attribute table into the record, so later draws don't read the layout object again.
// Without a GL layout the table is emptied and draws run with no vertex attributes.
void OGLRenderContext::SetVertexInputLayout(VertexInputLayout* layout)
{
    const auto* oglLayout = Core::Cast<OGLVertexInputLayout>(layout);
    if (oglLayout == nullptr)
    {
        for (auto& attribute : state_.attributes)
            attribute = OGLVertexAttribute{};
        state_.attributeCount = 0;
        return;
    }
    // The whole fixed-size table is copied, not just the used part, so GetAttributes must point to
    // kMaxVertexAttributes entries. Apply looks only at the first attributeCount of them.
    std::copy_n(oglLayout->GetAttributes(), kMaxVertexAttributes, state_.attributes);
    state_.attributeCount = oglLayout->GetAttributeCount();
}

// Records name, stride and byte offset for one input slot; slots 16 and above are ignored. The
// attributes that read from the slot are matched to it only in Apply, so layout and buffers may be
// set in either order.
void OGLRenderContext::SetVertexBuffer(uint32_t slot, VertexBuffer* buffer, uint32_t stride, uint32_t offset)
{
    if (slot >= kMaxBindings)
        return;
    const auto* oglBuffer = Core::Cast<OGLVertexBuffer>(buffer);
    state_.vertexBuffers[slot] = oglBuffer != nullptr
                                     ? VertexBufferBinding{oglBuffer->GetBufferName(), stride, offset}
                                     : VertexBufferBinding{};
}

void OGLRenderContext::SetIndexBuffer(IndexBuffer* buffer, uint32_t offset)
{
    const auto* oglBuffer = Core::Cast<OGLIndexBuffer>(buffer);
    if (oglBuffer == nullptr)
    {
        // This also sets the index type back to 0, which makes DrawIndexed skip its draw call.
        state_.indexBuffer = IndexBufferBinding{};
        return;
    }
    state_.indexBuffer.buffer = oglBuffer->GetBufferName();
    // In bytes, not indices; DrawIndexed adds the position of the first index to it.
    state_.indexBuffer.offset = offset;
    switch (oglBuffer->GetIndexType())
    {
    case IndexType::UInt8:
        state_.indexBuffer.type = GL_UNSIGNED_BYTE;
        break;
    case IndexType::UInt16:
        state_.indexBuffer.type = GL_UNSIGNED_SHORT;
        break;
    case IndexType::UInt32:
        state_.indexBuffer.type = GL_UNSIGNED_INT;
        break;
    }
}

void OGLRenderContext::SetPrimitiveTopology(PrimitiveTopology topology)
{
    // Kept outside state_, so ClearState does not change it.
    topology_ = topology;
}

void OGLRenderContext::SetShaderProgram(ShaderProgram* program)
{
    // Null leaves the recorded program as it was.
    if (const auto* oglProgram = Core::Cast<OGLShaderProgram>(program))
        state_.program = oglProgram->GetProgramName();
}

// Serves both shader stages with one table, so the last call for a slot wins: a vertex buffer put
// in slot 2 is replaced by a pixel buffer put in slot 2. Shaders of one program therefore need
// distinct slots for distinct data.
void OGLRenderContext::SetConstantBuffer(uint32_t slot, ConstantBuffer* buffer)
{
    if (slot >= kMaxBindings)
        return;
    const auto* oglBuffer = Core::Cast<OGLConstantBuffer>(buffer);
    state_.uniformBuffers[slot] = oglBuffer != nullptr ? oglBuffer->GetBufferName() : 0;
}

void OGLRenderContext::SetVertexConstantBuffer(uint32_t slot, ConstantBuffer* buffer)
{
    SetConstantBuffer(slot, buffer);
}

void OGLRenderContext::SetPixelConstantBuffer(uint32_t slot, ConstantBuffer* buffer)
{
    SetConstantBuffer(slot, buffer);
}

void OGLRenderContext::SetPixelTexture(uint32_t slot, Texture* texture)
{
    if (slot >= kMaxBindings)
        return;
    const auto* oglTexture = Core::Cast<OGLTexture>(texture);
    // Name 0 is recorded for a missing texture, and Apply then binds it, which empties the unit.
    state_.units[slot].texture = oglTexture != nullptr ? oglTexture->GetTextureName() : 0;
}

void OGLRenderContext::SetBlendState(BlendState* state)
{
    const auto* oglState = Core::Cast<OGLBlendState>(state);
    // All eight targets are rewritten on each call, so nothing of the earlier blend state
    // survives, and without a GL state each one gets the default descriptor.
    for (uint32_t i = 0; i < kMaxBlendTargets; ++i)
        state_.blend[i] = oglState != nullptr ? oglState->GetDesc().renderTarget[i] : RenderTargetBlendDesc{};
}

void OGLRenderContext::SetRasterizerState(RasterizerState* state)
{
    const auto* oglState = Core::Cast<OGLRasterizerState>(state);
    state_.rasterizer = oglState != nullptr ? oglState->GetDesc() : RasterizerDesc{1, 0, 1};
}

void OGLRenderContext::SetDepthStencilState(DepthStencilState* state)
{
    const auto* oglState = Core::Cast<OGLDepthStencilState>(state);
    state_.depth = oglState != nullptr ? oglState->GetDesc() : DepthStencilDesc{1, ComparisonFunc::Less};
}

void OGLRenderContext::SetPixelSampler(uint32_t slot, SamplerState* sampler)
{
    if (slot >= kMaxBindings)
        return;
    const auto* oglSampler = Core::Cast<OGLSamplerState>(sampler);
    // A bound sampler object overrides the filter and wrap settings stored in the texture; 0 gives
    // the texture's own settings back their effect.
    state_.units[slot].sampler = oglSampler != nullptr ? oglSampler->GetSamplerName() : 0;
}

void OGLRenderContext::SetViewports(uint32_t count, const Viewport* viewports)
{
    if (viewports == nullptr)
        return;
    // Only the given entries change. With count 2, viewports 0 and 1 are replaced and 2 to 7 keep
    // their values; a count of 12 is cut to 8, so `viewports` is read no further than that.
    std::copy_n(viewports, std::min(count, kMaxViewports), state_.viewports);
}

// Writes to GL immediately, so a draw issued before this call uses the old contents and one issued
// after it uses the new.
void OGLRenderContext::UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data)
{
    if (const auto* oglBuffer = Core::Cast<OGLConstantBuffer>(buffer))
        UpdateBuffer(GL_UNIFORM_BUFFER, oglBuffer->GetBufferName(), size, data);
}

void OGLRenderContext::UpdateVertexBuffer(VertexBuffer* buffer, uint32_t size, const void* data)
{
    if (const auto* oglBuffer = Core::Cast<OGLVertexBuffer>(buffer))
        UpdateBuffer(GL_ARRAY_BUFFER, oglBuffer->GetBufferName(), size, data);
}

// Only records the names; the attachments are made in Apply. Either part may be missing and is
// then stored as 0, which detaches it.
void OGLRenderContext::SetRenderTarget(RenderTarget* target, DepthStencil* depthStencil)
{
    const auto* oglTarget = Core::Cast<OGLRenderTarget>(target);
    state_.colorTexture = oglTarget != nullptr ? oglTarget->GetTextureName() : 0;
    const auto* oglDepth = Core::Cast<OGLDepthStencil>(depthStencil);
    state_.depthRenderbuffer = oglDepth != nullptr ? oglDepth->GetRenderbuffer() : 0;
    // With no depth buffer this is true, so that Apply attaches name 0 to the combined point and
    // empties depth and stencil together.
    state_.depthHasStencil = oglDepth == nullptr || oglDepth->GetFormat() != TextureFormat::D16;
}

// Borrows framebuffer_ for the clear and leaves the recorded render target untouched, so a target
// can be cleared without being the one that draws go to.
void OGLRenderContext::ClearRenderTarget(RenderTarget* target, float red, float green, float blue,
                                         float alpha)
{
    const auto* oglTarget = Core::Cast<OGLRenderTarget>(target);
    const auto* texture = oglTarget != nullptr ? Core::Cast<OGLTexture>(oglTarget->GetTexture()) : nullptr;
    // Attaching name 0 would leave the framebuffer without a color image to clear.
    if (texture == nullptr || texture->GetTextureName() == 0)
        return;

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetTextureName(), 0);
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    // Detached while the framebuffer is still bound, since these calls act on the bound one;
    // otherwise the texture would stay attached to framebuffer_ after the clear.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void OGLRenderContext::ClearDepthStencil(DepthStencil* depthStencil)
{
    const auto* oglDepth = Core::Cast<OGLDepthStencil>(depthStencil);
    if (oglDepth == nullptr || oglDepth->GetRenderbuffer() == 0)
        return;

    // A depth-only renderbuffer at the stencil attachment would leave the framebuffer
    // incomplete and the clear undone.
    const bool hasStencil = oglDepth->GetFormat() != TextureFormat::D16;
    const uint32_t renderbuffer = oglDepth->GetRenderbuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    if (hasStencil)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    glClear(GL_DEPTH_BUFFER_BIT);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    // Emptied even when no stencil was attached, which then changes nothing. A leftover here would
    // matter, because Apply touches only the depth point for a D16 buffer and would draw with the
    // old stencil part beside it.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Resets the record and also the GL state that Unbind leaves standing after a draw: textures,
// samplers, blending, rasterizer and depth switches.
void OGLRenderContext::ClearState()
{
    // Must come before ApplySwitches, which reads the switches from state_.
    state_ = ConstructedState();
    for (uint32_t i = 0; i < kMaxBindings; ++i)
    {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(i, 0);
    }
    ApplySwitches();
}

// Sends blend, rasterizer and depth settings to GL. Used by Apply before each draw and by
// ClearState to bring GL back to the defaults; the settings stay in force until the next of these
// calls.
void OGLRenderContext::ApplySwitches()
{
    for (uint32_t i = 0; i < kMaxBlendTargets; ++i)
    {
        const RenderTargetBlendDesc& blend = state_.blend[i];
        // A disabled target keeps its old equation and factors in GL; they have no effect until
        // blending is enabled, and that path sets them anew.
        if (blend.enable == 0)
        {
            glDisablei(GL_BLEND, i);
            continue;
        }
        glEnablei(GL_BLEND, i);
        glBlendEquationSeparatei(i, BlendEquation(blend.blendOp), BlendEquation(blend.blendOpAlpha));
        glBlendFuncSeparatei(i, BlendFunction(blend.srcBlend), BlendFunction(blend.destBlend),
                             BlendFunction(blend.srcBlendAlpha), BlendFunction(blend.destBlendAlpha));
    }

    const RasterizerDesc& rasterizer = state_.rasterizer;
    // 0 draws outlines and 1 fills; for another value the polygon mode of the previous draw stays.
    if (rasterizer.fillMode == 0)
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    else if (rasterizer.fillMode == 1)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // 0 culls nothing, 1 culls front faces and 2 back faces.
    if (rasterizer.cullMode == 0)
    {
        glDisable(GL_CULL_FACE);
    }
    else if (rasterizer.cullMode == 1)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    }
    else if (rasterizer.cullMode == 2)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
    // Set even when culling is off, because the winding also decides what a shader sees in
    // gl_FrontFacing.
    glFrontFace(rasterizer.frontCounterClockwise != 0 ? GL_CCW : GL_CW);

    if (state_.depth.depthEnable != 0)
    {
        glEnable(GL_DEPTH_TEST);
        if (const GLenum func = DepthFunction(state_.depth.depthFunc); func != 0)
            glDepthFunc(func);
    }
    else
    {
        // With the test off GL writes no depth either, so such draws leave the depth buffer
        // unchanged.
        glDisable(GL_DEPTH_TEST);
    }
}

// Replays the whole record into GL and reports in enabledAttributes which locations it switched
// on. The caller must pass that mask to Unbind after its draw and must not change state_ in
// between, as Unbind reads the uniform buffer table again.
void OGLRenderContext::Apply(uint32_t& enabledAttributes)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, state_.colorTexture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                              state_.depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, state_.depthRenderbuffer);

    // y counts from the target's lower edge, as GL does.
    for (uint32_t i = 0; i < kMaxViewports; ++i)
    {
        const Viewport& viewport = state_.viewports[i];
        glViewportIndexedf(i, viewport.topLeftX, viewport.topLeftY, viewport.width, viewport.height);
    }

    glUseProgram(state_.program);
    // Has to precede the attribute calls below, which write into whichever vertex array is bound.
    glBindVertexArray(vertexArray_);

    enabledAttributes = 0;
    const uint64_t count = std::min<uint64_t>(state_.attributeCount, kMaxVertexAttributes);
    for (uint64_t i = 0; i < count; ++i)
    {
        const OGLVertexAttribute& attribute = state_.attributes[i];
        // Attributes with no usable slot or location are passed over. GL reports -1 for an input
        // the program does not use, and a location past the limit would lie outside the range
        // Unbind walks.
        if (attribute.inputSlot >= kMaxBindings || attribute.location < 0 ||
            attribute.location >= static_cast<int32_t>(kMaxVertexAttributes))
            continue;
        const VertexBufferBinding& binding = state_.vertexBuffers[attribute.inputSlot];
        // Start of the buffer data plus place within the vertex: a binding offset of 64 and an
        // attribute offset of 12 give 76. GL takes this number through its pointer parameter as a
        // byte offset into the bound buffer.
        const uintptr_t offset =
            static_cast<uintptr_t>(binding.offset) + static_cast<uint32_t>(attribute.byteOffset);
        // glVertexAttribPointer captures the buffer bound at this moment, so the bind must come
        // first for each attribute; that is also why unbinding after the loop loses nothing.
        glBindBuffer(GL_ARRAY_BUFFER, binding.buffer);
        glVertexAttribPointer(static_cast<GLuint>(attribute.location), attribute.componentCount,
                              attribute.componentType, attribute.normalized ? GL_TRUE : GL_FALSE,
                              static_cast<GLsizei>(binding.stride), reinterpret_cast<const void*>(offset));
        glEnableVertexAttribArray(static_cast<GLuint>(attribute.location));
        // One bit per location: locations 0 and 3 give 1 | 8 = 9.
        enabledAttributes |= 1u << attribute.location;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    for (uint32_t i = 0; i < kMaxBindings; ++i)
    {
        // Empty slots are left as GL has them, and Unbind applies the same test, so a draw resets
        // only the slots it filled.
        if (state_.uniformBuffers[i] != 0)
            glBindBufferBase(GL_UNIFORM_BUFFER, i, state_.uniformBuffers[i]);
    }

    for (uint32_t i = 0; i < kMaxBindings; ++i)
    {
        glActiveTexture(GL_TEXTURE0 + i);
        // Bound for all units, empty ones too, so that a texture from an earlier draw can't remain
        // in a unit this record leaves empty.
        glBindTexture(GL_TEXTURE_2D, state_.units[i].texture);
        glBindSampler(i, state_.units[i].sampler);
    }

    ApplySwitches();
}

// Undoes Apply in an order GL dictates: attribute switches and the index buffer belong to the
// bound vertex array, so they are reset before it is released, and attachments are removed before
// the framebuffer is.
void OGLRenderContext::Unbind(uint32_t enabledAttributes)
{
    for (uint32_t i = 0; i < kMaxBindings; ++i)
    {
        if (state_.uniformBuffers[i] != 0)
            glBindBufferBase(GL_UNIFORM_BUFFER, i, 0);
    }
    for (uint32_t location = 0; location < kMaxVertexAttributes; ++location)
    {
        if ((enabledAttributes & (1u << location)) != 0)
            glDisableVertexAttribArray(location);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    // A texture still attached to an unbound framebuffer would keep its storage even after it is
    // deleted.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void OGLRenderContext::Draw(uint32_t vertexCount)
{
    uint32_t enabled = 0;
    Apply(enabled);
    glDrawArrays(DrawMode(topology_), 0, static_cast<GLsizei>(vertexCount));
    Unbind(enabled);
}

void OGLRenderContext::DrawIndexed(uint32_t indexCount, uint32_t firstIndex)
{
    uint32_t enabled = 0;
    Apply(enabled);
    const IndexBufferBinding& index = state_.indexBuffer;
    // Without an index buffer nothing is drawn, yet Apply has already run, so Unbind below is
    // still needed.
    if (index.type != 0)
    {
        // This binding is stored in the vertex array, so it must follow Apply, which binds that
        // array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index.buffer);
        // With a buffer offset of 100, 16-bit indices and firstIndex 6 the draw starts at 100 + 6
        // * 2 = 112. Both operands are widened first so that the product is not cut to 32 bits on
        // a 64-bit build.
        const uintptr_t offset = static_cast<uintptr_t>(index.offset) +
                                 static_cast<uintptr_t>(firstIndex) * GLIndexSize(index.type);
        glDrawElements(DrawMode(topology_), static_cast<GLsizei>(indexCount), index.type,
                       reinterpret_cast<const void*>(offset));
    }
    Unbind(enabled);
}

// Backs both the read-only and the writable setter with one table, so they compete for slots: a
// later call for slot 1 replaces the earlier one whichever of the two was used.
void OGLComputeContext::SetStorageBuffer(uint32_t slot, VertexBuffer* buffer)
{
    if (slot >= kMaxBindings)
        return;
    const auto* oglBuffer = Core::Cast<OGLVertexBuffer>(buffer);
    storageBuffers_[slot] = oglBuffer != nullptr ? oglBuffer->GetBufferName() : 0;
}

void OGLComputeContext::SetShaderResouce(uint32_t slot, VertexBuffer* buffer)
{
    SetStorageBuffer(slot, buffer);
}

void OGLComputeContext::SetUnorderedAccessBuffer(uint32_t slot, VertexBuffer* buffer)
{
    SetStorageBuffer(slot, buffer);
}

void OGLComputeContext::SetConstantBuffer(uint32_t slot, ConstantBuffer* buffer)
{
    if (slot >= kMaxBindings)
        return;
    const auto* oglBuffer = Core::Cast<OGLConstantBuffer>(buffer);
    uniformBuffers_[slot] = oglBuffer != nullptr ? oglBuffer->GetBufferName() : 0;
}

void OGLComputeContext::SetComputeShader(ComputeShader* shader)
{
    const auto* oglShader = Core::Cast<OGLComputeShader>(shader);
    // Unlike the render context's program setter, a missing shader clears the recorded program.
    program_ = oglShader != nullptr ? oglShader->GetProgram() : 0;
}

void OGLComputeContext::UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data)
{
    if (const auto* oglBuffer = Core::Cast<OGLConstantBuffer>(buffer))
        UpdateBuffer(GL_UNIFORM_BUFFER, oglBuffer->GetBufferName(), size, data);
}

// Binds program and tables, runs the groups and leaves it all bound; ClearState is what releases
// it. With no program recorded GL refuses the dispatch.
void OGLComputeContext::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    glUseProgram(program_);
    // Empty slots are bound as 0, which drops whatever an earlier dispatch had there.
    for (uint32_t i = 0; i < kMaxBindings; ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, storageBuffers_[i]);
    for (uint32_t i = 0; i < kMaxBindings; ++i)
        glBindBufferBase(GL_UNIFORM_BUFFER, i, uniformBuffers_[i]);
    glDispatchCompute(groupsX, groupsY, groupsZ);
    // The next dispatch reads, and the next draws fetch as vertex input, what this one wrote.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);
}

// Clears the recorded tables and the GL bindings together, so the next dispatch starts from
// nothing and the buffers are no longer bound to these slots.
void OGLComputeContext::ClearState()
{
    program_ = 0;
    std::fill(std::begin(storageBuffers_), std::end(storageBuffers_), 0u);
    std::fill(std::begin(uniformBuffers_), std::end(uniformBuffers_), 0u);
    glUseProgram(0);
    for (uint32_t i = 0; i < kMaxBindings; ++i)
    {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, i, 0);
    }
}

} // namespace HalvoViewer::Engine::Render::OGL
