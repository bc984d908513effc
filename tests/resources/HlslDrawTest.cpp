// The post-render HLSL sources drawing on Direct3D 11: Shaders/Copy reproduces its source and
// Shaders/HomographyCopy moves it by exactly one pixel for a one-texel shift, both read back
// through a staging texture. The sources come from "Resources" beside the test and are compiled
// and drawn with the platform's own calls, apart from the backend.
#include "engine/core/BinaryFile.h"
#include "engine/core/ResourceManager.h"
#include "tests/engine/render/d3d11/D3D11TestSupport.h"

#include <array>
#include <cstdint>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace
{

using HalvoViewer::Engine::Render::D3D11::ComPtr;
using Pixel = std::array<uint8_t, 4>;

constexpr UINT kWidth = 8;
constexpr UINT kHeight = 6;

// The source image, top row first, as a file stores it and Direct3D keeps it.
std::vector<Pixel> Pattern()
{
    std::mt19937 random(7);
    std::vector<Pixel> pixels(kWidth * kHeight);
    for (Pixel& p : pixels)
        p = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
    return pixels;
}

class HlslDrawTest : public HalvoViewer::Testing::D3D11Test
{
protected:
    void SetUp() override
    {
        D3D11Test::SetUp();
        resources_.Initialize();
    }

    ComPtr<ID3DBlob> Compile(const char* file, const char* entry, const char* target)
    {
        const auto source = resources_.LoadFile(file);
        EXPECT_NE(source, nullptr) << file;
        if (source == nullptr)
            return nullptr;
        ComPtr<ID3DBlob> code, errors;
        const HRESULT result = D3DCompile(source->GetData(), source->GetSize(), nullptr, nullptr, nullptr,
                                          entry, target, 0, 0, &code, &errors);
        EXPECT_TRUE(SUCCEEDED(result))
            << file << " " << entry << ": "
            << (errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                     errors->GetBufferSize())
                       : std::string());
        return SUCCEEDED(result) ? code : nullptr;
    }

    // Draws the program's full-target quad through `file` with `source` at texture slot 0 and
    // `constants` at pixel slot `slot`; returns the target's pixels, top row first.
    std::vector<Pixel> Draw(const char* file, const std::vector<Pixel>& source, UINT slot,
                            const std::vector<float>& constants)
    {
        std::vector<Pixel> pixels;
        ComPtr<ID3DBlob> vertexCode = Compile(file, "VSMain", "vs_5_0");
        ComPtr<ID3DBlob> pixelCode = Compile(file, "PSMain", "ps_5_0");
        if (!vertexCode || !pixelCode)
            return pixels;
        ComPtr<ID3D11VertexShader> vertexShader;
        ComPtr<ID3D11PixelShader> pixelShader;
        ComPtr<ID3D11InputLayout> layout;
        EXPECT_TRUE(SUCCEEDED(device_->CreateVertexShader(
            vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr, &vertexShader)));
        EXPECT_TRUE(SUCCEEDED(device_->CreatePixelShader(pixelCode->GetBufferPointer(),
                                                         pixelCode->GetBufferSize(), nullptr, &pixelShader)));
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        EXPECT_TRUE(SUCCEEDED(device_->CreateInputLayout(elements, 2, vertexCode->GetBufferPointer(),
                                                         vertexCode->GetBufferSize(), &layout)));

        const float quad[] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        ComPtr<ID3D11Buffer> vertices = Buffer(D3D11_BIND_VERTEX_BUFFER, quad, sizeof quad);
        ComPtr<ID3D11Buffer> constantBuffer =
            Buffer(D3D11_BIND_CONSTANT_BUFFER, constants.data(), UINT(constants.size() * sizeof(float)));

        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = kWidth;
        desc.Height = kHeight;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        const D3D11_SUBRESOURCE_DATA data{source.data(), kWidth * 4, 0};
        ComPtr<ID3D11Texture2D> texture, target;
        ComPtr<ID3D11ShaderResourceView> textureView;
        ComPtr<ID3D11RenderTargetView> targetView;
        EXPECT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, &data, &texture)));
        EXPECT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(texture.Get(), nullptr, &textureView)));
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        EXPECT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, &target)));
        EXPECT_TRUE(SUCCEEDED(device_->CreateRenderTargetView(target.Get(), nullptr, &targetView)));

        // Linear filtering with wrapping, as the post renders sample.
        D3D11_SAMPLER_DESC samplerDesc{};
        samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
        samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
        ComPtr<ID3D11SamplerState> sampler;
        EXPECT_TRUE(SUCCEEDED(device_->CreateSamplerState(&samplerDesc, &sampler)));
        D3D11_RASTERIZER_DESC rasterizerDesc{};
        rasterizerDesc.FillMode = D3D11_FILL_SOLID;
        rasterizerDesc.CullMode = D3D11_CULL_NONE;
        ComPtr<ID3D11RasterizerState> rasterizer;
        EXPECT_TRUE(SUCCEEDED(device_->CreateRasterizerState(&rasterizerDesc, &rasterizer)));
        if (!vertexShader || !pixelShader || !layout || !vertices || !constantBuffer || !textureView ||
            !targetView || !sampler || !rasterizer)
            return pixels;

        const D3D11_VIEWPORT viewport{0, 0, float(kWidth), float(kHeight), 0, 1};
        const UINT stride = 16, offset = 0;
        immediate_->RSSetViewports(1, &viewport);
        immediate_->RSSetState(rasterizer.Get());
        immediate_->OMSetRenderTargets(1, targetView.GetAddressOf(), nullptr);
        immediate_->IASetVertexBuffers(0, 1, vertices.GetAddressOf(), &stride, &offset);
        immediate_->IASetInputLayout(layout.Get());
        immediate_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        immediate_->VSSetShader(vertexShader.Get(), nullptr, 0);
        immediate_->PSSetShader(pixelShader.Get(), nullptr, 0);
        immediate_->PSSetShaderResources(0, 1, textureView.GetAddressOf());
        immediate_->PSSetSamplers(0, 1, sampler.GetAddressOf());
        immediate_->PSSetConstantBuffers(slot, 1, constantBuffer.GetAddressOf());
        immediate_->Draw(4, 0);
        immediate_->ClearState();

        const std::vector<uint8_t> bytes = ReadTexture(target.Get());
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        return pixels;
    }

    ComPtr<ID3D11Buffer> Buffer(UINT bind, const void* data, UINT size)
    {
        const D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        ComPtr<ID3D11Buffer> buffer;
        EXPECT_TRUE(SUCCEEDED(device_->CreateBuffer(&desc, &initial, &buffer)));
        return buffer;
    }

    HalvoViewer::Engine::Core::ResourceManager resources_;
};

