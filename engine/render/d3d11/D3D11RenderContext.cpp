#include "engine/render/d3d11/D3D11RenderContext.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Render::D3D11
{

namespace
{

template <typename T, typename Interface> ID3D11Buffer* NativeBuffer(Interface* buffer)
{
    const T* d3dBuffer = Core::Cast<T>(buffer);
    return d3dBuffer != nullptr ? d3dBuffer->GetNativeBuffer() : nullptr;
}

template <typename T, typename Interface> auto NativeState(Interface* state) -> decltype(T().GetNativeState())
{
    const T* d3dState = Core::Cast<T>(state);
    return d3dState != nullptr ? d3dState->GetNativeState() : nullptr;
}

DXGI_FORMAT IndexFormat(IndexType type)
{
    switch (type)
    {
    case IndexType::UInt8:
        return DXGI_FORMAT_R8_UINT;
    case IndexType::UInt16:
        return DXGI_FORMAT_R16_UINT;
    case IndexType::UInt32:
        return DXGI_FORMAT_R32_UINT;
    }
    return DXGI_FORMAT_UNKNOWN;
}

// Replaces the whole buffer from `data`. The native copy always reads the buffer's full size, so
// a caller that says it holds fewer bytes is refused rather than read past its end.
void UpdateWholeBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer, uint64_t bufferSize, uint32_t size,
                       const void* data, const char* operation)
{
    if (buffer == nullptr || data == nullptr)
        return;
    if (size < bufferSize)
    {
        spdlog::warn("{}(): Data of {} bytes is smaller than the buffer of {} bytes.", operation, size,
                     bufferSize);
        return;
    }
    context->UpdateSubresource(buffer, 0, nullptr, data, 0, 0);
}

void UpdateConstants(ID3D11DeviceContext* context, ConstantBuffer* buffer, uint32_t size, const void* data,
                     const char* operation)
{
    if (const auto* d3dBuffer = Core::Cast<D3D11ConstantBuffer>(buffer))
        UpdateWholeBuffer(context, d3dBuffer->GetNativeBuffer(), d3dBuffer->GetSize(), size, data, operation);
}

} // namespace

D3D11RenderContext::D3D11RenderContext(ID3D11Device* device, ID3D11DeviceContext* immediateContext)
    : device_(device), immediateContext_(immediateContext)
{
}

D3D11RenderContext::~D3D11RenderContext()
{
    immediateContext_.Reset();
    device_.Reset();
}

void D3D11RenderContext::SetVertexInputLayout(VertexInputLayout* layout)
{
    const auto* d3dLayout = Core::Cast<D3D11VertexInputLayout>(layout);
    immediateContext_->IASetInputLayout(d3dLayout != nullptr ? d3dLayout->GetNativeLayout() : nullptr);
}

void D3D11RenderContext::SetVertexBuffer(uint32_t slot, VertexBuffer* buffer, uint32_t stride,
                                         uint32_t offset)
{
    ID3D11Buffer* native = NativeBuffer<D3D11VertexBuffer>(buffer);
    immediateContext_->IASetVertexBuffers(slot, 1, &native, &stride, &offset);
}

void D3D11RenderContext::SetIndexBuffer(IndexBuffer* buffer, uint32_t offset)
{
    const auto* d3dBuffer = Core::Cast<D3D11IndexBuffer>(buffer);
    if (d3dBuffer == nullptr)
    {
        immediateContext_->IASetIndexBuffer(nullptr, DXGI_FORMAT_UNKNOWN, offset);
        return;
    }
    immediateContext_->IASetIndexBuffer(d3dBuffer->GetNativeBuffer(), IndexFormat(d3dBuffer->GetIndexType()),
                                        offset);
}

void D3D11RenderContext::SetPrimitiveTopology(PrimitiveTopology topology)
{
    D3D11_PRIMITIVE_TOPOLOGY native = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    if (topology == PrimitiveTopology::TriangleList)
        native = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    else if (topology == PrimitiveTopology::TriangleStrip)
        native = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    immediateContext_->IASetPrimitiveTopology(native);
}

