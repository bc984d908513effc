// Adds one blend-shape channel, scaled by its weight, to a range of mesh vertices (32-byte
// records: position, normal, texture coordinate). Delta record v: position delta and normal
// delta (24 bytes). Thread i handles vertex first + i; a thread whose record lies past any of
// the three buffers writes nothing.

cbuffer BlendShapeConstants : register(b0)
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

ByteAddressBuffer sourceVertices : register(t0);
ByteAddressBuffer deltas : register(t1);
RWByteAddressBuffer destinationVertices : register(u2);

[numthreads(256, 1, 1)]
void BlendShapeMain(uint3 thread : SV_DispatchThreadID)
{
    uint i = thread.x;
    if (i >= vertexCount)
        return;
    uint sourceBytes;
    uint deltaBytes;
    uint destinationBytes;
    sourceVertices.GetDimensions(sourceBytes);
    deltas.GetDimensions(deltaBytes);
    destinationVertices.GetDimensions(destinationBytes);
    uint records = min(min(sourceBytes, destinationBytes) / 32, deltaBytes / 24);
    if (firstVertex >= records || i >= records - firstVertex)
        return;
    uint at = (firstVertex + i) * 32;
    uint delta = (firstVertex + i) * 24;

    float3 position = asfloat(sourceVertices.Load3(at)) + weight * asfloat(deltas.Load3(delta));
    float3 normal = asfloat(sourceVertices.Load3(at + 12)) + weight * asfloat(deltas.Load3(delta + 12));
    destinationVertices.Store3(at, asuint(position));
    destinationVertices.Store3(at + 12, asuint(normal));
    destinationVertices.Store2(at + 24, sourceVertices.Load2(at + 24));
}
