/*
 * Prepares shaders and GPU state for two passes that sample a texture: a copy with optional
 * blending, and one with separate homography constants for the vertex and pixel stages. Both
 * InitializeShader methods build the common parts with MakeShading, create their own buffers and
 * store everything in members at the end. Setup then uploads the current constants and binds the
 * stored objects to the render context. InitializeShader must have succeeded before Setup runs,
 * since Setup passes the members on without testing them.
 */
#include "engine/render/PostRender.h"

#include "engine/render/RenderLookup.h"

#include <glm/gtc/type_ptr.hpp>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Render
{

HALVO_DEFINE_TYPE(PostRender, "PostRender", RenderComponent)
// Both records hang directly under Object; the renderer compares records exactly.
HALVO_DEFINE_TYPE(PostCopyRender, "PostCopyRender", Core::Object)
HALVO_DEFINE_TYPE(PostHomographyRender, "PostHomographyRender", Core::Object)

namespace
{

// Logs and returns false in one call, so that a failed step can leave its method in a single
// return statement.
bool Fail(std::string_view prefix, std::string_view text)
{
    spdlog::error("{}{}", prefix, text);
    return false;
}

} // namespace

void HomographyConstants::SetMatrix(const glm::mat3& matrix)
{
    // glm stores columns one after another, so row r, column c sits at index r + 3c. Index 6, the
    // top of the third column, lands in entries[0][2], which leaves the entries arranged row by
    // row.
    const float* stored = glm::value_ptr(matrix);
    for (int r = 0; r < 3; ++r)
    {
        entries[r][0] = stored[r];
        entries[r][1] = stored[r + 3];
        entries[r][2] = stored[r + 6];
    }
}

bool PostRender::MakeShading(Core::Context* context, std::string_view stem, std::string_view managerPrefix,
                             std::string_view shaderPrefix, std::string_view prefix, Shading& out)
{
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    if (subsystem == nullptr)
        return false;
    ShaderManager* shaders = FindShaderManager(context);
    if (shaders == nullptr)
        return Fail(managerPrefix, "Shader manager is nullptr");
    const ShaderDesc vertexDesc{stem, "VSMain", {}};
    const ShaderDesc pixelDesc{stem, "PSMain", {}};
    // Each stage is loaded singly first and the result only tested, so the log tells which stage
    // failed before the program is built from both.
    if (shaders->LoadVertexShader(context, vertexDesc) == nullptr)
        return Fail(shaderPrefix, "Failed to load Vertex Shader.");
    if (shaders->LoadPixelShader(context, pixelDesc) == nullptr)
        return Fail(shaderPrefix, "Failed to load Pixel Shader.");
    // Collected in a local and moved to out at the end, so a failure midway leaves the caller's
    // object as it was.
    Shading made;
    made.program = shaders->Load(context, vertexDesc, pixelDesc);
    if (made.program == nullptr)
        return Fail(shaderPrefix, "Failed to load ShaderProgram.");
    // Position and texture coordinate are two floats each, so the second starts at byte 8. The
    // count 2 passed below must match this list.
    const VertexInputElement elements[] = {
        {"POSITION", 0, VertexFormat::Float2, 0, 0},
        {"TEXCOORD", 1, VertexFormat::Float2, 0, 8},
    };
    made.inputLayout = subsystem->CreateVertexInputLayout(made.program.get(), 2, elements);
    if (made.inputLayout == nullptr)
        return Fail(prefix, "Failed to create InputLayout.");
    made.sampler = subsystem->CreateSamplerState(
        SamplerDesc{SamplerFilter::Linear, AddressMode::Wrap, AddressMode::Wrap, AddressMode::Wrap});
    if (made.sampler == nullptr)
        return Fail(prefix, "Failed to create SamplerState.");
    out = std::move(made);
    return true;
}

void PostRender::BindShading(RenderContext* renderContext)
{
    renderContext->SetVertexInputLayout(shading_.inputLayout.get());
    renderContext->SetShaderProgram(shading_.program.get());
}

// ---- copy ----

bool PostCopyRender::InitializeShader(Core::Context* context)
{
    constexpr std::string_view prefix = "PostCopyRender::Initialize(): ";
    constexpr std::string_view shaderPrefix = "PostCopyRender::InitializeShader(): ";
    Shading shading;
    if (!MakeShading(context, "Shaders/Copy", shaderPrefix, shaderPrefix, prefix, shading))
        return false;
    // Needs no null test, as MakeShading has already failed when the subsystem is missing.
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    const BlendDesc blend = MakeAlphaBlendDesc(true);
    auto blendState = subsystem->CreateBlendState(&blend);
    if (blendState == nullptr)
        return Fail(prefix, "Failed to create BlendState.");
    auto pixelConstants = subsystem->CreateConstantBuffer(sizeof(CopyPixelConstants), nullptr);
    if (pixelConstants == nullptr)
        return Fail(prefix, "Failed to create PS ConstantBuffer.");
    // Members change after every creation has succeeded, so a failed call keeps the earlier set.
    shading_ = std::move(shading);
    blendState_ = std::move(blendState);
    pixelConstants_ = std::move(pixelConstants);
    return true;
}

bool PostCopyRender::Setup(Core::Context* context)
{
    RenderContext* renderContext = FindRenderContext(context);
    if (renderContext == nullptr)
        return false;
    // Uploaded on each Setup, so changes made to constants_ since the last call take effect here.
    renderContext->UpdateConstantBuffer(pixelConstants_.get(), sizeof(CopyPixelConstants), &constants_);
    BindShading(renderContext);
    renderContext->SetPixelTexture(0, texture_);
    renderContext->SetPixelSampler(0, shading_.sampler.get());
    renderContext->SetPixelConstantBuffer(0, pixelConstants_.get());
    // Any value but 1 passes null, and blendState_ then stays unused although it was created.
    renderContext->SetBlendState(blendEnable_ == 1 ? blendState_.get() : nullptr);
    return true;
}

// ---- homography ----

bool PostHomographyRender::InitializeShader(Core::Context* context)
{
    constexpr std::string_view prefix = "PostHomographyRender::Initialize(): ";
    Shading shading;
    // Here the InitializeShader prefix marks just a missing shader manager; shader failures are
    // logged under Initialize, unlike in the copy pass.
    if (!MakeShading(context, "Shaders/HomographyCopy", "PostHomographyRender::InitializeShader(): ", prefix,
                     prefix, shading))
        return false;
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    auto vertexConstants = subsystem->CreateConstantBuffer(sizeof(HomographyConstants), nullptr);
    if (vertexConstants == nullptr)
        return Fail(prefix, "Failed to create VS ConstantBuffer.");
    auto pixelConstants = subsystem->CreateConstantBuffer(sizeof(HomographyConstants), nullptr);
    if (pixelConstants == nullptr)
        return Fail(prefix, "Failed to create PS ConstantBuffer.");
    shading_ = std::move(shading);
    vertexConstants_ = std::move(vertexConstants);
    pixelConstants_ = std::move(pixelConstants);
    return true;
}

bool PostHomographyRender::Setup(Core::Context* context)
{
    RenderContext* renderContext = FindRenderContext(context);
    if (renderContext == nullptr)
        return false;
    renderContext->UpdateConstantBuffer(vertexConstants_.get(), sizeof(HomographyConstants), &vertexImage_);
    renderContext->UpdateConstantBuffer(pixelConstants_.get(), sizeof(HomographyConstants), &pixelImage_);
    BindShading(renderContext);
    renderContext->SetVertexConstantBuffer(0, vertexConstants_.get());
    renderContext->SetPixelTexture(0, texture_);
    renderContext->SetPixelSampler(0, shading_.sampler.get());
    // The pixel constants go to slot 1 while the vertex constants use slot 0, so the shader's
    // bindings must agree with both numbers.
    renderContext->SetPixelConstantBuffer(1, pixelConstants_.get());
    // Unlike the copy pass, this Setup makes no call to set a blend state.
    return true;
}

} // namespace HalvoViewer::Engine::Render
