// Copies texture slot 0 through sampler slot 0 at the interpolated coordinate (slot 2 with the
// macro TEXTURE_SLOT set to 2).
#ifdef VSMain
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
out vec2 texCoord;

void main()
{
    texCoord = inTexCoord;
    gl_Position = vec4(inPosition, 0.0, 1.0);
}
#endif

#ifdef PSMain
#if defined(TEXTURE_SLOT) && TEXTURE_SLOT == 2
layout(binding = 2) uniform sampler2D sourceTexture;
#else
layout(binding = 0) uniform sampler2D sourceTexture;
#endif
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = texture(sourceTexture, texCoord);
}
#endif
