// Warps an image onto the display panel: the output at panel coordinate (u, v) is the source at
// H (u, v, 1) after the projective divide. H arrives as three columns, so the block's matrix is H
// itself. The division runs per pixel, which keeps the warp exact across the whole quad; the
// inverse homography that the vertex constants carry is not needed for that.
// Coordinates have v growing downwards on both sides; GL keeps images bottom row first, so the
// lookup turns v over.

#ifdef VSMain
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 0) out vec2 panelCoord;

void main()
{
    panelCoord = inTexCoord;
    gl_Position = vec4(inPosition, 0.0, 1.0);
}
#endif

#ifdef PSMain
layout(std140, binding = 1) uniform HomographyConstants
{
    mat3 homography;
};

layout(binding = 0) uniform sampler2D sourceTexture;

layout(location = 0) in vec2 panelCoord;
layout(location = 0) out vec4 outColor;

void main()
{
    vec3 q = homography * vec3(panelCoord, 1.0);
    vec2 source = q.xy / q.z;
    outColor = texture(sourceTexture, vec2(source.x, 1.0 - source.y));
}
#endif
