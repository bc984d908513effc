// Copies texture slot 0 through sampler slot 0 at the interpolated coordinate.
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
layout(binding = 0) uniform sampler2D sourceTexture;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = texture(sourceTexture, texCoord);
}
#endif
