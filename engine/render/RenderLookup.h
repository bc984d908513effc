#pragma once

// Finding the GPU services in a context; each gives null when the context lacks them.

#include "engine/core/Context.h"
#include "engine/render/RenderSubsystem.h"
#include "engine/render/ShaderManager.h"

namespace HalvoViewer::Engine::Render
{

inline RenderSubsystem* FindRenderSubsystem(Core::Context* context)
{
    return context != nullptr
               ? Core::Cast<RenderSubsystem>(context->GetSubsystem(RenderSubsystem::StaticType()))
               : nullptr;
}

inline ShaderManager* FindShaderManager(Core::Context* context)
{
    return context != nullptr ? Core::Cast<ShaderManager>(context->GetSubsystem(ShaderManager::StaticType()))
                              : nullptr;
}

inline RenderContext* FindRenderContext(Core::Context* context)
{
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    return subsystem != nullptr ? subsystem->GetRenderContext() : nullptr;
}

inline ComputeContext* FindComputeContext(Core::Context* context)
{
    RenderSubsystem* subsystem = FindRenderSubsystem(context);
    return subsystem != nullptr ? subsystem->GetComputeContext() : nullptr;
}

} // namespace HalvoViewer::Engine::Render
