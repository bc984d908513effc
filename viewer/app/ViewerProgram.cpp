#include "viewer/app/ViewerProgram.h"

#include "engine/core/Context.h"
#include "engine/core/Log.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderSubsystem.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/windows/RenderWindow.h"
#include "platform/Console.h"
#include "platform/IpcChannel.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "viewer/Viewer.h"
#include "viewer/app/CommandReceiver.h"
#include "viewer/app/DisplaySession.h"
#include "viewer/app/GamePad.h"
#include "viewer/app/Keyboard.h"
#include "viewer/app/Overlays.h"
#include "viewer/app/StereoPass.h"
#include "viewer/app/UserAdjustment.h"
#include "viewer/app/ViewerGraphics.h"

#include <cstdio>
#include <imgui.h>
#include <memory>

namespace HalvoViewer::Viewer
{

namespace
{

using namespace Engine;

constexpr int64_t kFpsWindowNanoseconds = 2'001'000'000;

void PrintLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// Takes the single-instance lock, asking the user to retry while another viewer holds it.
// Returns false (after the line the program prints) when the user gives up or no lock exists.
bool AcquireSingleInstance(Platform::SingleInstanceLock& lock)
{
    std::string reason;
    if (!lock.Create(Platform::kViewerInstanceName, &reason))
    {
        PrintLine("Failed to create Application Mutex.");
        PrintLine(reason.c_str());
        return false;
    }
    while (!lock.TryAcquire())
    {
        const Platform::MessageBoxAnswer answer =
            Platform::ShowMessageBox("error", "This application has already started.\nPlease retry again.",
                                     Platform::MessageBoxKind::RetryCancel);
        if (answer != Platform::MessageBoxAnswer::Retry)
        {
            PrintLine("HalvoViewer.exe has already started.");
            return false;
        }
    }
    return true;
}

// Everything the frame loop works with, made by start-up and released by shutdown in order.
struct ViewerRun
{
    Platform::ProcessHandle hostProcess;
    std::shared_ptr<Core::Context> context;
    std::shared_ptr<Render::Renderer> renderer;
    std::unique_ptr<ViewerGraphics> graphics;
    Render::RenderContext* renderContext = nullptr;
    StereoTargets targets;
    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<CommandReceiver> receiver;
    Overlays overlays;
    GamePad gamePad;
};

// One pass of the loop's leave tests; true when the loop must end.
bool ShouldLeave(ViewerRun& run)
{
    if (!run.hostProcess.IsNull() &&
        run.hostProcess.Wait(std::chrono::milliseconds(0)) != Platform::ProcessWait::TimedOut)
        return true;
    // The state is reset before every query: a failing call must not leave an old "running".
    int32_t state = 0;
    const int32_t code = GetSessionState(CurrentDisplaySession().session, &state);
    if (state != kSessionStateRunning)
    {
        ReportRuntimeError(code, "Session state is NOT RUNNING.");
        return true;
    }
    return run.viewer->IsStopRequested();
}

// The loop body; false when the loop must end. A frame that cannot be shown (session not
// running at the second test) is skipped whole, without presenting.
enum class FrameResult
{
    Shown,
    Skipped,
    Leave,
};

FrameResult RunFrame(ViewerRun& run, StereoPass& stereo, InputContext& input)
{
    PollKeyboard(input);
    PollDirectInputPad(input, run.gamePad);
    PollTrivoxPad(input);
    PollQuellixPad(input);

    Windows::RenderWindow* window = run.graphics->GetWindow();
    window->UpdateBackBuffer();
    Render::RenderTarget* backBuffer = window->GetRenderTarget();
    Render::DepthStencil* depthStencil = window->GetDepthStencil();

    run.receiver->Process(run.viewer.get());

    run.graphics->NewUIFrame();
    ImGui::NewFrame();
    UpdateUserAdjustment(input);
    ImGui::Render();

    ApplyUserClipAndScale(GetUserAdjustment(), *run.renderer, *run.viewer);
    run.context->Update();

    Viewer& viewer = *run.viewer;
    if (viewer.IsCameraAimEditing())
    {
        viewer.Resize(backBuffer->GetWidth(), backBuffer->GetHeight());
        viewer.SetRenderTarget(backBuffer);
        viewer.SetDepthStencil(depthStencil);
        viewer.UpdateAndRender();
    }
    else
    {
        const StereoPass::Result result = stereo.Render(viewer, backBuffer, depthStencil);
        if (result == StereoPass::Result::Skip)
            return FrameResult::Skipped;
        if (result == StereoPass::Result::Leave)
            return FrameResult::Leave;
        for (Render::RenderTarget* warped : {run.targets.leftWarped.get(), run.targets.rightWarped.get()})
        {
            run.renderContext->SetRenderTarget(warped, nullptr);
            run.graphics->RenderUIDrawData();
        }
        stereo.Compose();
        run.overlays.Draw(run.context.get(), *run.renderer, viewer, run.targets.sideBySide.get(),
                          run.gamePad);
        run.renderContext->ClearState();
        run.graphics->Submit(CurrentDisplaySession().session, run.targets.sideBySide.get(), backBuffer);
        stereo.RestoreCamera(viewer);
    }

    run.renderContext->ClearState();
    window->Blit();
    window->Present();
    viewer.ClearRenderTargets();
    return FrameResult::Shown;
}

void RunFrameLoop(ViewerRun& run)
{
    StereoPass stereo(run.context.get(), run.renderer.get(), run.renderContext, &run.targets);
    Windows::RenderWindow* window = run.graphics->GetWindow();
    InputContext input(run.viewer.get());
    int64_t fpsWindowStart = PerformanceCounterNanoseconds();
    int64_t frameCount = 0;
    while (window->IsOpen())
    {
        if (ShouldLeave(run))
            break;
        const FrameResult result = RunFrame(run, stereo, input);
        if (result == FrameResult::Leave)
            break;
        if (result == FrameResult::Skipped)
            continue;
        ++frameCount;
        const int64_t now = PerformanceCounterNanoseconds();
        if (now - fpsWindowStart >= kFpsWindowNanoseconds)
        {
            // Frames per second from whole milliseconds, in floating point: an integer division
            // would print 0 below a thousand frames per second.
            const int64_t milliseconds = (now - fpsWindowStart) / 1'000'000;
            spdlog::trace("FPS:{}",
                          static_cast<double>(frameCount) / static_cast<double>(milliseconds) * 1000.0);
            fpsWindowStart = now;
            frameCount = 0;
        }
        window->PollEvents();
    }
}

std::unique_ptr<ViewerGraphics> MakeGraphics(const ViewerOptions& options)
{
#ifdef _WIN32
    if (!options.useOpenGL)
        return CreateD3D11Graphics();
#else
    if (!options.useOpenGL)
        spdlog::info("Direct3D 11 is not available on this platform: using OpenGL.");
#endif
    return CreateOpenGLGraphics();
}

// Shutdown after the frame loop, in the order that keeps every object's users alive longer than it.
void Shutdown(ViewerRun& run, Platform::SingleInstanceLock& lock)
{
    DisconnectKeyboard();
    if (run.graphics)
        run.graphics->ShutdownUI();
    if (ImGui::GetCurrentContext())
        ImGui::DestroyContext();
    if (run.gamePad.IsConnected())
        run.gamePad.Release();
    EndDisplaySession();
    run.overlays.Release();
    run.receiver.reset();
    run.viewer.reset();
    run.targets.Release();
    run.graphics.reset();
    run.renderer.reset();
    run.context.reset();
    run.hostProcess = Platform::ProcessHandle();
    // Released last: a viewer started meanwhile must not find the lock free while this one still
    // listens on the command channel.
    lock.Close();
}

// A start-up that cannot draw: the renderer's error box, the ordered shutdown and exit code 1.
int FailRenderer(ViewerRun& run, Platform::SingleInstanceLock& lock)
{
    Platform::ShowMessageBox("Renderer error", "Failed to initialize renderer.",
                             Platform::MessageBoxKind::Ok);
    Shutdown(run, lock);
    return 1;
}

} // namespace

void ApplyUserClipAndScale(const UserAdjustment& adjustment, Render::Renderer& renderer, Viewer& viewer)
{
    if (adjustment.userClipMode != 2)
    {
        renderer.SetClipFlag(1);
        renderer.SetClipMode(adjustment.userClipMode == 1 ? 2 : 1);
    }
    if (adjustment.dccKind != DccKindZbrush)
    {
        viewer.SetRealScaleEnabled(false);
        viewer.SetRealScale(false);
    }
}

int RunViewer(const ViewerOptions& options)
{
    Platform::SingleInstanceLock lock;
    if (!AcquireSingleInstance(lock))
        return -1;
    Core::SetLogLevel(Core::LogLevel::Info);
    GetUserAdjustment().dccKind = options.dccKind;
    GetUserAdjustment().userClipMode = options.userClipMode;
    if (options.openConsole)
        Platform::OpenConsole();

    ViewerRun run;
    run.hostProcess = Platform::ProcessHandle(static_cast<uint32_t>(options.hostProcessId));
    run.context = std::make_shared<Core::Context>();
    if (!StartDisplaySession())
        return -1;
    run.renderer = std::make_shared<Render::Renderer>();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();

    const DisplaySessionState& display = CurrentDisplaySession();
    run.graphics = MakeGraphics(options);
    if (!run.graphics->Create(*run.context, "HalvoViewer", 1280, 1024))
        return FailRenderer(run, lock); // a window that did not open carries no UI layer or render subsystem
    // The session's sizes, saturated when the monitor's rectangle is wider than the integer range.
    run.graphics->PlaceWindow(display.displayRect.left, display.displayRect.top, display.displayWidth,
                              display.displayHeight);

    auto resources = std::make_shared<Core::ResourceManager>();
    run.context->AddSubsystem(resources);
    resources->Initialize();

    auto* renderSubsystem = static_cast<Render::RenderSubsystem*>(
        run.context->GetSubsystem(Render::RenderSubsystem::StaticType()));
    if (!renderSubsystem || !renderSubsystem->Initialize(run.context.get()))
        return FailRenderer(run, lock);
    run.renderContext = renderSubsystem->GetRenderContext();
    run.context->AddSubsystem(std::make_shared<Render::ShaderManager>());
    run.renderer->SetupQuadRender(run.context.get());

    if (!run.targets.Create(*renderSubsystem, display.displayWidth, display.displayHeight))
    {
        spdlog::error("RunViewer(): cannot create the render targets of a {} x {} display.",
                      display.displayWidth, display.displayHeight);
        return FailRenderer(run, lock);
    }

    run.viewer = std::make_unique<Viewer>(run.context);
    run.viewer->SetRenderer(run.renderer);
    // The channel's address is "ipc://halvoViewer" on Windows and a socket in the user's private
    // runtime folder elsewhere; without a safe place for it the viewer runs without commands.
    std::string addressError;
    const std::string address = Platform::GetViewerIpcAddress(&addressError);
    if (address.empty())
        spdlog::error("RunViewer(): no command channel: {}", addressError);
    run.receiver = std::make_unique<CommandReceiver>(address.c_str());
    if (!address.empty())
        run.receiver->Start();

    run.overlays.Load(*run.context, options.dccKind);
    run.gamePad.SetWindow(run.graphics->GetNativeWindow());
    run.gamePad.Initialize();
    ImGui::GetIO().FontGlobalScale = static_cast<float>(display.displayWidth) / 1920.0f;

    if (run.graphics->GetWindow()->IsOpen())
        RunFrameLoop(run);
    Shutdown(run, lock);
    return 0;
}

} // namespace HalvoViewer::Viewer
