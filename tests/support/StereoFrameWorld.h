#pragma once

// The viewer's stereo frame on the OpenGL backend, built the way the viewer program builds it: a
// window, the render subsystem, resources and shader manager, the renderer with its quad renders,
// the five stereo targets, a Viewer and the stereo pass. For tests and benchmarks that drive
// frames themselves.

#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/ogl/OGLRenderSubsystem.h"
#include "engine/windows/OGLWindow.h"
#include "viewer/Viewer.h"
#include "viewer/app/StereoPass.h"

#include <memory>

namespace HalvoViewer::Testing
{

struct StereoFrameWorld
{
    Engine::Windows::OGLWindow window;
    std::shared_ptr<Engine::Core::Context> context = std::make_shared<Engine::Core::Context>();
    std::shared_ptr<Engine::Render::Renderer> renderer = std::make_shared<Engine::Render::Renderer>();
    Engine::Render::RenderSubsystem* backend = nullptr;
    Viewer::StereoTargets targets;
    std::unique_ptr<Viewer::Viewer> viewer;
    std::unique_ptr<Viewer::StereoPass> stereo;

    // A window and targets of the given per-eye size; false when any part cannot be made (no
    // display, for one).
    bool Open(const char* title, int32_t width, int32_t height)
    {
        if (!window.Create(title, width, height))
            return false;
        window.UpdateBackBuffer();
        context->SetGraphicsAPI(1);
        auto subsystem = std::make_shared<Engine::Render::OGL::OGLRenderSubsystem>();
        backend = subsystem.get();
        auto resources = std::make_shared<Engine::Core::ResourceManager>();
        context->AddSubsystem(subsystem);
        context->AddSubsystem(resources);
        context->AddSubsystem(std::make_shared<Engine::Render::ShaderManager>());
        if (!subsystem->Initialize(context.get()))
            return false;
        resources->Initialize();
        renderer->SetupQuadRender(context.get());
        if (!targets.Create(*backend, width, height))
            return false;
        viewer = std::make_unique<Viewer::Viewer>(context);
        viewer->SetRenderer(renderer);
        stereo = std::make_unique<Viewer::StereoPass>(context.get(), renderer.get(), backend->GetRenderContext(),
                                                      &targets);
        return true;
    }
};

} // namespace HalvoViewer::Testing
