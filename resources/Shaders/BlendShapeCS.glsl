// Adds one blend-shape channel, scaled by its weight, to a range of mesh vertices (32-byte
// records: position, normal, texture coordinate). Delta record v: position delta and normal
// delta (24 bytes). Thread i handles vertex first + i; a thread whose record lies past any of
// the three buffers writes nothing.

#ifdef BlendShapeMain
layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform BlendShapeConstants
{
    uint firstVertex;
    uint vertexCount;
    uint blendPad0;
    uint blendPad1;
    float weight;
    float blendPad2;
    float blendPad3;
    float blendPad4;
};

layout(std430, binding = 0) readonly buffer SourceVertices
{
    float sourceVertices[];
};

layout(std430, binding = 1) readonly buffer Deltas
{
    float deltas[];
};

layout(std430, binding = 2) writeonly buffer DestinationVertices
{
    float destinationVertices[];
};

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= vertexCount)
        return;
    uint records = min(uint(min(sourceVertices.length(), destinationVertices.length())) / 8u,
                       uint(deltas.length()) / 6u);
    if (firstVertex >= records || i >= records - firstVertex)
        return;
    uint at = (firstVertex + i) * 8u;
    uint delta = (firstVertex + i) * 6u;

    for (uint k = 0u; k < 6u; ++k)
        destinationVertices[at + k] = sourceVertices[at + k] + weight * deltas[delta + k];
    destinationVertices[at + 6u] = sourceVertices[at + 6u];
    destinationVertices[at + 7u] = sourceVertices[at + 7u];
}
#endif
