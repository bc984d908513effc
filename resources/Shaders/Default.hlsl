// Lit surfaces: one vertex stage for the Lambert and the Phong pixel stages, each pixel stage
// also with USE_DIFFUSE_TEX (diffuse texture at t0, sampler at s0).
//
// Lighting, in view space (eye at the origin looking along -Z):
// - N is the interpolated normal, renormalised and turned towards the eye (the passes draw both
//   faces of a triangle, and a back face is lit like a front face); E points to the eye.
// - L points to the light: the to-light direction for a directional light, the light's position
//   minus the point for point and spot lights. Lights do not fade with distance.
// - A spot light weighs its light by f * f * (3 - 2 f), f = saturate((cos a - outer) /
//   max(inner - outer, 1e-4)), where a is the angle between L and the spot's to-light direction
//   and outer, inner the cosines of half the cone angles. The floor on the denominator keeps equal
//   cone angles finite: the cone then gets a hard edge.
// - Diffuse: the sum of colour * max(N.L, 0) * weight. Phong adds the specular sum of colour *
//   weight * max(R.E, 0)^shininess with R the mirrored L, for lights in front of the surface.
// - Surface = diffuse colour, times the texel with USE_DIFFUSE_TEX. Output: surface * (ambient +
//   diffuse) + specular colour * specular, saturated; alpha = opacity.
// Texture coordinates are stored as the scene files give them, v growing upwards, while the
// texture's first row is the image's top row: the lookup turns v over.
//
// Clip test: the pixel stage gets the point in clip-box space (the display's box is the cube of
// half size 1 around the origin, +z towards the viewer). With the clip flag 0 nothing is hidden;
// otherwise the clip mode value decides what is:
//   0.0  everything outside the box;
//   1.0  what lies beyond the box's front or back face (|z| > 1), whatever its sideways position;
//   2.0  only what comes out of the box's front face (z > 1).
// Values in between go to the nearer of these (below 0.5, below 1.5, the rest).
// Hiding a pixel takes `discard`; no other construct does that job without a depth buffer.
//
// The eight lights are eight expansions of one macro with a literal index, and the per-pixel
// helpers are macros too: some run-time compilers take neither helper functions nor a constant
// array indexed by a loop variable.

cbuffer DefaultVertexConstants : register(b0)
{
    float4x4 modelView;
    float4x4 modelViewProjection;
    float3x3 normalMatrix;
    float4x4 clipModel;
};

// The Phong layout; the Lambert stage reads only its first 32 bytes, which are Lambert's layout.
cbuffer MaterialConstants : register(b1)
{
    float3 materialDiffuse;
    float materialOpacity;
    float3 materialAmbient;
    float materialPad;
    float3 materialSpecular;
    float materialShininess;
};

struct Light
{
    int type; // 0 none, 1 directional, 2 point, 3 spot
    int pad0;
    int pad1;
    int pad2;
    float3 toLight;
    float pad3;
    float3 position;
    float pad4;
    float3 color;
    float pad5;
    float cosOuter;
    float cosInner;
    float pad6;
    float pad7;
};

cbuffer Lights : register(b2)
{
    Light lights[8];
};

cbuffer ClipConstants : register(b3)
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

#ifdef USE_DIFFUSE_TEX
Texture2D diffuseTexture : register(t0);
SamplerState diffuseSampler : register(s0);
#endif

struct VSInput
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 texCoord : TEXCOORD;
};

struct PSInput
{
    float4 position : SV_Position;
    float2 texCoord : TEXCOORD0;
    float3 viewPosition : TEXCOORD1;
    float3 viewNormal : TEXCOORD2;
    float3 clipPosition : TEXCOORD3;
};

PSInput VSMain(VSInput input)
{
    float4 position = float4(input.position, 1.0);
    PSInput output;
    output.position = mul(modelViewProjection, position);
    output.viewPosition = mul(modelView, position).xyz;
    output.viewNormal = mul(normalMatrix, input.normal);
    output.texCoord = input.texCoord;
    output.clipPosition = mul(clipModel, position).xyz;
    return output;
}

