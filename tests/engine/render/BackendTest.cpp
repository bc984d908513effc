#include "tests/engine/render/BackendTest.h"

#include <glm/gtc/matrix_transform.hpp>

namespace HalvoViewer::Testing
{

using namespace Engine;

BackendTest::~BackendTest() = default;

void BackendTest::StartBackend(const std::filesystem::path& testData)
{
    resources_ = std::make_shared<Core::ResourceManager>();
    resources_->AddSearchDirectory(testData / "render");
    shaders_ = std::make_shared<Render::ShaderManager>();
    context_.AddSubsystem(backend_);
    context_.AddSubsystem(resources_);
    context_.AddSubsystem(shaders_);
    ASSERT_TRUE(backend_->Initialize(&context_));
}

void BackendTest::TearDown()
{
    if (!tempDir_.empty())
        std::filesystem::remove_all(tempDir_);
}

std::filesystem::path BackendTest::TempDir()
{
    if (tempDir_.empty())
        tempDir_ = MakeTestTempDir("halvo-draw-");
    return tempDir_;
}

glm::mat4 BackendTest::Perspective(float fovy, float aspect, float near, float far) const
{
    // Direct3D 11 (graphics API 0) keeps depth from 0 to 1, OpenGL from -1 to 1.
    return context_.GetGraphicsAPI() == 0 ? glm::perspectiveRH_ZO(fovy, aspect, near, far)
                                          : glm::perspectiveRH_NO(fovy, aspect, near, far);
}

bool BackendTest::Needs(const std::vector<NeededShader>& shaders, bool asWritten)
{
    CompileAsWritten(asWritten);
    std::string limits;
    bool made = true;
    for (const NeededShader& shader : shaders)
    {
        const bool compute = shader.pixelEntry == nullptr;
        const bool loaded =
            compute ? shaders_->LoadComputeShader(&context_, {shader.file, shader.entry, {}}) != nullptr
                    : shaders_->Load(&context_, {shader.file, shader.entry, {}},
                                     {shader.file, shader.pixelEntry, shader.pixelMacros}) != nullptr;
        if (loaded)
            continue;
        made = false;
        const std::string limit = CompilerLimit(shader, asWritten);
        if (limit.empty())
        {
            ADD_FAILURE() << "cannot make " << shader.file << " "
                          << (compute ? shader.entry : shader.pixelEntry);
            return false;
        }
        if (limits.find(limit) == std::string::npos)
            limits += (limits.empty() ? "" : "; ") + limit;
    }
    if (!made)
        [&] { GTEST_SKIP() << limits; }(); // the skip macro returns from its own function only
    return made;
}

} // namespace HalvoViewer::Testing
