// Full-target copy of an image, multiplied by a colour (overlays fade through its alpha).
// Texture coordinates arrive with v growing downwards; GL keeps images bottom row first and
// render targets with their origin at the lower left, so the pixel stage turns v over.

#ifdef VSMain
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 0) out vec2 texCoord;

void main()
{
    texCoord = inTexCoord;
    gl_Position = vec4(inPosition, 0.0, 1.0);
}
#endif

#ifdef PSMain
layout(std140, binding = 0) uniform CopyPixelConstants
{
    vec4 color;
};

layout(binding = 0) uniform sampler2D sourceTexture;

layout(location = 0) in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = texture(sourceTexture, vec2(texCoord.x, 1.0 - texCoord.y)) * color;
}
#endif
