/*
 * Turns shader descriptions into compiled shaders and joined programs, and keeps them so that a
 * repeated request returns the same object. Load asks the vertex and pixel loaders for their
 * parts; these run the LoadShader template, which reads the source through LoadShaderFile and
 * hands the bytes to the device. Sources are cached by file name, shaders by file, entry and
 * macros, and programs by the keys of both shaders. No key mentions the device, so a manager
 * should stay with one Context.
 */
#include "engine/render/ShaderManager.h"

#include "engine/core/BinaryFile.h"
#include "engine/core/Context.h"
#include "engine/core/ResourceManager.h"
#include "engine/render/RenderSubsystem.h"

#include <algorithm>
#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Render
{

HALVO_DEFINE_TYPE(ShaderManager, "ShaderManager", Core::Subsystem)

namespace
{

// Searches by the abstract type, so it does not matter here which backend is registered. The null
// check lets the loaders take a null context and answer with null.
RenderSubsystem* FindRenderSubsystem(Core::Context* context)
{
    if (context == nullptr)
        return nullptr;
    return Core::Cast<RenderSubsystem>(context->GetSubsystem(RenderSubsystem::StaticType()));
}

// One algorithm for the three shader kinds: cached by key, compiled from the cached source,
// and only successes are kept so that a failed compile is tried again next time.
template <typename Shader, typename Create>
std::shared_ptr<Shader> LoadShader(ShaderManager& manager, Core::Context* context, const ShaderDesc& desc,
                                   std::unordered_map<std::string, std::shared_ptr<Shader>>& cache,
                                   Create create)
{
    // The device is looked up before the cache, so without one even a shader that is already
    // cached is not returned.
    RenderSubsystem* renderSubsystem = FindRenderSubsystem(context);
    if (renderSubsystem == nullptr)
        return nullptr;

    const std::string key = ShaderManager::MakeCacheKey(desc);
    if (auto found = cache.find(key); found != cache.end())
        return found->second;

    const std::shared_ptr<Core::BinaryFile> file = manager.LoadShaderFile(context, desc);
    if (file == nullptr)
        return nullptr;

    // The device gets a raw pointer into the file's bytes, which the local shared pointer keeps
    // alive through the compile.
    std::shared_ptr<Shader> shader = create(*renderSubsystem, file->GetData(), file->GetSize(), desc);
    if (shader != nullptr)
        cache.emplace(key, shader);
    return shader;
}

} // namespace

ShaderManager::ShaderManager() : Subsystem("ShaderManager") {}

// Two descriptions that differ only in the order of differently named macros get the same key.
// File "a", entry "main" and macros B=2, A=1 give "$S:a@main:A=1:B=2".
std::string ShaderManager::MakeCacheKey(const ShaderDesc& desc)
{
    std::vector<ShaderMacro> macros = desc.macros;
    // Sorts a copy, so the description goes to the compiler in the caller's order. The sort is
    // stable because a name given twice must keep its order: X=1, X=2 and X=2, X=1 may compile
    // differently and need separate keys.
    std::stable_sort(macros.begin(), macros.end(),
                     [](const ShaderMacro& a, const ShaderMacro& b) { return a.first < b.first; });

    std::string key = "$S:";
    key.append(desc.file);
    key += '@';
    key.append(desc.entry);
    for (const auto& [name, value] : macros)
    {
        key += ':';
        key += name;
        key += '=';
        key += value;
    }
    return key;
}

// Adds the extension for the graphics API, so the stem "quad" is sought as "quad.hlsl" under API 0
// and "quad.glsl" under API 1; with another value the name is used as it stands. A failed load is
// not remembered and is tried again on the next call.
std::shared_ptr<Core::BinaryFile> ShaderManager::LoadShaderFile(Core::Context* context,
                                                                const ShaderDesc& desc)
{
    std::string name(desc.file);
    const int32_t api = context != nullptr ? context->GetGraphicsAPI() : -1;
    if (api == 0)
        name += ".hlsl";
    else if (api == 1)
        name += ".glsl";

    // Neither entry nor macros are part of this name, so all variants of a shader share one read
    // of the file. A later change on disk is not picked up once the source is held.
    if (auto found = sources_.find(name); found != sources_.end())
        return found->second;

    auto* resources =
        context != nullptr
            ? Core::Cast<Core::ResourceManager>(context->GetSubsystem(Core::ResourceManager::StaticType()))
            : nullptr;
    if (resources == nullptr)
    {
        spdlog::error("ShaderManager::LoadShaderFile(): Failed to found ResouceManager.");
        return nullptr;
    }

    std::shared_ptr<Core::BinaryFile> file = resources->LoadFile(name);
    if (file == nullptr)
    {
        spdlog::error("ShaderManager::LoadShaderFile(): Failed to found shader file.[{}]", name);
        return nullptr;
    }
    sources_.emplace(name, file);
    return file;
}

// Each shader kind has its own cache because the key leaves the kind out: a vertex and a pixel
// shader with the same file, entry and macros have equal keys.
std::shared_ptr<VertexShader> ShaderManager::LoadVertexShader(Core::Context* context, const ShaderDesc& desc)
{
    return LoadShader(*this, context, desc, vertexShaders_,
                      [](RenderSubsystem& rs, const void* data, uint64_t size, const ShaderDesc& d)
                      { return rs.CreateVertexShader(data, size, d); });
}

std::shared_ptr<PixelShader> ShaderManager::LoadPixelShader(Core::Context* context, const ShaderDesc& desc)
{
    return LoadShader(*this, context, desc, pixelShaders_,
                      [](RenderSubsystem& rs, const void* data, uint64_t size, const ShaderDesc& d)
                      { return rs.CreatePixelShader(data, size, d); });
}

// Compute shaders have no partner to be joined with, so they are loaded directly and do not pass
// through Load.
std::shared_ptr<ComputeShader> ShaderManager::LoadComputeShader(Core::Context* context,
                                                                const ShaderDesc& desc)
{
    return LoadShader(*this, context, desc, computeShaders_,
                      [](RenderSubsystem& rs, const void* data, uint64_t size, const ShaderDesc& d)
                      { return rs.CreateComputeShader(data, size, d); });
}

std::shared_ptr<ShaderProgram> ShaderManager::Load(Core::Context* context, const ShaderDesc& vertexDesc,
                                                   const ShaderDesc& pixelDesc)
{
    RenderSubsystem* renderSubsystem = FindRenderSubsystem(context);
    if (renderSubsystem == nullptr)
        return nullptr;

    // The vertex key comes first and each part starts with its own "$S:", as in "$S:a@vs$S:a@ps",
    // so swapping the two descriptions gives a different program.
    const std::string key = MakeCacheKey(vertexDesc) + MakeCacheKey(pixelDesc);
    if (auto found = programs_.find(key); found != programs_.end())
        return found->second;

    // A stage that fails returns before anything is stored for the program, so the next call tries
    // again. If only the pixel shader failed, the vertex shader then comes from its cache.
    const std::shared_ptr<VertexShader> vertexShader = LoadVertexShader(context, vertexDesc);
    if (vertexShader == nullptr)
    {
        spdlog::error("Failed: ShaderManager::Load() Failed to load vertex shader");
        return nullptr;
    }
    const std::shared_ptr<PixelShader> pixelShader = LoadPixelShader(context, pixelDesc);
    if (pixelShader == nullptr)
    {
        spdlog::error("Failed: ShaderManager::Load() Failed to load pixel shader");
        return nullptr;
    }

    // Cached even when empty: a pair the backend cannot join is tried only once.
    std::shared_ptr<ShaderProgram> program = renderSubsystem->CreateShaderProgram(vertexShader, pixelShader);
    programs_.emplace(key, program);
    return program;
}

} // namespace HalvoViewer::Engine::Render
