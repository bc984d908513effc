#include "viewer/app/Overlays.h"

#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/GPUResources.h"
#include "engine/render/PostRender.h"
#include "engine/render/RenderSubsystem.h"
#include "engine/render/Renderer.h"
#include "importer/Importer.h"
#include "viewer/Viewer.h"
#include "viewer/app/GamePad.h"
#include "viewer/app/UserAdjustment.h"

#include <algorithm>
#include <chrono>

namespace HalvoViewer::Viewer
{

namespace
{

using namespace Engine;

constexpr int64_t kBlinkStepNanoseconds = 68'000'000;
constexpr float kBlinkStep = 0.04375f;
constexpr float kBlinkLowest = 0.3f;
constexpr float kLoadingX = 1280.0f;
constexpr float kLoadingY = 1156.0f;
constexpr float kProgressX = 1280.0f;
constexpr float kProgressY = 1104.0f;

// The halves of the side-by-side target as the composition draws them, in the order of
// MakeOverlayQuads: right, then left.
constexpr float kHalves[32] = {
    0,  1, 0, 0, 0,  -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1, // right
    -1, 1, 0, 0, -1, -1, 0, 1, 0, 1, 1, 0, 0, -1, 1, 1, // left
};

std::shared_ptr<Render::Texture> LoadImage(Core::ResourceManager* resources,
                                           Render::RenderSubsystem* subsystem, const char* name)
{
    const std::filesystem::path path =
        resources != nullptr ? resources->FindResource(name) : std::filesystem::path();
    if (path.empty())
    {
        spdlog::warn("Overlays::Load(): {} is not found; its overlay is not drawn.", name);
        return nullptr;
    }
    std::shared_ptr<Render::Texture> texture =
        subsystem != nullptr ? subsystem->CreateTextureFromFile(path) : nullptr;
    if (!texture)
        spdlog::warn("Overlays::Load(): {} cannot be loaded; its overlay is not drawn.", name);
    return texture;
}

// Draws the texture with both quads (the left-half quad first) into the side-by-side target,
// blended by the colour's alpha.
void DrawOverlay(Core::Context* context, Render::Renderer& renderer, Render::RenderTarget* sideBySide,
                 Render::Texture* texture, const float* quads, float alpha)
{
    auto* copy =
        static_cast<Render::PostCopyRender*>(renderer.FindPostRender(Render::PostCopyRender::StaticType()));
    if (copy == nullptr)
        return;
    copy->SetTexture(texture);
    copy->SetBlendEnable(1);
    copy->SetColor(1.0f, 1.0f, 1.0f, alpha);
    renderer.SetRenderTarget(sideBySide);
    renderer.SetDepthStencil(nullptr);
    renderer.RenderQuad(context, copy, quads + 16);
    renderer.RenderQuad(context, copy, quads);
    copy->SetBlendEnable(0);
}

void DrawOnCanvas(Core::Context* context, Render::Renderer& renderer, Render::RenderTarget* sideBySide,
                  Render::Texture* texture, float x, float y, float w, float h, float alpha)
{
    const OverlayQuads quads = MakeOverlayQuads(x, y, w, h, kOverlayCanvasWidth, kOverlayCanvasHeight);
    DrawOverlay(context, renderer, sideBySide, texture, quads.data(), alpha);
}

} // namespace

OverlayQuads MakeOverlayQuads(float x, float y, float w, float h, float canvasWidth, float canvasHeight)
{
    const float top = 1.0f - 2.0f * y / canvasHeight;
    const float bottom = 1.0f - 2.0f * (y + h) / canvasHeight;
    const float l = x / canvasWidth;
    const float r = (x + w) / canvasWidth;
    return {
        l,        top, 0, 0, l,        bottom, 0, 1, r,        top, 1, 0, r,        bottom, 1, 1,
        l - 1.0f, top, 0, 0, l - 1.0f, bottom, 0, 1, r - 1.0f, top, 1, 0, r - 1.0f, bottom, 1, 1,
    };
}

int64_t SteadyClockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Overlays::Overlays(OverlayClock clock) : clock_(std::move(clock))
{
    if (!clock_)
        clock_ = SteadyClockNanoseconds;
    lastStep_ = clock_();
}

void Overlays::Load(Core::Context& context, int32_t dccKind)
{
    auto* resources =
        static_cast<Core::ResourceManager*>(context.GetSubsystem(Core::ResourceManager::StaticType()));
    auto* subsystem =
        static_cast<Render::RenderSubsystem*>(context.GetSubsystem(Render::RenderSubsystem::StaticType()));
    const bool zbrush = dccKind == DccKindZbrush;
    loading_ = LoadImage(resources, subsystem, "loading.png");
    title_ = LoadImage(resources, subsystem, "dialog_title.png");
    progressForeground_ = LoadImage(resources, subsystem, "progress_fg.png");
    progressBackground_ = LoadImage(resources, subsystem, "progress_bg.png");
    keyboardGuide_ = LoadImage(resources, subsystem,
                               zbrush ? "Guide_KeyBoard_Add_Clip.png" : "Guide_KeyBoard_Default.png");
    xboxGuide_ = LoadImage(resources, subsystem,
                           zbrush ? "Guide_Pad_Xbox_Add_Clip.png" : "Guide_Pad_Xbox_Default.png");
    kvGuide_ =
        LoadImage(resources, subsystem, zbrush ? "Guide_Pad_KV_Add_Clip.png" : "Guide_Pad_KV_Default.png");
    if (!HasGuide())
        spdlog::warn("Overlays::Load(): a guide image is missing; no guide is shown.");
}

void Overlays::Release()
{
    loading_.reset();
    title_.reset();
    progressForeground_.reset();
    progressBackground_.reset();
    keyboardGuide_.reset();
    xboxGuide_.reset();
    kvGuide_.reset();
}

bool Overlays::HasGuide() const
{
    return keyboardGuide_ && xboxGuide_ && kvGuide_;
}

OverlayGuide Overlays::ChooseGuide(const GamePad& gamePad)
{
    if (IsMakerPadConnected())
        return OverlayGuide::KVPad;
    if (gamePad.IsConnected())
        return OverlayGuide::XboxPad;
    return OverlayGuide::Keyboard;
}

void Overlays::Blink()
{
    const int64_t now = clock_();
    if (now - lastStep_ < kBlinkStepNanoseconds)
        return;
    lastStep_ = now;
    if (fadingDown_)
    {
        alpha_ -= kBlinkStep;
        if (alpha_ < kBlinkLowest)
        {
            alpha_ = kBlinkLowest;
            fadingDown_ = false;
        }
    }
    else
    {
        alpha_ += kBlinkStep;
        if (alpha_ >= 1.0f)
        {
            alpha_ = 1.0f;
            fadingDown_ = true;
        }
    }
}

void Overlays::Draw(Core::Context* context, Render::Renderer& renderer, Viewer& viewer,
                    Render::RenderTarget* sideBySide, const GamePad& gamePad)
{
    const int32_t phase = viewer.GetPhase();
    if (phase == ViewerPhaseSceneReady)
    {
        alpha_ = 1.0f;
        fadingDown_ = true;
        lastStep_ = clock_();
    }
    else if (phase == ViewerPhaseLoading || phase == ViewerPhaseExporting)
    {
        Blink();
        if (title_)
            DrawOnCanvas(context, renderer, sideBySide, title_.get(), 0.0f, 0.0f,
                         static_cast<float>(title_->GetWidth()), static_cast<float>(title_->GetHeight()),
                         1.0f);
        if (loading_)
            DrawOnCanvas(context, renderer, sideBySide, loading_.get(), kLoadingX, kLoadingY,
                         static_cast<float>(loading_->GetWidth()), static_cast<float>(loading_->GetHeight()),
                         alpha_);
        if (progressBackground_)
            DrawOnCanvas(context, renderer, sideBySide, progressBackground_.get(), kProgressX, kProgressY,
                         static_cast<float>(progressBackground_->GetWidth()),
                         static_cast<float>(progressBackground_->GetHeight()), 1.0f);
        if (const Importer::Importer* importer = viewer.GetImporter())
        {
            const uint64_t max = importer->GetProgressMax();
            const uint64_t value = importer->GetProgress();
            if (max != 0 && progressForeground_ && progressBackground_)
            {
                // A step past the maximum must not draw the bar beyond its background.
                const float ratio = std::min(1.0f, static_cast<float>(value) / static_cast<float>(max));
                const auto width =
                    static_cast<int32_t>(static_cast<float>(progressBackground_->GetWidth()) * ratio + 0.5f);
                DrawOnCanvas(context, renderer, sideBySide, progressForeground_.get(), kProgressX, kProgressY,
                             static_cast<float>(width), static_cast<float>(progressBackground_->GetHeight()),
                             1.0f);
            }
        }
        ResetUserAdjustment();
    }

    if (GetUserAdjustment().guideVisible == 1 && HasGuide())
    {
        Render::Texture* guide = keyboardGuide_.get();
        switch (ChooseGuide(gamePad))
        {
        case OverlayGuide::KVPad:
            guide = kvGuide_.get();
            break;
        case OverlayGuide::XboxPad:
            guide = xboxGuide_.get();
            break;
        case OverlayGuide::Keyboard:
            break;
        }
        DrawOverlay(context, renderer, sideBySide, guide, kHalves, 1.0f);
    }
}

} // namespace HalvoViewer::Viewer
