// The Windows tool chain end to end: a Direct3D 11 device, a render target cleared and drawn into
// with shaders compiled at run time, its pixels read back through a staging texture.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <string>
#include <vector>
#include <windows.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace
{

// The cast matters because HRESULT is a signed long and %lx takes an unsigned one. E_FAIL comes
// out as "0x80004005", ten characters and a terminator, which the buffer holds with room to spare.
std::string Hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

// SetUp makes the device, the target and the staging texture; a test then clears or draws through
// view_ and calls ReadBack to see what landed in target_. GoogleTest builds a new fixture for each
// test, so pipeline state bound by one never reaches the next.
class D3D11ReadbackTest : public ::testing::Test
{
protected:
    static constexpr UINT kSize = 8;

    void SetUp() override
    {
        // A hardware device first; WARP where the system has no hardware driver.
        const D3D_FEATURE_LEVEL wanted[] = {D3D_FEATURE_LEVEL_11_0};
        HRESULT result = E_FAIL;
        for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP})
        {
            // Level 11_0 is the only one asked for, so an adapter that can't reach it fails here
            // and the loop moves on to WARP instead of accepting a weaker device. The & of a
            // ComPtr releases what it held, so a second attempt starts from empty pointers.
            result = D3D11CreateDevice(nullptr, type, nullptr, 0, wanted, 1, D3D11_SDK_VERSION, &device_,
                                       &level_, &context_);
            if (SUCCEEDED(result))
                break;
        }
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // these members without null checks.
        ASSERT_TRUE(SUCCEEDED(result)) << "D3D11CreateDevice: " << Hex(result);
        ASSERT_EQ(level_, D3D_FEATURE_LEVEL_11_0);

        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = kSize;
        desc.Height = kSize;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        result = device_->CreateTexture2D(&desc, nullptr, &target_);
        ASSERT_TRUE(SUCCEEDED(result)) << "render target: " << Hex(result);
        result = device_->CreateRenderTargetView(target_.Get(), nullptr, &view_);
        ASSERT_TRUE(SUCCEEDED(result)) << "render target view: " << Hex(result);

        // The same description is reused so that size, format and mip count stay equal, as
        // CopyResource requires. A staging texture may have no bind flags, so the render target
        // flag has to be cleared.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        result = device_->CreateTexture2D(&desc, nullptr, &staging_);
        ASSERT_TRUE(SUCCEEDED(result)) << "staging texture: " << Hex(result);
    }

    // Copies the render target to the staging texture and returns its pixels, row by row.
    std::vector<std::array<uint8_t, 4>> ReadBack()
    {
        std::vector<std::array<uint8_t, 4>> pixels;
        // The destination comes first. The copy is only queued here; Map with no flags then waits
        // until the GPU has finished it, so no explicit flush or query is needed.
        context_->CopyResource(staging_.Get(), target_.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        const HRESULT result = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped);
        EXPECT_TRUE(SUCCEEDED(result)) << "Map: " << Hex(result);
        // EXPECT_TRUE records the failure but doesn't leave the method, so the return is what
        // keeps a null pData from being read. Callers see an empty vector and stop at their size
        // check.
        if (FAILED(result))
            return pixels;
        EXPECT_GE(mapped.RowPitch, kSize * 4);
        for (UINT y = 0; y < kSize; ++y)
        {
            // The driver may pad rows, so they are stepped by RowPitch and not by the 32 bytes of
            // pixels. With a pitch of 256, row 3 starts at byte 768 rather than 96.
            const auto* row =
                static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch;
            for (UINT x = 0; x < kSize; ++x)
                pixels.push_back({row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]});
        }
        // The staging texture must be unmapped before the next CopyResource can write to it, as
        // happens when a test reads back twice.
        context_->Unmap(staging_.Get(), 0);
        return pixels;
    }

    // Compiles the entry point "main" for the profile in target, which also serves as the source
    // name in compiler messages. A failure is recorded without ending the test and gives null, so
    // the caller has to check the result.
    ComPtr<ID3DBlob> Compile(const char* source, const char* target)
    {
        ComPtr<ID3DBlob> code;
        ComPtr<ID3DBlob> errors;
        const HRESULT result = D3DCompile(source, std::strlen(source), target, nullptr, nullptr, "main",
                                          target, 0, 0, &code, &errors);
        // The error blob can be null when the call fails without compiler text; the message then
        // falls back to the HRESULT.
        EXPECT_TRUE(SUCCEEDED(result))
            << target << ": "
            << (errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                     errors->GetBufferSize())
                       : Hex(result));
        return SUCCEEDED(result) ? code : nullptr;
    }

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<ID3D11Texture2D> target_;
    ComPtr<ID3D11RenderTargetView> view_;
    ComPtr<ID3D11Texture2D> staging_;
    D3D_FEATURE_LEVEL level_{};
};

} // namespace