#define CLIP_TEST                                                                                  \
    if (clipFlag != 0)                                                                             \
    {                                                                                              \
        float3 a = abs(input.clipPosition);                                                        \
        float outside = max(a.x, max(a.y, a.z));                                                   \
        if (clipMode >= 0.5)                                                                       \
            outside = a.z;                                                                         \
        if (clipMode >= 1.5)                                                                       \
            outside = input.clipPosition.z;                                                        \
        if (outside > 1.0)                                                                         \
            discard;                                                                               \
    }

#define SURFACE_SETUP                                                                              \
    float3 n = input.viewNormal / max(length(input.viewNormal), 1e-6);                             \
    if (dot(n, input.viewPosition) > 0.0)                                                          \
        n = -n;                                                                                    \
    float3 e = -input.viewPosition / max(length(input.viewPosition), 1e-6);                        \
    float3 diffuse = float3(0.0, 0.0, 0.0);                                                        \
    float3 specular = float3(0.0, 0.0, 0.0);

// Adds light i to `diffuse` and `specular`, the latter with the exponent `shininess`; the Lambert
// stage leaves `specular` unused.
#define ADD_LIGHT(i)                                                                               \
    if (lights[i].type != 0)                                                                       \
    {                                                                                              \
        float3 axis = lights[i].toLight / max(length(lights[i].toLight), 1e-6);                    \
        float3 l = axis;                                                                           \
        float weight = 1.0;                                                                        \
        if (lights[i].type != 1)                                                                   \
        {                                                                                          \
            float3 d = lights[i].position - input.viewPosition;                                    \
            l = d / max(length(d), 1e-6);                                                          \
        }                                                                                          \
        if (lights[i].type == 3)                                                                   \
        {                                                                                          \
            float f = saturate((dot(l, axis) - lights[i].cosOuter) /                               \
                               max(lights[i].cosInner - lights[i].cosOuter, 1e-4));                \
            weight = f * f * (3.0 - 2.0 * f);                                                      \
        }                                                                                          \
        float nl = dot(n, l);                                                                      \
        diffuse += lights[i].color * (max(nl, 0.0) * weight);                                      \
        if (nl > 0.0)                                                                              \
        {                                                                                          \
            float3 r = 2.0 * nl * n - l;                                                           \
            specular += lights[i].color * (weight * pow(max(dot(r, e), 0.0), shininess)); \
        }                                                                                          \
    }

#define ADD_LIGHTS                                                                                 \
    ADD_LIGHT(0)                                                                                   \
    ADD_LIGHT(1)                                                                                   \
    ADD_LIGHT(2)                                                                                   \
    ADD_LIGHT(3)                                                                                   \
    ADD_LIGHT(4)                                                                                   \
    ADD_LIGHT(5)                                                                                   \
    ADD_LIGHT(6)                                                                                   \
    ADD_LIGHT(7)

#ifdef USE_DIFFUSE_TEX
#define SURFACE                                                                                    \
    (materialDiffuse *                                                                             \
     diffuseTexture.Sample(diffuseSampler, float2(input.texCoord.x, 1.0 - input.texCoord.y)).rgb)
#else
#define SURFACE materialDiffuse
#endif

float4 PSLambertMain(PSInput input) : SV_Target
{
    CLIP_TEST
    SURFACE_SETUP
    float shininess = 1.0;
    ADD_LIGHTS
    float3 rgb = SURFACE * (materialAmbient + diffuse);
    return float4(saturate(rgb), materialOpacity);
}

float4 PSPhongMain(PSInput input) : SV_Target
{
    CLIP_TEST
    SURFACE_SETUP
    float shininess = max(materialShininess, 1e-4);
    ADD_LIGHTS
    float3 rgb = SURFACE * (materialAmbient + diffuse) + materialSpecular * specular;
    return float4(saturate(rgb), materialOpacity);
}
