// Full-target copy of an image, multiplied by a colour (overlays fade through its alpha).

cbuffer CopyPixelConstants : register(b0)
{
    float4 color;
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
    float2 texCoord : TEXCOORD0;
};

PSInput VSMain(VSInput input)
{
    PSInput output;
    output.position = float4(input.position, 0.0, 1.0);
    output.texCoord = input.texCoord;
    return output;
}

float4 PSMain(PSInput input) : SV_Target
{
    return sourceTexture.Sample(sourceSampler, input.texCoord) * color;
}
