// Linear blend skinning of one range of mesh vertices (32-byte records: position, normal,
// texture coordinate). Skin record v: four palette slots (int32) and four weights (float32).
// Thread i handles vertex first + i. The result is in world space.
// Slots outside 0 to 63 are clamped, and a thread whose record lies past any of the three
// buffers writes nothing.

cbuffer SkinningConstants : register(b0)
{
    uint firstVertex;
    uint vertexCount;
    uint skinPad0;
    uint skinPad1;
    float4x4 bones[64];
};

ByteAddressBuffer sourceVertices : register(t0);
ByteAddressBuffer skinVertices : register(t1);
RWByteAddressBuffer destinationVertices : register(u2);

[numthreads(256, 1, 1)]
void SkinningMain(uint3 thread : SV_DispatchThreadID)
{
    uint i = thread.x;
    if (i >= vertexCount)
        return;
    uint sourceBytes;
    uint skinBytes;
    uint destinationBytes;
    sourceVertices.GetDimensions(sourceBytes);
    skinVertices.GetDimensions(skinBytes);
    destinationVertices.GetDimensions(destinationBytes);
    uint records = min(sourceBytes, min(skinBytes, destinationBytes)) / 32;
    if (firstVertex >= records || i >= records - firstVertex)
        return;
    uint at = (firstVertex + i) * 32;

    float3 position = asfloat(sourceVertices.Load3(at));
    float3 normal = asfloat(sourceVertices.Load3(at + 12));
    int4 slots = clamp(asint(skinVertices.Load4(at)), 0, 63);
    float4 weights = asfloat(skinVertices.Load4(at + 16));
    float3 skinnedPosition = float3(0.0, 0.0, 0.0);
    float3 skinnedNormal = float3(0.0, 0.0, 0.0);
    for (uint k = 0; k < 4; ++k)
    {
        if (weights[k] != 0.0)
        {
            float4x4 bone = bones[slots[k]];
            skinnedPosition += weights[k] * mul(bone, float4(position, 1.0)).xyz;
            skinnedNormal += weights[k] * mul((float3x3)bone, normal);
        }
    }

    destinationVertices.Store3(at, asuint(skinnedPosition));
    destinationVertices.Store3(at + 12, asuint(skinnedNormal));
    destinationVertices.Store2(at + 24, sourceVertices.Load2(at + 24));
}