TEST_F(D3D11ReadbackTest, ClearColourReadsBackExactly)
{
    struct Case
    {
        std::array<float, 4> colour;
        std::array<uint8_t, 4> expected;
    };
    // Colours that are exact multiples of 1/255, so the UNORM conversion has one right answer;
    // two clears in a row show that the second read sees new contents, not a stale copy.
    const Case cases[] = {
        {{0.2f, 0.4f, 0.8f, 1.0f}, {51, 102, 204, 255}},
        {{1.0f, 0.0f, 0.6f, 0.2f}, {255, 0, 153, 51}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        // A clear acts on the view directly, so nothing has to be bound to the pipeline first. For
        // the first case 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.8 * 255 = 204.
        context_->ClearRenderTargetView(view_.Get(), c.colour.data());
        const auto pixels = ReadBack();
        // Without this check an empty result would skip the loop below and pass.
        ASSERT_EQ(pixels.size(), kSize * kSize);
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], c.expected) << "pixel " << i % kSize << "," << i / kSize;
    }
}

// Shaders compiled at run time, an input layout, a vertex buffer, a constant buffer and a draw:
// a triangle that covers the left half of the target in the constant buffer's colour.
TEST_F(D3D11ReadbackTest, CompiledShadersDrawIntoTheTarget)
{
    const char* vertexSource = "float4 main(float2 position : POSITION) : SV_Position"
                               "{ return float4(position, 0.0, 1.0); }";
    const char* pixelSource = "cbuffer Colour : register(b0) { float4 colour; };"
                              "float4 main() : SV_Target { return colour; }";
    ComPtr<ID3DBlob> vertexCode = Compile(vertexSource, "vs_5_0");
    ComPtr<ID3DBlob> pixelCode = Compile(pixelSource, "ps_5_0");
    ASSERT_TRUE(vertexCode && pixelCode);

    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11PixelShader> pixelShader;
    ComPtr<ID3D11InputLayout> layout;
    ASSERT_TRUE(SUCCEEDED(device_->CreateVertexShader(vertexCode->GetBufferPointer(),
                                                      vertexCode->GetBufferSize(), nullptr, &vertexShader)));
    ASSERT_TRUE(SUCCEEDED(device_->CreatePixelShader(pixelCode->GetBufferPointer(),
                                                     pixelCode->GetBufferSize(), nullptr, &pixelShader)));
    // Semantic name, index and the two-float format have to agree with the float2 POSITION input
    // of the vertex shader; CreateInputLayout checks them against the signature in its bytecode.
    const D3D11_INPUT_ELEMENT_DESC element{
        "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(&element, 1, vertexCode->GetBufferPointer(),
                                                     vertexCode->GetBufferSize(), &layout)));

    // One triangle whose right edge is the line x = 0 and which covers everything left of it.
    const float corners[] = {0.0f, -3.0f, -3.0f, 0.0f, 0.0f, 3.0f};
    // The corners are (0,-3), (-3,0) and (0,3). At y = 1 or y = -1 the slanted edges are at x =
    // -2, outside the visible range of -1 to 1, so only the edge at x = 0 crosses the target.
    D3D11_BUFFER_DESC vertexDesc{sizeof corners, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vertexData{corners, 0, 0};
    ComPtr<ID3D11Buffer> vertices;
    ASSERT_TRUE(SUCCEEDED(device_->CreateBuffer(&vertexDesc, &vertexData, &vertices)));
    const float colour[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    // A constant buffer's size must be a multiple of 16 bytes, which four floats meet exactly.
    D3D11_BUFFER_DESC constantDesc{sizeof colour, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA constantData{colour, 0, 0};
    ComPtr<ID3D11Buffer> constants;
    ASSERT_TRUE(SUCCEEDED(device_->CreateBuffer(&constantDesc, &constantData, &constants)));

    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context_->ClearRenderTargetView(view_.Get(), black);
    // The viewport maps x from -1..1 to 0..8, which puts the triangle's edge at column 4. With no
    // viewport set, nothing would be rasterized.
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize),
                                  0.0f, 1.0f};
    context_->RSSetViewports(1, &viewport);
    D3D11_RASTERIZER_DESC rasterizerDesc{};
    rasterizerDesc.FillMode = D3D11_FILL_SOLID;
    // Without culling, the order of the three corners can't make the triangle vanish.
    rasterizerDesc.CullMode = D3D11_CULL_NONE;
    ComPtr<ID3D11RasterizerState> rasterizer;
    ASSERT_TRUE(SUCCEEDED(device_->CreateRasterizerState(&rasterizerDesc, &rasterizer)));
    context_->RSSetState(rasterizer.Get());
    context_->OMSetRenderTargets(1, view_.GetAddressOf(), nullptr);
    const UINT stride = 2 * sizeof(float);
    const UINT offset = 0;
    context_->IASetVertexBuffers(0, 1, vertices.GetAddressOf(), &stride, &offset);
    context_->IASetInputLayout(layout.Get());
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertexShader.Get(), nullptr, 0);
    context_->PSSetShader(pixelShader.Get(), nullptr, 0);
    context_->PSSetConstantBuffers(0, 1, constants.GetAddressOf());
    context_->Draw(3, 0);

    const auto pixels = ReadBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        // Pixels are sampled at their centres: column 3 at 3.5 is x = -0.125, inside the triangle,
        // and column 4 at 4.5 is x = 0.125, outside. No centre lies on the edge, so no tie rule
        // decides the result.
        const bool left = i % kSize < kSize / 2;
        const std::array<uint8_t, 4> expected =
            left ? std::array<uint8_t, 4>{51, 102, 204, 255} : std::array<uint8_t, 4>{0, 0, 0, 255};
        ASSERT_EQ(pixels[i], expected) << "pixel " << i % kSize << "," << i / kSize;
    }
}
