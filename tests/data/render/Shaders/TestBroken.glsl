// The vertex entry does not compile; the pixel entry does.
#ifdef VSMain
void main()
{
    gl_Position = undefinedValue;
}
#endif

#ifdef PSMain
layout(location = 0) out vec4 outColor;

void main()
{
    outColor = vec4(1.0);
}
#endif
