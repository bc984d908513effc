#pragma once

// Turns shader descriptions into compiled shaders and programs of the running backend and
// keeps them, so that each source file is read once and each shader or program that
// succeeds is made once per run. One manager serves one render subsystem for its life.

#include "engine/core/Subsystem.h"
#include "engine/render/RenderTypes.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace HalvoViewer::Engine::Core
{
class BinaryFile;
class Context;
} // namespace HalvoViewer::Engine::Core

namespace HalvoViewer::Engine::Render
{

class VertexShader;
class PixelShader;
class ComputeShader;
class ShaderProgram;

class ShaderManager : public Core::Subsystem
{
    HALVO_TYPE()

public:
    ShaderManager();

    std::shared_ptr<Core::BinaryFile> LoadShaderFile(Core::Context* context, const ShaderDesc& desc);
    std::shared_ptr<VertexShader> LoadVertexShader(Core::Context* context, const ShaderDesc& desc);
    std::shared_ptr<PixelShader> LoadPixelShader(Core::Context* context, const ShaderDesc& desc);
    std::shared_ptr<ComputeShader> LoadComputeShader(Core::Context* context, const ShaderDesc& desc);
    std::shared_ptr<ShaderProgram> Load(Core::Context* context, const ShaderDesc& vertexDesc,
                                        const ShaderDesc& pixelDesc);

    // "$S:" file "@" entry, then ":" name "=" value for each macro in name order.
    static std::string MakeCacheKey(const ShaderDesc& desc);

private:
    std::unordered_map<std::string, std::shared_ptr<Core::BinaryFile>> sources_;
    std::unordered_map<std::string, std::shared_ptr<VertexShader>> vertexShaders_;
    std::unordered_map<std::string, std::shared_ptr<PixelShader>> pixelShaders_;
    std::unordered_map<std::string, std::shared_ptr<ComputeShader>> computeShaders_;
    std::unordered_map<std::string, std::shared_ptr<ShaderProgram>> programs_;
};

} // namespace HalvoViewer::Engine::Render
