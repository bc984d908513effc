// Unlit colour, subject to the clip test.
//
// Clip test: the pixel stage gets the point in clip-box space (the display's box is the cube of
// half size 1 around the origin, +z towards the viewer). With the clip flag 0 nothing is hidden;
// otherwise the clip mode value decides what is:
//   0.0  everything outside the box;
//   1.0  what lies beyond the box's front or back face (|z| > 1), whatever its sideways position;
//   2.0  only what comes out of the box's front face (z > 1).
// Values in between go to the nearer of these (below 0.5, below 1.5, the rest).
// Hiding a pixel takes `discard`; no other construct does that job without a depth buffer.

cbuffer SimpleVertexConstants : register(b0)
{
    float4x4 modelView;
    float4x4 modelViewProjection;
    float4x4 clipModel;
};

cbuffer SimplePixelConstants : register(b1)
{
    float4 color;
};

cbuffer ClipConstants : register(b2)
{
    int clipFlag;
    int clipPad0;
    int clipPad1;
    int clipPad2;
    float clipMode;
    float clipPad3;
    float clipPad4;
    float clipPad5;
};

struct VSInput
{
    float3 position : POSITION;
};

struct PSInput
{
    float4 position : SV_Position;
    float3 clipPosition : TEXCOORD0;
};

PSInput VSMain(VSInput input)
{
    PSInput output;
    output.position = mul(modelViewProjection, float4(input.position, 1.0));
    output.clipPosition = mul(clipModel, float4(input.position, 1.0)).xyz;
    return output;
}

float4 PSMain(PSInput input) : SV_Target
{
    if (clipFlag != 0)
    {
        float3 a = abs(input.clipPosition);
        float outside = max(a.x, max(a.y, a.z));
        if (clipMode >= 0.5)
            outside = a.z;
        if (clipMode >= 1.5)
            outside = input.clipPosition.z;
        if (outside > 1.0)
            discard;
    }
    return color;
}
