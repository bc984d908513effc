// Flat colour: vertex constants at binding 0 move the vertices, pixel constants at binding 1
// give the colour; with SCALE_COLOR the colour is scaled by the macro's value.
layout(std140, binding = 0) uniform VertexConstants
{
    vec4 offset;
};

#ifdef VSMain
layout(location = 0) in vec3 inPosition;

void main()
{
    gl_Position = vec4(inPosition + offset.xyz, 1.0);
}
#endif

#ifdef PSMain
layout(std140, binding = 1) uniform PixelConstants
{
    vec4 color;
};

layout(location = 0) out vec4 outColor;

void main()
{
#ifdef SCALE_COLOR
    outColor = color * SCALE_COLOR;
#else
    outColor = color;
#endif
}
#endif
