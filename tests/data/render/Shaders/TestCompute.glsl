// Scales records of three floats: read slot 0 into write slot 2, constants at slot 0.
#ifdef ScaleMain
layout(local_size_x = 64) in;

layout(std140, binding = 0) uniform ScaleConstants
{
    uint count;
    float scale;
};

layout(std430, binding = 0) readonly buffer Source
{
    float source[];
};

layout(std430, binding = 2) writeonly buffer Destination
{
    float destination[];
};

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count)
        return;
    destination[i] = source[i] * scale;
}
#endif