// Homography images as the post render uploads them: entry r holds column r of H, whose rows
// are [[1, 0, du], [0, 1, dv], [0, 0, 1]]; the fourth float of entry 0 is 1.
std::vector<float> Shift(float du, float dv)
{
    return {1, 0, 0, 1, 0, 1, 0, 0, du, dv, 1, 0};
}

TEST_F(HlslDrawTest, CopyAndOneTexelHomographyShifts)
{
    struct Case
    {
        const char* name;
        const char* file;
        UINT slot;
        std::vector<float> constants;
        UINT dx, dy;
    };
    const Case cases[] = {
        {"copy", "Shaders/Copy.hlsl", 0, {1, 1, 1, 1}, 0, 0},
        {"identity warp", "Shaders/HomographyCopy.hlsl", 1, Shift(0, 0), 0, 0},
        {"one texel right", "Shaders/HomographyCopy.hlsl", 1, Shift(1.0f / kWidth, 0), 1, 0},
        {"one texel down", "Shaders/HomographyCopy.hlsl", 1, Shift(0, 1.0f / kHeight), 0, 1},
    };
    const std::vector<Pixel> source = Pattern();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto pixels = Draw(c.file, source, c.slot, c.constants);
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
        // The output at (x, y) is the source at (x + dx, y + dy); the last column or row wraps.
        for (UINT y = 0; y + c.dy < kHeight; ++y)
        {
            for (UINT x = 0; x + c.dx < kWidth; ++x)
                ASSERT_EQ(pixels[y * kWidth + x], source[(y + c.dy) * kWidth + x + c.dx]) << x << ", " << y;
        }
    }
}

} // namespace
