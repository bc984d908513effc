// Lit surfaces: one vertex stage for the Lambert and the Phong pixel stages, each pixel stage
// also with USE_DIFFUSE_TEX (diffuse texture at unit 0).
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
// Texture coordinates are stored as the scene files give them, v growing upwards, which matches
// the bottom-row-first order in which GL keeps file textures.
//
// Clip test: the pixel stage gets the point in clip-box space (the display's box is the cube of
// half size 1 around the origin, +z towards the viewer). With the clip flag 0 nothing is hidden;
// otherwise the clip mode value decides what is:
//   0.0  everything outside the box;
//   1.0  what lies beyond the box's front or back face (|z| > 1), whatever its sideways position;
//   2.0  only what comes out of the box's front face (z > 1).
// Values in between go to the nearer of these (below 0.5, below 1.5, the rest).

#ifdef VSMain
layout(std140, binding = 0) uniform DefaultVertexConstants
{
    mat4 modelView;
    mat4 modelViewProjection;
    mat3 normalMatrix;
    mat4 clipModel;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;

layout(location = 0) out vec3 viewPosition;
layout(location = 1) out vec3 viewNormal;
layout(location = 2) out vec2 texCoord;
layout(location = 3) out vec3 clipPosition;

void main()
{
    vec4 position = vec4(inPosition, 1.0);
    gl_Position = modelViewProjection * position;
    viewPosition = (modelView * position).xyz;
    viewNormal = normalMatrix * inNormal;
    texCoord = inTexCoord;
    clipPosition = (clipModel * position).xyz;
}
#endif

#if defined(PSLambertMain) || defined(PSPhongMain)
#ifdef PSLambertMain
layout(std140, binding = 1) uniform MaterialConstants
{
    vec3 materialDiffuse;
    float materialOpacity;
    vec3 materialAmbient;
    float materialPad;
};
const bool withSpecular = false;
const vec3 materialSpecular = vec3(0.0);
const float materialShininess = 1.0;
#else
layout(std140, binding = 1) uniform MaterialConstants
{
    vec3 materialDiffuse;
    float materialOpacity;
    vec3 materialAmbient;
    float materialPad;
    vec3 materialSpecular;
    float materialShininess;
};
const bool withSpecular = true;
#endif

struct Light
{
    int type; // 0 none, 1 directional, 2 point, 3 spot
    int pad0;
    int pad1;
    int pad2;
    vec3 toLight;
    float pad3;
    vec3 position;
    float pad4;
    vec3 color;
    float pad5;
    float cosOuter;
    float cosInner;
    float pad6;
    float pad7;
};

layout(std140, binding = 2) uniform Lights
{
    Light lights[8];
};

layout(std140, binding = 3) uniform ClipConstants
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
layout(binding = 0) uniform sampler2D diffuseTexture;
#endif

layout(location = 0) in vec3 viewPosition;
layout(location = 1) in vec3 viewNormal;
layout(location = 2) in vec2 texCoord;
layout(location = 3) in vec3 clipPosition;
layout(location = 0) out vec4 outColor;

void main()
{
    if (clipFlag != 0)
    {
        vec3 a = abs(clipPosition);
        float outside = max(a.x, max(a.y, a.z));
        if (clipMode >= 0.5)
            outside = a.z;
        if (clipMode >= 1.5)
            outside = clipPosition.z;
        if (outside > 1.0)
            discard;
    }

    vec3 n = viewNormal / max(length(viewNormal), 1e-6);
    if (dot(n, viewPosition) > 0.0)
        n = -n;
    vec3 e = -viewPosition / max(length(viewPosition), 1e-6);
    float shininess = max(materialShininess, 1e-4);

    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        Light light = lights[i];
        if (light.type == 0)
            continue;
        vec3 axis = light.toLight / max(length(light.toLight), 1e-6);
        vec3 l = axis;
        float weight = 1.0;
        if (light.type != 1)
        {
            vec3 d = light.position - viewPosition;
            l = d / max(length(d), 1e-6);
        }
        if (light.type == 3)
        {
            float f = clamp((dot(l, axis) - light.cosOuter) / max(light.cosInner - light.cosOuter, 1e-4),
                            0.0, 1.0);
            weight = f * f * (3.0 - 2.0 * f);
        }
        float nl = dot(n, l);
        diffuse += light.color * (max(nl, 0.0) * weight);
        if (withSpecular && nl > 0.0)
        {
            vec3 r = 2.0 * nl * n - l;
            specular += light.color * (weight * pow(max(dot(r, e), 0.0), shininess));
        }
    }

    vec3 surface = materialDiffuse;
#ifdef USE_DIFFUSE_TEX
    surface *= texture(diffuseTexture, texCoord).rgb;
#endif
    vec3 rgb = surface * (materialAmbient + diffuse) + materialSpecular * specular;
    outColor = vec4(clamp(rgb, 0.0, 1.0), materialOpacity);
}
#endif
