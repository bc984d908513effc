// The Direct3D 11 half of `BackendTest`: a device of the test's own under the backend, read-back
// through staging copies, and what Wine's shader compiler cannot compile.
#include "engine/core/BinaryFile.h"
#include "tests/engine/render/BackendTest.h"
#include "tests/engine/render/d3d11/D3D11TestSupport.h"

#include <string_view>

namespace HalvoViewer::Testing
{

using namespace Engine;
using namespace Engine::Render::D3D11;

BackendTest::BackendTest() : native_(std::make_shared<TestDevice>()) {}

void BackendTest::SetUp()
{
    auto* device = static_cast<TestDevice*>(native_.get());
    ASSERT_TRUE(device->Create());
    context_.SetGraphicsAPI(0);
    backend_ = std::make_shared<D3D11RenderSubsystem>(device->device.Get(), device->immediate.Get());
    StartBackend(HALVO_TEST_DATA_DIR);
}

std::vector<Rgba> BackendTest::ReadTopDown(Render::RenderTarget* target)
{
    auto* texture = Core::Cast<D3D11Texture>(target != nullptr ? target->GetTexture() : nullptr);
    if (texture == nullptr)
        return {};
    const std::vector<uint8_t> bytes =
        static_cast<TestDevice*>(native_.get())->ReadTexture(texture->GetNativeTexture());
    std::vector<Rgba> pixels;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    return pixels;
}

std::vector<uint8_t> BackendTest::ReadBytes(Render::VertexBuffer* buffer)
{
    auto* d3dBuffer = Core::Cast<D3D11VertexBuffer>(buffer);
    if (d3dBuffer == nullptr)
        return {};
    return static_cast<TestDevice*>(native_.get())->ReadBuffer(d3dBuffer->GetNativeBuffer());
}

std::string BackendTest::CompilerLimit(const NeededShader& shader)
{
    if (!UnderWine())
        return {}; // Direct3D's own compiler takes every source of the program
    const std::string file = std::string(shader.file) + ".hlsl";
    if (shader.pixelEntry == nullptr)
        return "Wine's HLSL compiler cannot compile compute shaders (" + file + " " + shader.entry + ")";
    // The pixel-stage constructs that Wine's compiler rejects, as they appear in the source.
    const auto source = resources_->LoadFile(file);
    if (source == nullptr)
        return {};
    const std::string_view text(reinterpret_cast<const char*>(source->GetData()), source->GetSize());
    std::string found;
    for (const char* construct : {"discard", "clip("})
    {
        if (text.find(construct) != std::string_view::npos)
            found += std::string(found.empty() ? "" : ", ") + construct;
    }
    if (found.empty())
        return {};
    // The compiler parses the whole file, so every entry of the file fails, the vertex stage too.
    return "Wine's HLSL compiler rejects " + found + ", which " + file + " uses";
}

} // namespace HalvoViewer::Testing
