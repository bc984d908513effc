#pragma once

// The shading of one full-target or overlay quad: a finished image drawn into the renderer's
// current target, either copied (times a colour, optionally alpha-blended) or warped through
// a homography.

#include "engine/scene/RenderObject.h"

#include <cstdint>
#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string_view>

namespace HalvoViewer::Engine::Core
{
class Context;
}

namespace HalvoViewer::Engine::Render
{

class BlendState;
class ConstantBuffer;
class RenderContext;
class SamplerState;
class ShaderProgram;
class Texture;
class VertexInputLayout;

struct CopyPixelConstants
{
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
};

// Three entries of four floats; entry r holds stored values r, r + 3 and r + 6 of a 3x3
// matrix, the fourth float is not part of the matrix.
struct HomographyConstants
{
    float entries[3][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};

    void SetMatrix(const glm::mat3& matrix);
};

static_assert(sizeof(CopyPixelConstants) == 16);
static_assert(sizeof(HomographyConstants) == 48);

class PostRender : public RenderComponent
{
    HALVO_ABSTRACT_TYPE()

public:
    PostRender() : RenderComponent("") {}

    virtual bool InitializeShader(Core::Context* context) = 0;
    virtual bool Setup(Core::Context* context) = 0;

    void SetTexture(Texture* texture) { texture_ = texture; }

protected:
    // The objects both kinds make first: program, input layout and sampler.
    struct Shading
    {
        std::shared_ptr<ShaderProgram> program;
        std::shared_ptr<VertexInputLayout> inputLayout;
        std::shared_ptr<SamplerState> sampler;
    };

    // Makes the shading of `stem`; `managerPrefix` heads the missing-manager line and
    // `shaderPrefix` the shader-load lines, `prefix` every later one.
    static bool MakeShading(Core::Context* context, std::string_view stem, std::string_view managerPrefix,
                            std::string_view shaderPrefix, std::string_view prefix, Shading& out);
    // Binds layout, program, source texture and its sampler.
    void BindShading(RenderContext* renderContext);

    Shading shading_;
    Texture* texture_ = nullptr;
};

class PostCopyRender : public PostRender
{
    HALVO_TYPE()

public:
    bool InitializeShader(Core::Context* context) override;
    bool Setup(Core::Context* context) override;

    void SetColor(float red, float green, float blue, float alpha)
    {
        constants_.color = {red, green, blue, alpha};
    }
    // 1 blends by source alpha; any other value draws without blending.
    void SetBlendEnable(int32_t enable) { blendEnable_ = enable; }

private:
    std::shared_ptr<BlendState> blendState_;
    std::shared_ptr<ConstantBuffer> pixelConstants_;
    CopyPixelConstants constants_;
    int32_t blendEnable_ = 0;
};

class PostHomographyRender : public PostRender
{
    HALVO_TYPE()

public:
    bool InitializeShader(Core::Context* context) override;
    bool Setup(Core::Context* context) override;

    // Nine values in storage order (column-major); the program passes the inverse of the
    // panel homography to the vertex stage and the homography itself to the pixel stage.
    void SetVertexMatrix(const glm::mat3& matrix) { vertexImage_.SetMatrix(matrix); }
    void SetPixelMatrix(const glm::mat3& matrix) { pixelImage_.SetMatrix(matrix); }

private:
    std::shared_ptr<ConstantBuffer> vertexConstants_;
    std::shared_ptr<ConstantBuffer> pixelConstants_;
    HomographyConstants vertexImage_;
    HomographyConstants pixelImage_;
};

} // namespace HalvoViewer::Engine::Render
