// Warps an image onto the display panel: the output at panel coordinate (u, v) is the source at
// H (u, v, 1) after the projective divide. H arrives as three columns, so the buffer's
// column-major matrix is H itself. The division runs per pixel, which keeps the warp exact across
// the whole quad; the inverse homography that the vertex constants carry is not needed for that.

cbuffer HomographyConstants : register(b1)
{
    float3x3 homography;
};

Texture2D sourceTexture : register(t0);
SamplerState sourceSampler : register(s0);

struct VSInput
{
    float2 position : POSITION;
    float2 texCoord : TEXCOORD;
};

struct PSInput
{
    float4 position : SV_Position;
    float2 panelCoord : TEXCOORD0;
};

PSInput VSMain(VSInput input)
{
    PSInput output;
    output.position = float4(input.position, 0.0, 1.0);
    output.panelCoord = input.texCoord;
    return output;
}

float4 PSMain(PSInput input) : SV_Target
{
    float3 q = mul(homography, float3(input.panelCoord, 1.0));
    return sourceTexture.Sample(sourceSampler, q.xy / q.z);
}
