#pragma once

#include "engine/core/MathTypes.h"

#include <cstdint>
#include <vector>

namespace HalvoViewer::Fbx
{
class FbxScene;
}

namespace HalvoViewer::Engine::Scene
{
class Scene;
}

namespace HalvoViewer::Importer
{

// How the frames of a take are sampled: side by side on several threads once there is work enough
// to pay for them, or, for tests that compare the two, always on the calling thread or always on
// several threads. Every way gives the same clip.
enum class FrameSampling
{
    kByWork,
    kOneThread,
    kSeveralThreads,
};

// Samples the first animation stack of the FBX scene at 60 frames a second into one clip of the
// engine scene, whose object tree mirrors the FBX node tree. Always adds exactly one clip.
bool ImportFbxAnimation(Fbx::FbxScene* fbxScene, Engine::Scene::Scene* scene,
                        FrameSampling sampling = FrameSampling::kByWork);

struct FloatKey
{
    int32_t frame;
    float value;
};

struct RotationKey
{
    int32_t frame;
    Engine::Core::Quaternion value;
};

// Thin key lists: a key that the line (or arc) between the kept keys around it reproduces
// within the tolerance is dropped. Lists of fewer than three keys stay whole.
std::vector<FloatKey> ReduceFloatKeys(const std::vector<FloatKey>& keys, float tolerance);
std::vector<RotationKey> ReduceRotationKeys(const std::vector<RotationKey>& keys, float tolerance);

} // namespace HalvoViewer::Importer
