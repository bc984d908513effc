#pragma once

// A Direct3D 11 device made by the test, the backend over it, and read-back of textures through a
// staging copy.

#include "engine/render/d3d11/D3D11RenderSubsystem.h"
#include "tests/engine/render/TestImages.h"
#include "tests/engine/render/d3d11/WineCompiler.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace HalvoViewer::Testing
{

// A single-level RGBA8 texture of default usage with the given bindings.
D3D11_TEXTURE2D_DESC ColourTextureDesc(UINT width, UINT height, UINT bindFlags);

// A device of the test's own and read-back of its resources through staging copies.
struct TestDevice
{
    ::testing::AssertionResult Create();

    // The first mip level of `texture` (8-bit RGBA), tightly packed, top row first.
    std::vector<uint8_t> ReadTexture(ID3D11Texture2D* texture);
    // The buffer's bytes.
    std::vector<uint8_t> ReadBuffer(ID3D11Buffer* buffer);

    Engine::Render::D3D11::ComPtr<ID3D11Device> device;
    Engine::Render::D3D11::ComPtr<ID3D11DeviceContext> immediate;
};

class D3D11Test : public ::testing::Test, protected TestDevice
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path TempDir();

    Engine::Render::D3D11::ComPtr<ID3D11Device>& device_ = device;
    Engine::Render::D3D11::ComPtr<ID3D11DeviceContext>& immediate_ = immediate;
    std::shared_ptr<Engine::Render::D3D11::D3D11RenderSubsystem> backend_;

private:
    std::filesystem::path tempDir_;
};

} // namespace HalvoViewer::Testing
