#pragma once

// One state block per material kind: the GPU objects of its shading, CPU images of its
// constant buffers in the byte layout the shader sources declare, and the per-draw bindings.
// GPU objects are made at the first Setup; a failed attempt is tried again at the next one.

#include "engine/core/Object.h"
#include "engine/render/RenderTypes.h"

#include <cstddef>
#include <cstdint>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string_view>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Scene
{
class LambertMaterial;
class PhongMaterial;
class PunctualLightComponent;
class PunctualSpotLightComponent;
} // namespace HalvoViewer::Engine::Scene

namespace HalvoViewer::Engine::Render
{

class BlendState;
class ConstantBuffer;
class DepthStencil;
class DepthStencilState;
class IndexBuffer;
class RasterizerState;
class RenderContext;
class RenderTarget;
class SamplerState;
class ShaderProgram;
class TextureRenderComponent;
class VertexBuffer;
class VertexInputLayout;

// Constant-buffer images. Every vector starts on a 16-byte boundary so that HLSL packing and
// std140 agree on the offsets.
struct SimpleVertexConstants
{
    glm::mat4 modelView{1.0f};
    glm::mat4 modelViewProjection{1.0f};
    glm::mat4 clipModel{1.0f};
};

struct SimplePixelConstants
{
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct DefaultVertexConstants
{
    glm::mat4 modelView{0.0f};
    glm::mat4 modelViewProjection{0.0f};
    glm::vec4 normal[3]{}; // columns of the 3x3 normal matrix; the fourth float stays 0
    glm::mat4 clipModel{0.0f};
};

struct LambertPixelConstants
{
    glm::vec3 diffuse{0.0f};
    float opacity = 0.0f;
    glm::vec3 ambient{0.0f};
    float padding = 0.0f;
};

struct PhongPixelConstants
{
    LambertPixelConstants lambert;
    glm::vec3 specular{0.0f};
    float shininess = 0.0f;
};

enum class LightType : int32_t
{
    None = 0,
    Directional = 1,
    Point = 2,
    Spot = 3,
};

struct LightConstants
{
    LightType type = LightType::None;
    int32_t padding0[3] = {};
    glm::vec3 toLight{0.0f}; // not normalised
    float padding1 = 0.0f;
    glm::vec3 position{0.0f};
    float padding2 = 0.0f;
    glm::vec3 color{0.0f};
    float padding3 = 0.0f;
    float cosOuter = 0.0f; // cosine of half the outer cone angle
    float cosInner = 0.0f; // cosine of half the inner cone angle
    float padding4[2] = {};
};

struct ClipConstants
{
    int32_t flag = 0;
    int32_t padding0[3] = {};
    float modeValue = 0.0f;
    float padding1[3] = {};
};

inline constexpr uint32_t kMaxLights = 8;

static_assert(sizeof(SimpleVertexConstants) == 192);
static_assert(sizeof(SimplePixelConstants) == 16);
static_assert(sizeof(DefaultVertexConstants) == 240 && offsetof(DefaultVertexConstants, normal) == 128 &&
              offsetof(DefaultVertexConstants, clipModel) == 176);
static_assert(sizeof(LambertPixelConstants) == 32 && offsetof(LambertPixelConstants, opacity) == 12 &&
              offsetof(LambertPixelConstants, ambient) == 16);
static_assert(sizeof(PhongPixelConstants) == 48 && offsetof(PhongPixelConstants, specular) == 32 &&
              offsetof(PhongPixelConstants, shininess) == 44);
static_assert(sizeof(LightConstants) == 80 && offsetof(LightConstants, toLight) == 16 &&
              offsetof(LightConstants, position) == 32 && offsetof(LightConstants, color) == 48 &&
              offsetof(LightConstants, cosOuter) == 64 && offsetof(LightConstants, cosInner) == 68);
static_assert(sizeof(LightConstants) * kMaxLights == 640);
static_assert(sizeof(ClipConstants) == 32 && offsetof(ClipConstants, modeValue) == 16);

class RenderPass : public Core::Object
{
    HALVO_ABSTRACT_TYPE()

public:
    explicit RenderPass(std::string_view name) : Object(name) {}

