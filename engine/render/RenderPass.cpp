/*
 * Turns the CPU-side state collected by a pass's setters into GPU bindings for one draw. The
 * setters only fill members and constant-buffer images; Setup builds the GPU objects if they are
 * not there yet, binds the input and states, uploads the images and attaches the targets last.
 * DrawIndexed then issues the draw against those bindings, so every setter for a draw must run
 * before its Setup. The simple pass has its own Setup, while Lambert and Phong share one templated
 * path and differ in pixel entry point and pixel constants.
 */
#include "engine/render/RenderPass.h"

#include "engine/render/RenderLookup.h"
#include "engine/render/RenderMesh.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/SceneTexture.h"

#include <cmath>
#include <spdlog/spdlog.h>
#include <string>

namespace HalvoViewer::Engine::Render
{

HALVO_DEFINE_TYPE(RenderPass, "RenderPass", Core::Object)
HALVO_DEFINE_TYPE(SimpleRenderPass, "SimpleRenderPass", RenderPass)
HALVO_DEFINE_TYPE(LambertRenderPass, "LambertRenderPass", RenderPass)
HALVO_DEFINE_TYPE(PhongRenderPass, "PhongRenderPass", RenderPass)

namespace
{

// Pi / 180, for turning the angles that lights store in degrees into the radians std::cos takes.
constexpr float kDegreesToRadians = 0.017453292f;

// What one pass class draws with.
struct PassShading
{
    const char* className;
    // Names the shader source for both stages; the vertex entry is VSMain for every pass, so only
    // the pixel entry varies.
    std::string_view stem;
    std::string_view pixelEntry;
    // Must equal the size of the image the pass uploads, since Upload writes sizeof the image into
    // a buffer created with this many bytes.
    uint32_t vertexConstantsSize;
    uint32_t pixelConstantsSize;
    bool lit; // Default shading: a textured variant, a sampler and the lights buffer
};

// Makes every GPU object of a pass into `out`, stopping at the first failure with its line.
bool MakePassObjects(Core::Context* context, const PassShading& shading, RenderPassObjects& out)
{
    // A missing subsystem returns false without a log line; the failures after this one log
    // through `fail`.
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    if (subsystem == nullptr)
        return false;
    // Logs under the pass's class name and returns false, so each check can report and leave in
    // one statement.
    const auto fail = [&](std::string_view text)
    {
        spdlog::error("{}::InitializeShader(): {}", shading.className, text);
        return false;
    };
    ShaderManager* shaders = FindShaderManager(context);
    if (shaders == nullptr)
        return fail("Shader manager is nullptr");

    // Objects gather in a local so that an early return releases whatever was made so far and
    // leaves `out` as it was.
    RenderPassObjects made;
    const ShaderDesc vertexDesc{shading.stem, "VSMain", {}};
    made.program = shaders->Load(context, vertexDesc, {shading.stem, shading.pixelEntry, {}});
    // The textured variant is the same pair of entry points with USE_DIFFUSE_TEX defined for the
    // pixel stage. It is skipped if the plain program already failed, and the check below then
    // covers both.
    if (made.program != nullptr && shading.lit)
        made.texturedProgram =
            shaders->Load(context, vertexDesc, {shading.stem, shading.pixelEntry, {{"USE_DIFFUSE_TEX", ""}}});
    if (made.program == nullptr || (shading.lit && made.texturedProgram == nullptr))
        return fail("Failed to load ShaderProgram.");

    // The last number is the byte offset in an interleaved vertex: position takes bytes 0-11,
    // normal 12-23 and texture coordinates 24-31, so a vertex needs 32 bytes. The stride itself
    // comes from SetVertexBuffer and has to agree with this.
    const VertexInputElement elements[] = {
        {"POSITION", 0, VertexFormat::Float3, 0, 0},
        {"NORMAL", 1, VertexFormat::Float3, 0, 12},
        {"TEXCOORD", 2, VertexFormat::Float2, 0, 24},
    };
    // Created against the plain program but used with the textured one as well; that works because
    // both are loaded from the same vertexDesc and so take the same inputs.
    made.inputLayout = subsystem->CreateVertexInputLayout(made.program.get(), 3, elements);
    if (made.inputLayout == nullptr)
        return fail("Failed to create InputLayout.");

    const BlendDesc blend = MakeAlphaBlendDesc(false);
    made.blendState = subsystem->CreateBlendState(&blend);
    if (made.blendState == nullptr)
        return fail("Failed to create BlendState.");
    made.rasterizerState = subsystem->CreateRasterizerState(RasterizerDesc{1, 0, 1});
    if (made.rasterizerState == nullptr)
        return fail("Failed to create RasterizerState.");
    made.depthStencilState = subsystem->CreateDepthStencilState(DepthStencilDesc{1, ComparisonFunc::Less});
    if (made.depthStencilState == nullptr)
        return fail("Failed to create DepthStencilState.");

    made.vertexConstants = subsystem->CreateConstantBuffer(shading.vertexConstantsSize, nullptr);
    if (made.vertexConstants == nullptr)
        return fail("Failed to create VS Constant Buffer.");
    made.pixelConstants = subsystem->CreateConstantBuffer(shading.pixelConstantsSize, nullptr);
    if (made.pixelConstants == nullptr)
        return fail("Failed to create PS Constant Buffer.");
    if (shading.lit)
    {
        made.sampler = subsystem->CreateSamplerState(
            SamplerDesc{SamplerFilter::Linear, AddressMode::Wrap, AddressMode::Wrap, AddressMode::Wrap});
        if (made.sampler == nullptr)
            return fail("Failed to create PS Diffuse Texture Sampler State.");
        // Room for the whole light array: 80 bytes times 8 slots is 640, the size of lights_ that
        // SetupLit uploads in one go.
        made.lightConstants = subsystem->CreateConstantBuffer(sizeof(LightConstants) * kMaxLights, nullptr);
        if (made.lightConstants == nullptr)
            return fail("Failed to create PS Lights Constant Buffer.");
    }
    made.clipConstants = subsystem->CreateConstantBuffer(sizeof(ClipConstants), nullptr);
    if (made.clipConstants == nullptr)
        return fail("Failed to create PS Clip Constant Buffer.");

    // Reached only when everything exists, so a pass holds either a full set or none of a failed
    // attempt.
    out = std::move(made);
    return true;
}

// Takes the image by reference so that an array keeps its type: for lights_, T is
// LightConstants[8] and sizeof(T) is 640, not the size of a pointer.
template <typename T> void Upload(RenderContext* renderContext, ConstantBuffer* buffer, const T& image)
{
    renderContext->UpdateConstantBuffer(buffer, sizeof(T), &image);
}

} // namespace

// Halves the full cone angle before taking the cosine: 90 degrees gives cos(45) = 0.707, and 35
// degrees gives cos(17.5), about 0.954. A wider cone has a smaller cosine, so an outer angle above
// the inner one yields cosOuter below cosInner.
float SpotConeCosine(float fullAngleDegrees)
{
    return std::cos(fullAngleDegrees * 0.5f * kDegreesToRadians);
}

// Draws with whatever the preceding Setup bound. Without a render context nothing is drawn and the
// result is still true, so true does not prove that a draw was issued.
bool RenderPass::DrawIndexed(Core::Context* context, uint32_t indexCount, uint32_t firstIndex)
{
    if (RenderContext* renderContext = FindRenderContext(context))
        renderContext->DrawIndexed(indexCount, firstIndex);
    return true;
}

// ---- shared bindings ----

template <typename VertexConstants>
void RenderPassT<VertexConstants>::SetVertexBuffer(std::shared_ptr<VertexBuffer> buffer, uint32_t stride,
                                                   uint32_t offset)
{
    // The pass shares ownership, so the buffer stays alive until another one is set or the pass is
    // destroyed. Nothing reaches the GPU before the next Setup.
    vertexBuffer_ = std::move(buffer);
    vertexStride_ = stride;
    vertexOffset_ = offset;
}

template <typename VertexConstants>
void RenderPassT<VertexConstants>::SetIndexBuffer(std::shared_ptr<IndexBuffer> buffer, uint32_t offset)
{
    indexBuffer_ = std::move(buffer);
    indexOffset_ = offset;
}

template <typename VertexConstants>
void RenderPassT<VertexConstants>::SetViewport(float x, float y, float width, float height)
{
    // Starts as all zeros, so a viewport has to be set before the first Setup for the draw to
    // cover any pixels.
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
}

template <typename VertexConstants> void RenderPassT<VertexConstants>::SetClip(int32_t flag, float modeValue)
{
    // Changes the CPU image only; the next Setup uploads it along with the other constants.
    clipConstants_.flag = flag;
    clipConstants_.modeValue = modeValue;
}

// Returns the context so that Setup can go on binding with it; null tells Setup to give up. Shader
// programs and constant buffers are left to the caller because they differ between passes.
template <typename VertexConstants>
RenderContext* RenderPassT<VertexConstants>::BindCommon(Core::Context* context)
{
    RenderContext* renderContext = FindRenderContext(context);
    if (renderContext == nullptr)
        return nullptr;
    renderContext->SetVertexInputLayout(objects_.inputLayout.get());
    renderContext->SetVertexBuffer(0, vertexBuffer_.get(), vertexStride_, vertexOffset_);
    renderContext->SetIndexBuffer(indexBuffer_.get(), indexOffset_);
    renderContext->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    renderContext->SetBlendState(objects_.blendState.get());
    renderContext->SetRasterizerState(objects_.rasterizerState.get());
    // The last two values are the depth range, fixed at 0 to 1; only the rectangle can be set from
    // outside.
    const Viewport viewport{viewport_[0], viewport_[1], viewport_[2], viewport_[3], 0.0f, 1.0f};
    renderContext->SetViewports(1, &viewport);
    return renderContext;
}

// The targets are raw pointers that the pass does not own, so whoever sets them must keep them
// alive through Setup.
template <typename VertexConstants>
void RenderPassT<VertexConstants>::BindTargets(RenderContext* renderContext)
{
    renderContext->SetRenderTarget(renderTarget_, depthStencil_);
}

// The member definitions live in this source file, so other files can link only against the
// instantiations listed here. A pass with a new vertex-constant type needs its own line.
template class RenderPassT<SimpleVertexConstants>;
template class RenderPassT<DefaultVertexConstants>;

// ---- Simple ----

SimpleRenderPass::SimpleRenderPass() : RenderPassT("SimpleRenderPass") {}

bool SimpleRenderPass::InitializeShader(Core::Context* context)
{
    // With `lit` false no textured program, sampler or light buffer is made, and those members of
    // objects_ stay null.
    const PassShading shading{"SimpleRenderPass",
                              "Shaders/Simple",
                              "PSMain",
                              sizeof(SimpleVertexConstants),
                              sizeof(SimplePixelConstants),
                              false};
    if (!MakePassObjects(context, shading, objects_))
        return false;
    // Set only after success; this flag is what lets Setup skip the build on later draws.
    initialized_ = true;
    return true;
}

bool SimpleRenderPass::Setup(Core::Context* context)
{
    if (!initialized_ && !InitializeShader(context))
        return false;
    RenderContext* renderContext = BindCommon(context);
    if (renderContext == nullptr)
        return false;
    renderContext->SetShaderProgram(objects_.program.get());
    Upload(renderContext, objects_.vertexConstants.get(), vertexConstants_);
    renderContext->SetVertexConstantBuffer(0, objects_.vertexConstants.get());
    Upload(renderContext, objects_.pixelConstants.get(), pixelConstants_);
    // Clip constants sit in pixel slot 2 here but in slot 3 for the lit passes, where slot 2 holds
    // the lights.
    Upload(renderContext, objects_.clipConstants.get(), clipConstants_);
    renderContext->SetPixelConstantBuffer(1, objects_.pixelConstants.get());
    renderContext->SetPixelConstantBuffer(2, objects_.clipConstants.get());
    BindTargets(renderContext);
    return true;
}

// ---- Lambert and Phong ----

template <typename PixelConstants>
void LitRenderPassT<PixelConstants>::SetNormalMatrix(const glm::mat3& matrix)
{
    // Each column is widened to four floats because array elements in a constant buffer start on
    // 16-byte boundaries; three tightly packed vec3 columns would be read at the wrong offsets.
    for (int column = 0; column < 3; ++column)
        vertexConstants_.normal[column] = glm::vec4(matrix[column], 0.0f);
}

// Fills a slot from plain values, without a light component. An index of 8 or more is ignored,
// which keeps the write inside lights_. The slot's position and cone cosines keep their earlier
// values.
template <typename PixelConstants>
void LitRenderPassT<PixelConstants>::SetDefaultLight(uint32_t index, const glm::vec3& toLight,
                                                     const glm::vec3& color)
{
    if (index >= kMaxLights)
        return;
    lights_[index].type = LightType::Directional;
    lights_[index].toLight = toLight;
    lights_[index].color = color;
}

// Shares the slot layout of the default light and adds only the component's colour. A null light
// leaves the slot unchanged rather than disabling it; that takes DisableLight.
template <typename PixelConstants>
void LitRenderPassT<PixelConstants>::SetDirectionalLight(uint32_t index,
                                                         const Scene::PunctualLightComponent* light,
                                                         const glm::vec3& toLight)
{
    if (index >= kMaxLights || light == nullptr)
        return;
    SetDefaultLight(index, toLight, light->GetColor());
}

template <typename PixelConstants>
void LitRenderPassT<PixelConstants>::SetPointLight(uint32_t index, const Scene::PunctualLightComponent* light,
                                                   const glm::vec3& position)
{
    if (index >= kMaxLights || light == nullptr)
        return;
    // toLight is not written, so a slot that held a directional light before keeps that stale
    // direction; `type` tells the kinds apart.
    lights_[index].type = LightType::Point;
    lights_[index].position = position;
    lights_[index].color = light->GetColor();
}

template <typename PixelConstants>
void LitRenderPassT<PixelConstants>::SetSpotLight(uint32_t index,
                                                  const Scene::PunctualSpotLightComponent* light,
                                                  const glm::vec3& position, const glm::vec3& toLight)
{
    if (index >= kMaxLights || light == nullptr)
        return;
    LightConstants& slot = lights_[index];
    slot.type = LightType::Spot;
    slot.position = position;
    slot.toLight = toLight;
    slot.color = light->GetColor();
    // Equal angles give equal cosines (the default spot has both at 35 degrees), so the
    // lighting must never divide by their difference.
    slot.cosOuter = SpotConeCosine(light->GetCutoffOuterAngle());
    slot.cosInner = SpotConeCosine(light->GetCutoffInnerAngle());
}

// Resets only the type; the other fields stay. Slots persist between draws, so a caller that now
// uses fewer lights must disable the rest: going from 5 lights to 3 means disabling slots 3 and 4.
template <typename PixelConstants> void LitRenderPassT<PixelConstants>::DisableLight(uint32_t index)
{
    if (index < kMaxLights)
        lights_[index].type = LightType::None;
}

// A template over the material so that both kinds can use it through their like-named getters. The
// target is a parameter because Lambert's whole pixel image is this block, while Phong holds it as
// its first member.
template <typename PixelConstants>
template <typename Material>
void LitRenderPassT<PixelConstants>::SetLambertPart(const Material* material,
                                                    LambertPixelConstants& constants)
{
    constants.diffuse = material->GetDiffuse();
    constants.opacity = material->GetOpacity();
    constants.ambient = material->GetAmbient();
    // Stores a borrowed pointer to the texture's render component, which must stay alive until
    // Setup has used it. Null, for a material without a diffuse texture, makes SetupLit choose the
    // plain program.
    Scene::SceneTexture* texture = material->GetDiffuseTexture();
    diffuseTexture_ = texture != nullptr ? Core::Cast<TextureRenderComponent>(texture->FindRenderComponent(
                                               TextureRenderComponent::StaticType()))
                                         : nullptr;
}

// Lambert and Phong build from the same shader source; the entry point given to the constructor
// and the size of PixelConstants make the difference.
template <typename PixelConstants> bool LitRenderPassT<PixelConstants>::InitializeLit(Core::Context* context)
{
    const PassShading shading{
        className_, "Shaders/Default", pixelEntry_, sizeof(DefaultVertexConstants), sizeof(PixelConstants),
        true};
    if (!MakePassObjects(context, shading, objects_))
        return false;
    initialized_ = true;
    return true;
}

// Uploads every image on each call, changed or not, so setters need no dirty tracking and one pass
// object can serve many draws in turn.
template <typename PixelConstants> bool LitRenderPassT<PixelConstants>::SetupLit(Core::Context* context)
{
    if (!initialized_ && !InitializeLit(context))
        return false;
    RenderContext* renderContext = BindCommon(context);
    if (renderContext == nullptr)
        return false;
    Upload(renderContext, objects_.vertexConstants.get(), vertexConstants_);
    renderContext->SetVertexConstantBuffer(0, objects_.vertexConstants.get());
    // Tests for the component, not its texture, so a component whose file failed to load still
    // takes the textured program.
    if (diffuseTexture_ != nullptr)
    {
        // A texture that failed to load binds nothing: slot 0 is unbound, not left to an
        // earlier draw's texture.
        renderContext->SetShaderProgram(objects_.texturedProgram.get());
        renderContext->SetPixelTexture(0, diffuseTexture_->GetTexture());
        renderContext->SetPixelSampler(0, objects_.sampler.get());
    }
    else
    {
        renderContext->SetShaderProgram(objects_.program.get());
    }
    Upload(renderContext, objects_.pixelConstants.get(), pixelConstants_);
    // Sends all eight slots, including disabled ones, whose type None is what marks them as
    // unused.
    Upload(renderContext, objects_.lightConstants.get(), lights_);
    Upload(renderContext, objects_.clipConstants.get(), clipConstants_);
    renderContext->SetPixelConstantBuffer(1, objects_.pixelConstants.get());
    renderContext->SetPixelConstantBuffer(2, objects_.lightConstants.get());
    renderContext->SetPixelConstantBuffer(3, objects_.clipConstants.get());
    BindTargets(renderContext);
    return true;
}

// As with RenderPassT, these lines provide the out-of-line members for other files; another lit
// pass needs its pixel-constant type added here.
template class LitRenderPassT<LambertPixelConstants>;
template class LitRenderPassT<PhongPixelConstants>;

LambertRenderPass::LambertRenderPass() : LitRenderPassT("", "LambertRenderPass", "PSLambertMain") {}

bool LambertRenderPass::InitializeShader(Core::Context* context)
{
    return InitializeLit(context);
}

bool LambertRenderPass::Setup(Core::Context* context)
{
    return SetupLit(context);
}

// A null material changes nothing, so the constants and texture of the previous one stay in effect
// for the next draw.
void LambertRenderPass::SetMaterial(const Scene::LambertMaterial* material)
{
    if (material != nullptr)
        SetLambertPart(material, pixelConstants_);
}

PhongRenderPass::PhongRenderPass() : LitRenderPassT("", "PhongRenderPass", "PSPhongMain") {}

bool PhongRenderPass::InitializeShader(Core::Context* context)
{
    return InitializeLit(context);
}

bool PhongRenderPass::Setup(Core::Context* context)
{
    return SetupLit(context);
}

void PhongRenderPass::SetMaterial(const Scene::PhongMaterial* material)
{
    if (material == nullptr)
        return;
    // Fills the first 32 bytes of the Phong image and the diffuse texture; specular and shininess
    // follow at offsets 32 and 44.
    SetLambertPart(material, pixelConstants_.lambert);
    pixelConstants_.specular = material->GetSpecular();
    pixelConstants_.shininess = material->GetShininess();
}

} // namespace HalvoViewer::Engine::Render