void D3D11RenderContext::SetShaderProgram(ShaderProgram* program)
{
    const auto* d3dProgram = Core::Cast<D3D11ShaderProgram>(program);
    const D3D11VertexShader* vertexShader = d3dProgram != nullptr ? d3dProgram->GetVertexShader() : nullptr;
    const D3D11PixelShader* pixelShader = d3dProgram != nullptr ? d3dProgram->GetPixelShader() : nullptr;
    immediateContext_->VSSetShader(vertexShader != nullptr ? vertexShader->GetNativeShader() : nullptr,
                                   nullptr, 0);
    immediateContext_->PSSetShader(pixelShader != nullptr ? pixelShader->GetNativeShader() : nullptr, nullptr,
                                   0);
}

void D3D11RenderContext::SetVertexConstantBuffer(uint32_t slot, ConstantBuffer* buffer)
{
    ID3D11Buffer* native = NativeBuffer<D3D11ConstantBuffer>(buffer);
    immediateContext_->VSSetConstantBuffers(slot, 1, &native);
}

void D3D11RenderContext::SetPixelConstantBuffer(uint32_t slot, ConstantBuffer* buffer)
{
    ID3D11Buffer* native = NativeBuffer<D3D11ConstantBuffer>(buffer);
    immediateContext_->PSSetConstantBuffers(slot, 1, &native);
}

void D3D11RenderContext::SetPixelTexture(uint32_t slot, Texture* texture)
{
    const auto* d3dTexture = Core::Cast<D3D11Texture>(texture);
    ID3D11ShaderResourceView* view = d3dTexture != nullptr ? d3dTexture->GetShaderResourceView() : nullptr;
    immediateContext_->PSSetShaderResources(slot, 1, &view);
}

void D3D11RenderContext::SetBlendState(BlendState* state)
{
    immediateContext_->OMSetBlendState(NativeState<D3D11BlendState>(state), nullptr, 0xffffffffu);
}

void D3D11RenderContext::SetRasterizerState(RasterizerState* state)
{
    immediateContext_->RSSetState(NativeState<D3D11RasterizerState>(state));
}

void D3D11RenderContext::SetDepthStencilState(DepthStencilState* state)
{
    immediateContext_->OMSetDepthStencilState(NativeState<D3D11DepthStencilState>(state), 0);
}

void D3D11RenderContext::SetPixelSampler(uint32_t slot, SamplerState* sampler)
{
    ID3D11SamplerState* native = NativeState<D3D11SamplerState>(sampler);
    immediateContext_->PSSetSamplers(slot, 1, &native);
}

void D3D11RenderContext::SetViewports(uint32_t count, const Viewport* viewports)
{
    if (count > kMaxViewports)
    {
        spdlog::error("D3D11RenderContext::SetViewports(): Too many viewports.");
        return;
    }
    if (count > 0 && viewports == nullptr)
        return;
    D3D11_VIEWPORT native[kMaxViewports]{};
    for (uint32_t i = 0; i < count; ++i)
        native[i] = D3D11_VIEWPORT{viewports[i].topLeftX, viewports[i].topLeftY, viewports[i].width,
                                   viewports[i].height,   viewports[i].minDepth, viewports[i].maxDepth};
    immediateContext_->RSSetViewports(count, native);
}

void D3D11RenderContext::UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data)
{
    UpdateConstants(immediateContext_.Get(), buffer, size, data, "D3D11RenderContext::UpdateConstantBuffer");
}

void D3D11RenderContext::UpdateVertexBuffer(VertexBuffer* buffer, uint32_t size, const void* data)
{
    if (const auto* d3dBuffer = Core::Cast<D3D11VertexBuffer>(buffer))
        UpdateWholeBuffer(immediateContext_.Get(), d3dBuffer->GetNativeBuffer(), d3dBuffer->GetSize(), size,
                          data, "D3D11RenderContext::UpdateVertexBuffer");
}

void D3D11RenderContext::SetRenderTarget(RenderTarget* target, DepthStencil* depthStencil)
{
    const auto* d3dTarget = Core::Cast<D3D11RenderTarget>(target);
    ID3D11RenderTargetView* view = d3dTarget != nullptr ? d3dTarget->GetView() : nullptr;
    const auto* d3dDepth = Core::Cast<D3D11DepthStencil>(depthStencil);
    immediateContext_->OMSetRenderTargets(1, &view, d3dDepth != nullptr ? d3dDepth->GetView() : nullptr);
}

