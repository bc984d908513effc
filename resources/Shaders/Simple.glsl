// Unlit colour, subject to the clip test.
//
// Clip test: the pixel stage gets the point in clip-box space (the display's box is the cube of
// half size 1 around the origin, +z towards the viewer). With the clip flag 0 nothing is hidden;
// otherwise the clip mode value decides what is:
//   0.0  everything outside the box;
//   1.0  what lies beyond the box's front or back face (|z| > 1), whatever its sideways position;
//   2.0  only what comes out of the box's front face (z > 1).
// Values in between go to the nearer of these (below 0.5, below 1.5, the rest).

#ifdef VSMain
layout(std140, binding = 0) uniform SimpleVertexConstants
{
    mat4 modelView;
    mat4 modelViewProjection;
    mat4 clipModel;
};

layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec3 clipPosition;

void main()
{
    gl_Position = modelViewProjection * vec4(inPosition, 1.0);
    clipPosition = (clipModel * vec4(inPosition, 1.0)).xyz;
}
#endif

#ifdef PSMain
layout(std140, binding = 1) uniform SimplePixelConstants
{
    vec4 color;
};

layout(std140, binding = 2) uniform ClipConstants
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

layout(location = 0) in vec3 clipPosition;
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
    outColor = color;
}
#endif
