#pragma once

// Finding the GPU services in a context (each gives null when the context lacks them), and the
// state descriptions that the renderer's passes and quads share.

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

// Source-alpha blending (add, the same for alpha) in target 0, switched on or off; the other
// targets zero.
inline BlendDesc MakeAlphaBlendDesc(bool enable)
{
    BlendDesc desc;
    desc.renderTarget[0] = {static_cast<uint8_t>(enable ? 1 : 0),
                            BlendFactor::SrcAlpha,
                            BlendFactor::InvSrcAlpha,
                            BlendOp::Add,
                            BlendFactor::SrcAlpha,
                            BlendFactor::InvSrcAlpha,
                            BlendOp::Add};
    return desc;
}

} // namespace HalvoViewer::Engine::Render