    // Makes the pass ready (once) and binds everything for one draw.
    virtual bool Setup(Core::Context* context) = 0;
    virtual bool DrawIndexed(Core::Context* context, uint32_t indexCount, uint32_t firstIndex);
};

// The GPU objects of a pass; all of them are made before any is kept.
struct RenderPassObjects
{
    std::shared_ptr<ShaderProgram> program;
    std::shared_ptr<ShaderProgram> texturedProgram;
    std::shared_ptr<VertexInputLayout> inputLayout;
    std::shared_ptr<BlendState> blendState;
    std::shared_ptr<RasterizerState> rasterizerState;
    std::shared_ptr<DepthStencilState> depthStencilState;
    std::shared_ptr<ConstantBuffer> vertexConstants;
    std::shared_ptr<ConstantBuffer> pixelConstants;
    std::shared_ptr<SamplerState> sampler;
    std::shared_ptr<ConstantBuffer> lightConstants;
    std::shared_ptr<ConstantBuffer> clipConstants;
};

// What the three passes share: bindings, the vertex-constant image and its setters.
template <typename VertexConstants> class RenderPassT : public RenderPass
{
public:
    using RenderPass::RenderPass;

    void SetVertexBuffer(std::shared_ptr<VertexBuffer> buffer, uint32_t stride, uint32_t offset);
    void SetIndexBuffer(std::shared_ptr<IndexBuffer> buffer, uint32_t offset);
    void SetRenderTarget(RenderTarget* target) { renderTarget_ = target; }
    void SetDepthStencil(DepthStencil* depthStencil) { depthStencil_ = depthStencil; }
    void SetViewport(float x, float y, float width, float height);
    void SetModelViewMatrix(const glm::mat4& matrix) { vertexConstants_.modelView = matrix; }
    void SetModelViewProjectionMatrix(const glm::mat4& matrix)
    {
        vertexConstants_.modelViewProjection = matrix;
    }
    void SetClipModelMatrix(const glm::mat4& matrix) { vertexConstants_.clipModel = matrix; }
    void SetClip(int32_t flag, float modeValue);

protected:
    // Binds input, states and viewport; the render context, or null when there is none.
    RenderContext* BindCommon(Core::Context* context);
    void BindTargets(RenderContext* renderContext);

    VertexConstants vertexConstants_;
    ClipConstants clipConstants_;
    RenderPassObjects objects_;
    std::shared_ptr<VertexBuffer> vertexBuffer_;
    uint32_t vertexStride_ = 0;
    uint32_t vertexOffset_ = 0;
    std::shared_ptr<IndexBuffer> indexBuffer_;
    uint32_t indexOffset_ = 0;
    RenderTarget* renderTarget_ = nullptr;
    DepthStencil* depthStencil_ = nullptr;
    float viewport_[4] = {};
    bool initialized_ = false;
};

class SimpleRenderPass : public RenderPassT<SimpleVertexConstants>
{
    HALVO_TYPE()

public:
    SimpleRenderPass();

    bool Setup(Core::Context* context) override;
    bool InitializeShader(Core::Context* context);

    void SetColor(const glm::vec4& color) { pixelConstants_.color = color; }

private:
    SimplePixelConstants pixelConstants_;
};

// Lambert and Phong: the Default shading with up to eight lights and an optional diffuse texture.
template <typename PixelConstants> class LitRenderPassT : public RenderPassT<DefaultVertexConstants>
{
public:
    LitRenderPassT(std::string_view name, const char* className, std::string_view pixelEntry)
        : RenderPassT<DefaultVertexConstants>(name), className_(className), pixelEntry_(pixelEntry)
    {
    }

    void SetNormalMatrix(const glm::mat3& matrix);
    void SetDefaultLight(uint32_t index, const glm::vec3& toLight, const glm::vec3& color);
    void SetDirectionalLight(uint32_t index, const Scene::PunctualLightComponent* light,
                             const glm::vec3& toLight);
    void SetPointLight(uint32_t index, const Scene::PunctualLightComponent* light, const glm::vec3& position);
    void SetSpotLight(uint32_t index, const Scene::PunctualSpotLightComponent* light,
                      const glm::vec3& position, const glm::vec3& toLight);
    void DisableLight(uint32_t index);
    uint32_t GetMaxLightCount() const { return kMaxLights; }

    const LightConstants* GetLightConstants() const { return lights_; }

protected:
    bool InitializeLit(Core::Context* context);
    bool SetupLit(Core::Context* context);
    // Material constants common to both kinds; the diffuse texture from "DiffuseTexture".
    template <typename Material>
    void SetLambertPart(const Material* material, LambertPixelConstants& constants);

    const char* className_;
    std::string_view pixelEntry_;
    PixelConstants pixelConstants_;
    LightConstants lights_[kMaxLights];
    TextureRenderComponent* diffuseTexture_ = nullptr;
};

class LambertRenderPass : public LitRenderPassT<LambertPixelConstants>
{
    HALVO_TYPE()

public:
    LambertRenderPass();

    bool Setup(Core::Context* context) override;
    bool InitializeShader(Core::Context* context);
    void SetMaterial(const Scene::LambertMaterial* material);
};

class PhongRenderPass : public LitRenderPassT<PhongPixelConstants>
{
    HALVO_TYPE()

public:
    PhongRenderPass();

    bool Setup(Core::Context* context) override;
    bool InitializeShader(Core::Context* context);
    void SetMaterial(const Scene::PhongMaterial* material);
};

// The spot cosines stored for full cone angles in degrees.
float SpotConeCosine(float fullAngleDegrees);

} // namespace HalvoViewer::Engine::Render
