#include "viewer/app/StereoPass.h"

#include "engine/core/Context.h"
#include "engine/render/PostRender.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderSubsystem.h"
#include "engine/render/Renderer.h"
#include "viewer/Viewer.h"
#include "viewer/app/DisplaySession.h"
#include "viewer/app/Stereo.h"

#include <array>

namespace HalvoViewer::Viewer
{

namespace
{

using namespace Engine;

// Triangle strips of {x, y, u, v} in normalised device coordinates: the whole target, and the left
// and right halves of the side-by-side target.
constexpr std::array<float, 16> kFullQuad = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
constexpr std::array<float, 16> kLeftHalfQuad = {-1, 1, 0, 0, -1, -1, 0, 1, 0, 1, 1, 0, 0, -1, 1, 1};
constexpr std::array<float, 16> kRightHalfQuad = {0, 1, 0, 0, 0, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};

} // namespace

bool StereoTargets::Create(Render::RenderSubsystem& subsystem, int32_t width, int32_t height)
{
    Release();
    if (width <= 0 || height <= 0 || width > kLargestTargetSide / 2 || height > kLargestTargetSide)
        return false;
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    leftEye = subsystem.CreateRenderTarget(Render::TextureFormat::RGBA8, w, h);
    rightEye = subsystem.CreateRenderTarget(Render::TextureFormat::RGBA8, w, h);
    leftWarped = subsystem.CreateRenderTarget(Render::TextureFormat::RGBA8, w, h);
    rightWarped = subsystem.CreateRenderTarget(Render::TextureFormat::RGBA8, w, h);
    sideBySide = subsystem.CreateRenderTarget(Render::TextureFormat::RGBA8, 2 * w, h);
    if (leftEye && rightEye && leftWarped && rightWarped && sideBySide)
        return true;
    Release();
    return false;
}

void StereoTargets::Release()
{
    sideBySide.reset();
    rightWarped.reset();
    leftWarped.reset();
    rightEye.reset();
    leftEye.reset();
}

StereoPass::StereoPass(Core::Context* context, Render::Renderer* renderer,
                       Render::RenderContext* renderContext, StereoTargets* targets)
    : context_(context), renderer_(renderer), renderContext_(renderContext), targets_(targets)
{
}

StereoPass::Result StereoPass::Render(Viewer& viewer, Render::RenderTarget* backBuffer,
                                      Render::DepthStencil* depthStencil)
{
    const SessionHandle session = CurrentDisplaySession().session;
    int32_t state = 0;
    const int32_t stateCode = GetSessionState(session, &state);
    if (stateCode != 0)
    {
        // A failing query ends the loop: its state cannot be trusted, and skipping would never
        // present or pump the window's events again.
        ReportRuntimeError(stateCode, "Session state is NOT RUNNING.");
        return Result::Leave;
    }
    if (state != kSessionStateRunning)
        return Result::Skip;

    EyeTracking tracking;
    const char* failedStep = nullptr;
    if (const int32_t code = QueryEyeTracking(session, tracking, &failedStep); code != 0)
    {
        ReportRuntimeError(code, failedStep);
        return Result::Leave;
    }

    viewer.Resize(backBuffer->GetWidth(), backBuffer->GetHeight());
    viewer.SetRenderTarget(backBuffer);
    viewer.SetDepthStencil(depthStencil);
    viewer.Update();

    Render::RenderCameraSettings* record = viewer.GetSceneRenderSettings().GetCameraSettings();
    if (!record)
        return Result::Skip;
    saved_ = *record;
    savedValid_ = true;

    const glm::vec4& clear = viewer.GetClearColor();
    for (Render::RenderTarget* eye : {targets_->leftEye.get(), targets_->rightEye.get()})
        renderContext_->ClearRenderTarget(eye, clear.r, clear.g, clear.b, clear.a);

    DisplaySpec spec;
    if (GetDisplaySpec(session, &spec) != 0)
        return Result::Leave;
    const StereoFrame frame = ComputeStereoFrame(tracking.poses, tracking.projections, spec, saved_.view,
                                                 saved_.projection, viewer.GetCameraAimLength(),
                                                 viewer.IsRealScale(), context_->GetGraphicsAPI() == 0);
    renderer_->SetClipBoxMatrix(frame.clipBox);

    Render::RenderTarget* eyes[2] = {targets_->leftEye.get(), targets_->rightEye.get()};
    for (int eye = 0; eye < 2; ++eye)
    {
        renderContext_->ClearDepthStencil(depthStencil);
        viewer.SetRenderTarget(eyes[eye]);
        record->view = frame.sceneView[eye];
        record->projection = frame.eyeProjection[eye];
        viewer.Render();
    }
    renderer_->ClearTargets();
    renderContext_->ClearState();

    Render::RenderTarget* warped[2] = {targets_->leftWarped.get(), targets_->rightWarped.get()};
    for (int eye = 0; eye < 2; ++eye)
    {
        warpFaults_.Note(eye == 0 ? kTrackLeftEye : kTrackRightEye, frame.warp[eye].fault);
        if (frame.warp[eye].fault != WarpFault::None)
        {
            // The warp is undefined: the panel shows nothing for this eye rather than NaNs.
            renderContext_->ClearRenderTarget(warped[eye], 0.0f, 0.0f, 0.0f, 1.0f);
            continue;
        }
        Warp(eyes[eye], warped[eye], frame.warp[eye]);
    }
    return Result::Rendered;
}

void StereoPass::Warp(Render::RenderTarget* eye, Render::RenderTarget* warped, const PanelWarp& warp)
{
    auto* post = static_cast<Render::PostHomographyRender*>(
        renderer_->FindPostRender(Render::PostHomographyRender::StaticType()));
    if (!post)
        return;
    post->SetVertexMatrix(warp.inverse);
    post->SetPixelMatrix(warp.homography);
    post->SetTexture(eye->GetTexture());
    renderer_->SetRenderTarget(warped);
    renderer_->SetDepthStencil(nullptr);
    renderer_->RenderQuad(context_, post, kFullQuad.data());
    renderContext_->ClearState();
}

void StereoPass::Compose()
{
    auto* copy =
        static_cast<Render::PostCopyRender*>(renderer_->FindPostRender(Render::PostCopyRender::StaticType()));
    if (!copy)
        return;
    copy->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    copy->SetBlendEnable(0);
    renderer_->SetRenderTarget(targets_->sideBySide.get());
    renderer_->SetDepthStencil(nullptr);
    copy->SetTexture(targets_->leftWarped->GetTexture());
    renderer_->RenderQuad(context_, copy, kLeftHalfQuad.data());
    copy->SetTexture(targets_->rightWarped->GetTexture());
    renderer_->RenderQuad(context_, copy, kRightHalfQuad.data());
}

void StereoPass::RestoreCamera(Viewer& viewer)
{
    if (!savedValid_)
        return;
    if (Render::RenderCameraSettings* record = viewer.GetSceneRenderSettings().GetCameraSettings())
    {
        record->view = saved_.view;
        record->projection = saved_.projection;
    }
    savedValid_ = false;
}

} // namespace HalvoViewer::Viewer
