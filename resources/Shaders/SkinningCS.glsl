// Linear blend skinning of one range of mesh vertices (32-byte records: position, normal,
// texture coordinate). Skin record v: four palette slots (int32) and four weights (float32).
// Thread i handles vertex first + i. The result is in world space.
// Slots outside 0 to 63 are clamped, and a thread whose record lies past any of the three
// buffers writes nothing.

#ifdef SkinningMain
layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform SkinningConstants
{
    uint firstVertex;
    uint vertexCount;
    uint skinPad0;
    uint skinPad1;
    mat4 bones[64];
};

layout(std430, binding = 0) readonly buffer SourceVertices
{
    uint sourceVertices[];
};

layout(std430, binding = 1) readonly buffer SkinVertices
{
    uint skinVertices[];
};

layout(std430, binding = 2) writeonly buffer DestinationVertices
{
    uint destinationVertices[];
};

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= vertexCount)
        return;
    uint records = uint(min(sourceVertices.length(), min(skinVertices.length(), destinationVertices.length()))) / 8u;
    if (firstVertex >= records || i >= records - firstVertex)
        return;
    uint at = (firstVertex + i) * 8u;

    vec3 position = uintBitsToFloat(uvec3(sourceVertices[at], sourceVertices[at + 1u], sourceVertices[at + 2u]));
    vec3 normal = uintBitsToFloat(uvec3(sourceVertices[at + 3u], sourceVertices[at + 4u], sourceVertices[at + 5u]));
    vec3 skinnedPosition = vec3(0.0);
    vec3 skinnedNormal = vec3(0.0);
    for (uint k = 0u; k < 4u; ++k)
    {
        float weight = uintBitsToFloat(skinVertices[at + 4u + k]);
        if (weight == 0.0)
            continue;
        mat4 bone = bones[clamp(int(skinVertices[at + k]), 0, 63)];
        skinnedPosition += weight * (bone * vec4(position, 1.0)).xyz;
        skinnedNormal += weight * (mat3(bone) * normal);
    }

    destinationVertices[at] = floatBitsToUint(skinnedPosition.x);
    destinationVertices[at + 1u] = floatBitsToUint(skinnedPosition.y);
    destinationVertices[at + 2u] = floatBitsToUint(skinnedPosition.z);
    destinationVertices[at + 3u] = floatBitsToUint(skinnedNormal.x);
    destinationVertices[at + 4u] = floatBitsToUint(skinnedNormal.y);
    destinationVertices[at + 5u] = floatBitsToUint(skinnedNormal.z);
    destinationVertices[at + 6u] = sourceVertices[at + 6u];
    destinationVertices[at + 7u] = sourceVertices[at + 7u];
}
#endif