void D3D11RenderContext::ClearRenderTarget(RenderTarget* target, float red, float green, float blue,
                                           float alpha)
{
    const auto* d3dTarget = Core::Cast<D3D11RenderTarget>(target);
    if (d3dTarget == nullptr || d3dTarget->GetView() == nullptr)
        return;
    const float color[4] = {red, green, blue, alpha};
    immediateContext_->ClearRenderTargetView(d3dTarget->GetView(), color);
}

void D3D11RenderContext::ClearDepthStencil(DepthStencil* depthStencil)
{
    const auto* d3dDepth = Core::Cast<D3D11DepthStencil>(depthStencil);
    if (d3dDepth == nullptr || d3dDepth->GetView() == nullptr)
        return;
    immediateContext_->ClearDepthStencilView(d3dDepth->GetView(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL,
                                             1.0f, 0);
}

void D3D11RenderContext::ClearState()
{
    immediateContext_->ClearState();
}

void D3D11RenderContext::Draw(uint32_t vertexCount)
{
    immediateContext_->Draw(vertexCount, 0);
}

void D3D11RenderContext::DrawIndexed(uint32_t indexCount, uint32_t firstIndex)
{
    immediateContext_->DrawIndexed(indexCount, firstIndex, 0);
}

D3D11ComputeContext::D3D11ComputeContext(ID3D11Device* device, ID3D11DeviceContext* immediateContext)
    : device_(device), immediateContext_(immediateContext)
{
}

D3D11ComputeContext::~D3D11ComputeContext()
{
    immediateContext_.Reset();
    device_.Reset();
}

void D3D11ComputeContext::SetShaderResouce(uint32_t slot, VertexBuffer* buffer)
{
    ID3D11ShaderResourceView* view = nullptr;
    if (const auto* d3dBuffer = Core::Cast<D3D11VertexBuffer>(buffer))
    {
        view = d3dBuffer->GetShaderResourceView();
        if (view == nullptr)
            spdlog::warn("D3D11ComputeContext::SetShaderResouce(): Does not have ShaderResourceView.");
    }
    immediateContext_->CSSetShaderResources(slot, 1, &view);
}

void D3D11ComputeContext::SetUnorderedAccessBuffer(uint32_t slot, VertexBuffer* buffer)
{
    // A buffer without a write view empties the slot too: keeping the slot's earlier view would
    // let the next dispatch write into whatever buffer was bound there before.
    ID3D11UnorderedAccessView* view = nullptr;
    if (const auto* d3dBuffer = Core::Cast<D3D11VertexBuffer>(buffer))
    {
        view = d3dBuffer->GetUnorderedAccessView();
        if (view == nullptr)
            spdlog::warn(
                "D3D11ComputeContext::SetUnorderedAccessBuffer(): Does not have UnorderdAccessView.");
    }
    immediateContext_->CSSetUnorderedAccessViews(slot, 1, &view, nullptr);
}

void D3D11ComputeContext::SetConstantBuffer(uint32_t slot, ConstantBuffer* buffer)
{
    ID3D11Buffer* native = NativeBuffer<D3D11ConstantBuffer>(buffer);
    immediateContext_->CSSetConstantBuffers(slot, 1, &native);
}

void D3D11ComputeContext::SetComputeShader(ComputeShader* shader)
{
    const auto* d3dShader = Core::Cast<D3D11ComputeShader>(shader);
    immediateContext_->CSSetShader(d3dShader != nullptr ? d3dShader->GetNativeShader() : nullptr, nullptr, 0);
}

void D3D11ComputeContext::UpdateConstantBuffer(ConstantBuffer* buffer, uint32_t size, const void* data)
{
    UpdateConstants(immediateContext_.Get(), buffer, size, data, "D3D11ComputeContext::UpdateConstantBuffer");
}

void D3D11ComputeContext::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    immediateContext_->Dispatch(groupsX, groupsY, groupsZ);
}

void D3D11ComputeContext::ClearState()
{
    immediateContext_->ClearState();
}

} // namespace HalvoViewer::Engine::Render::D3D11
