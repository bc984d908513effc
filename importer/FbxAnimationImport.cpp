// The FBX animation import: the node tree sampled once per frame of the first take, constant
// nodes dropped, keys thinned within fixed tolerances.

#include "importer/FbxAnimationImport.h"

#include "engine/scene/AnimationClip.h"
#include "engine/scene/AnimationTime.h"
#include "engine/scene/FCurve.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "fbx/FbxJobs.h"
#include "importer/FbxSceneConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <spdlog/spdlog.h>
#include <string>

namespace HalvoViewer::Importer
{

using namespace HalvoViewer::Fbx;
using Engine::Core::Quaternion;

namespace
{

constexpr int64_t kTicksPerFrame = 200;
// A take is sampled in full only while that stays within reason: a file may claim a span of
// years. The budget bounds frames times tracks; the frame limit is ten minutes at 60 frames.
constexpr int64_t kMaxFrames = 60 * 60 * 10;
constexpr int64_t kMaxSamples = int64_t(1) << 22;
// Sampling one node at one frame costs about as much as writing this many bytes; with few samples in all
// the frames are sampled on this thread alone.
constexpr size_t kSampleWork = 1024;
constexpr size_t kMinFramesPerRange = 4;

struct FbxNodeSample
{
    int32_t frame = 0;
    glm::vec3 translation{0.0f};
    glm::vec3 euler{0.0f};
    Quaternion rotation;
    glm::vec3 scale{1.0f};
};

struct FbxNodeTrack
{
    FbxNode* node = nullptr;
    // Made once the take is chosen: it binds the current stack's curves.
    std::optional<FbxNodeSampler> sampler;
    int ancestors = 0;
    FbxNodeSample restPose;
    FbxNodeTrack* parent = nullptr;
    std::string objectPath;
    // The engine object made from the node; its curves are kept only when the object path
    // finds this very object.
    Engine::Scene::SceneObject* object = nullptr;
    std::vector<FbxNodeTrack*> children;
    std::vector<FbxNodeSample> samples;
    std::vector<FloatKey> translation[3];
    std::vector<RotationKey> rotation;
    std::vector<FloatKey> scale[3];
};

struct BlendShapeChannelTrack
{
    std::string name;
    FbxAnimCurve* curve = nullptr;
    std::vector<FloatKey> keys;
};

struct FbxBlendShapeTrack
{
    FbxNodeTrack* track = nullptr;
    FbxGeometry* geometry = nullptr;
    std::vector<BlendShapeChannelTrack> channels;
};

struct FbxAnimationContext
{
    FbxAnimLayer* layer = nullptr;
    FbxTime startTime;
    FbxTime stopTime;
    int32_t startFrame = 0;
    int32_t stopFrame = 0;
    std::string clipName;
    std::vector<std::unique_ptr<FbxNodeTrack>> nodeTracks;
    std::vector<std::unique_ptr<FbxBlendShapeTrack>> blendShapeTracks;
    FbxTime::EMode timeMode = FbxTime::eFrames60;
    float translationTolerance = 0.0f;
    float rotationTolerance = 0.1f;
    float scaleTolerance = 0.01f;
    float blendShapeTolerance = 0.01f;
};

int32_t ClampFrame(long long frame)
{
    return static_cast<int32_t>(std::clamp<long long>(frame, 0, std::numeric_limits<int32_t>::max()));
}

FbxAMatrix ToAffine(const FbxMatrix& m)
{
    FbxAMatrix result;
    for (int c = 0; c < 4; ++c)
        result.mData[c] = m.mData[c];
    return result;
}

glm::vec3 ToVec3(const FbxVector4& v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void CollectTracks(FbxAnimationContext& context, FbxNode* node, FbxNodeTrack* parent,
                   Engine::Scene::SceneObject* object)
{
    context.nodeTracks.push_back(std::make_unique<FbxNodeTrack>());
    FbxNodeTrack* track = context.nodeTracks.back().get();
    track->node = node;
    track->object = object;
    track->sampler.emplace(node);
    if (parent != nullptr)
    {
        track->ancestors = parent->ancestors + 1;
        track->parent = parent;
        parent->children.push_back(track);
        track->objectPath = parent->objectPath.empty() ? std::string(node->GetName())
                                                       : parent->objectPath + "/" + node->GetName();
    }

    if (FbxMesh* mesh = node->GetMesh(); mesh != nullptr)
    {
        auto blendShapeTrack = std::make_unique<FbxBlendShapeTrack>();
        blendShapeTrack->track = track;
        blendShapeTrack->geometry = mesh;
        if (mesh->GetDeformerCount(FbxDeformer::eBlendShape) > 0)
        {
            auto* blendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
            for (int c = 0; blendShape != nullptr && c < blendShape->GetBlendShapeChannelCount(); ++c)
            {
                FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
                blendShapeTrack->channels.push_back({channel != nullptr ? channel->GetName() : "",
                                                     mesh->GetShapeChannel(0, c, context.layer, false),
                                                     {}});
            }
        }
        context.blendShapeTracks.push_back(std::move(blendShapeTrack));
    }

    for (int i = 0; i < node->GetChildCount(); ++i)
    {
        // The engine tree mirrors the node tree child for child.
        Engine::Scene::SceneObject* childObject =
            object != nullptr && static_cast<size_t>(i) < object->GetChildCount()
                ? object->GetChild(static_cast<size_t>(i))
                : nullptr;
        if (FbxNode* child = node->GetChild(i); child != nullptr)
            CollectTracks(context, child, track, childObject);
    }
}

FbxTime FrameTime(int64_t frame)
{
    FbxTime time;
    time.SetFrame(frame, FbxTime::eFrames60);
    return time;
}

// The node's object's local transform at a frame, with the camera and light turns of the static
// pose, relative to its parent object. Its global comes from its parent's, computed just before in
// the walk down the tree; the matrix its object stands for goes to its children.
FbxNodeSample SampleNode(const FbxNodeTrack& track, const FbxAMatrix& parentGlobal,
                         const FbxAMatrix& parentObjectGlobal, FbxTime time, int32_t frame,
                         FbxAMatrix& global, FbxAMatrix& objectGlobal)
{
    FbxNode* node = track.node;
    if (track.ancestors > FbxNodeSampler::kMaxAncestors ||
        (track.parent != nullptr && track.parent->node != node->GetParent()))
        global = node->EvaluateGlobalTransform(time, FbxNode::eSourcePivot, false, false);
    else
        global = track.sampler->Global(time, track.sampler->Local(time), parentGlobal);
    objectGlobal = ObjectGlobal(node, global);
    const FbxAMatrix local = ToAffine(ObjectLocalTransform(node, parentObjectGlobal, objectGlobal, time));

    FbxNodeSample sample;
    sample.frame = frame;
    sample.translation = ToVec3(local.GetT());
    sample.euler = ToVec3(local.GetR());
    const FbxQuaternion q = local.GetQ();
    sample.rotation = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                       static_cast<float>(q[3])};
    sample.scale = ToVec3(local.GetS());
    return sample;
}

template <typename Store>
void WalkTracks(FbxNodeTrack* track, const FbxAMatrix& parentGlobal, const FbxAMatrix& parentObjectGlobal,
                FbxTime time, int32_t frame, Store store)
{
    FbxAMatrix global;
    FbxAMatrix objectGlobal;
    store(*track, SampleNode(*track, parentGlobal, parentObjectGlobal, time, frame, global, objectGlobal));
    for (FbxNodeTrack* child : track->children)
        WalkTracks(child, global, objectGlobal, time, frame, store);
}

void UnwrapEulerAngles(FbxNodeTrack& track)
{
    struct Candidate
    {
        glm::vec3 offset;
        glm::vec3 scale;
    };
    static const std::vector<Candidate> candidates = []
    {
        std::vector<Candidate> list;
        const float full[] = {-360.0f, 0.0f, 360.0f};
        const float half[] = {-180.0f, 180.0f};
        auto addFull = [&](float x)
        {
            for (float y : full)
                for (float z : full)
                    list.push_back({{x, y, z}, {1.0f, 1.0f, 1.0f}});
        };
        auto addHalf = [&](float x)
        {
            for (float y : half)
                for (float z : half)
                    list.push_back({{x, y, z}, {1.0f, -1.0f, 1.0f}});
        };
        addFull(-360.0f);
        addHalf(-180.0f);
        addFull(0.0f);
        addHalf(180.0f);
        addFull(360.0f);
        return list;
    }();

    glm::vec3 previous = track.restPose.euler;
    glm::vec3 offset(0.0f);
    glm::vec3 scale(1.0f);
    for (FbxNodeSample& sample : track.samples)
    {
        const glm::vec3 current = scale * sample.euler + offset;
        Candidate best{glm::vec3(0.0f), glm::vec3(1.0f)};
        float bestError = std::numeric_limits<float>::max();
        for (const Candidate& candidate : candidates)
        {
            const glm::vec3 value = current * candidate.scale + candidate.offset - previous;
            const float error = std::abs(value.x) + std::abs(value.y) + std::abs(value.z);
            if (error < bestError)
            {
                bestError = error;
                best = candidate;
            }
        }
        offset = best.offset;
        scale = best.scale;
        sample.euler = best.scale * current + best.offset;
        previous = sample.euler;
    }
}

bool WithinTolerance(const FbxNodeSample& sample, const FbxNodeSample& rest,
                     const FbxAnimationContext& context)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!(std::abs(sample.translation[axis] - rest.translation[axis]) <= context.translationTolerance) ||
            !(std::abs(sample.euler[axis] - rest.euler[axis]) <= context.rotationTolerance) ||
            !(std::abs(sample.scale[axis] - rest.scale[axis]) <= context.scaleTolerance))
            return false;
    }
    return true;
}

// The greedy walk shared by both key kinds: from each kept key, the farthest end key whose
// segment reproduces every key in between. Long takes must not cost the square of their length:
// - Keys that hold the kept key's value form a run that needs no arithmetic and no bound: a
//   segment from the kept key to any of them reproduces the ones between exactly.
// - Past such a run, a segment must still reproduce the run's keys. They differ from the kept key
//   only in how far along the segment they lie, and a segment strays further from its start
//   value the further along it goes, so the run's last key stands for all of them.
// - No segment reaches more than kMaxSegment keys past the run, which keeps one more key in a long
//   run that moves and changes no value of the curve.
constexpr size_t kMaxSegment = 512;

template <typename Key, typename Fits, typename Equal>
std::vector<Key> ReduceKeys(const std::vector<Key>& keys, Fits fits, Equal equal)
{
    if (keys.size() < 3)
        return keys;
    std::vector<Key> kept{keys.front()};
    size_t anchor = 0;
    const size_t last = keys.size() - 1;
    while (anchor < last)
    {
        // Keys anchor .. runEnd all hold the anchor's value.
        size_t runEnd = anchor;
        while (runEnd < last && equal(keys[runEnd + 1], keys[anchor]))
            ++runEnd;
        const size_t firstChecked = std::max(runEnd, anchor + 1);
        size_t end = std::max(anchor + 2, runEnd + 1);
        for (; end <= last && end - runEnd <= kMaxSegment; ++end)
        {
            bool accepted = true;
            const float span = static_cast<float>(keys[end].frame - keys[anchor].frame);
            for (size_t j = firstChecked; j < end && accepted; ++j)
            {
                const float d = static_cast<float>(keys[j].frame - keys[anchor].frame) / span;
                accepted = fits(keys[anchor], keys[end], keys[j], d);
            }
            if (!accepted)
                break;
        }
        anchor = end > last ? last : end - 1;
        kept.push_back(keys[anchor]);
    }
    return kept;
}

void BuildKeyLists(FbxNodeTrack& track, const FbxAnimationContext& context)
{
    if (track.samples.empty())
        return;
    std::vector<FloatKey> translation[3];
    std::vector<FloatKey> scale[3];
    std::vector<RotationKey> rotation;
    rotation.reserve(track.samples.size());
    for (int axis = 0; axis < 3; ++axis)
    {
        translation[axis].reserve(track.samples.size());
        scale[axis].reserve(track.samples.size());
    }
    for (const FbxNodeSample& sample : track.samples)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            translation[axis].push_back({sample.frame, sample.translation[axis]});
            scale[axis].push_back({sample.frame, sample.scale[axis]});
        }
        rotation.push_back({sample.frame, sample.rotation});
    }
    const float rotationTolerance =
        static_cast<float>(1.0 - static_cast<double>(std::cos(context.rotationTolerance * 0.017453292f)));
    for (int axis = 0; axis < 3; ++axis)
    {
        track.translation[axis] = ReduceFloatKeys(translation[axis], context.translationTolerance);
        track.scale[axis] = ReduceFloatKeys(scale[axis], context.scaleTolerance);
    }
    track.rotation = ReduceRotationKeys(rotation, rotationTolerance);
}

void SampleFbxAnimation(FbxAnimationContext& context, FbxScene* fbxScene, Engine::Scene::Scene* scene,
                        FrameSampling sampling)
{
    FbxArray<FbxString*> names;
    fbxScene->FillAnimStackNameArray(names);
    if (names.GetCount() == 0)
        return;
    const FbxString name = *names[0];
    FbxArrayDelete(names);

    auto* stack = fbxScene->FindSrcObject<FbxAnimStack>(name.Buffer());
    if (stack == nullptr)
        return;
    fbxScene->SetCurrentAnimationStack(stack);
    context.layer = stack->GetSrcObject<FbxAnimLayer>(0);

    if (const FbxTakeInfo* take = fbxScene->GetTakeInfo(name); take != nullptr)
    {
        context.startTime = take->mLocalTimeSpan.GetStart();
        context.stopTime = take->mLocalTimeSpan.GetStop();
        context.clipName = take->mName.Str();
    }
    else
    {
        FbxTimeSpan span;
        fbxScene->GetGlobalSettings().GetTimelineDefaultTimeSpan(span);
        context.startTime = span.GetStart();
        context.stopTime = span.GetStop();
    }

    const long long startCount = context.startTime.GetFrameCount(context.timeMode);
    const long long stopCount = context.stopTime.GetFrameCount(context.timeMode);
    spdlog::trace("FBX Animation Time Mode:{}", static_cast<int>(context.timeMode));
    spdlog::trace("FBX Animation Start Frame:{}", startCount);
    spdlog::trace("FBX Animation Stop Frame:{}", stopCount);
    context.startFrame = ClampFrame(startCount);
    context.stopFrame = ClampFrame(stopCount);

    FbxNode* rootNode = fbxScene->GetRootNode();
    if (rootNode == nullptr)
        return;
    CollectTracks(context, rootNode, nullptr, scene->GetRoot());

    const int64_t tracks = static_cast<int64_t>(context.nodeTracks.size() + context.blendShapeTracks.size());
    const int64_t allowed =
        std::max<int64_t>(1, std::min(kMaxFrames, kMaxSamples / std::max<int64_t>(tracks, 1)));
    if (static_cast<int64_t>(context.stopFrame) - context.startFrame + 1 > allowed)
    {
        const int32_t stop = static_cast<int32_t>(context.startFrame + allowed - 1);
        spdlog::warn("Importer::ImportFbxAnimation(): Take [{}] of frames {} to {} is sampled up to frame {}",
                     context.clipName, context.startFrame, context.stopFrame, stop);
        context.stopFrame = stop;
    }

    FbxNodeTrack* root = context.nodeTracks.front().get();
    WalkTracks(root, FbxAMatrix(), FbxAMatrix(), FrameTime(-1), -1,
               [](FbxNodeTrack& track, const FbxNodeSample& sample) { track.restPose = sample; });
    // Frames are sampled side by side: evaluating a node reads the FBX scene and changes nothing, and
    // each frame writes only its own samples.
    const size_t frames = context.stopFrame >= context.startFrame
                              ? static_cast<size_t>(context.stopFrame - context.startFrame + 1)
                              : 0;
    for (auto& track : context.nodeTracks)
        track->samples.resize(frames);
    for (auto& blendShapeTrack : context.blendShapeTracks)
    {
        for (BlendShapeChannelTrack& channel : blendShapeTrack->channels)
        {
            if (channel.curve != nullptr)
                channel.keys.resize(frames);
        }
    }
    const auto sampleFrames = [&](size_t begin, size_t end)
    {
        for (size_t i = begin; i < end; ++i)
        {
            const int64_t f = context.startFrame + static_cast<int64_t>(i);
            const FbxTime time = FrameTime(f);
            const int32_t frame = static_cast<int32_t>(f);
            WalkTracks(root, FbxAMatrix(), FbxAMatrix(), time, frame,
                       [i](FbxNodeTrack& track, const FbxNodeSample& sample) { track.samples[i] = sample; });
            for (auto& blendShapeTrack : context.blendShapeTracks)
            {
                for (BlendShapeChannelTrack& channel : blendShapeTrack->channels)
                {
                    if (channel.curve != nullptr)
                        channel.keys[i] = {
                            frame,
                            static_cast<float>(static_cast<double>(channel.curve->Evaluate(time)) / 100.0)};
                }
            }
        }
    };
    const size_t samplesPerFrame = context.nodeTracks.size() + context.blendShapeTracks.size();
    switch (sampling)
    {
    case FrameSampling::kOneThread:
        sampleFrames(0, frames);
        break;
    case FrameSampling::kSeveralThreads:
        // Work enough in every frame to be worth threads.
        ParallelFor(frames, kParallelWorkBytes, sampleFrames, 1);
        break;
    case FrameSampling::kByWork:
        ParallelFor(frames, kSampleWork * samplesPerFrame, sampleFrames, kMinFramesPerRange);
        break;
    }

    for (auto& track : context.nodeTracks)
        UnwrapEulerAngles(*track);
    for (auto& track : context.nodeTracks)
    {
        const bool constant = std::all_of(track->samples.begin(), track->samples.end(),
                                          [&](const FbxNodeSample& sample)
                                          { return WithinTolerance(sample, track->restPose, context); });
        if (constant)
            track->samples.clear();
    }
    for (auto& track : context.nodeTracks)
        BuildKeyLists(*track, context);
    for (auto& blendShapeTrack : context.blendShapeTracks)
    {
        for (BlendShapeChannelTrack& channel : blendShapeTrack->channels)
            channel.keys = ReduceFloatKeys(channel.keys, context.blendShapeTolerance);
    }
}

std::shared_ptr<Engine::Scene::FloatFCurve> MakeCurve(const std::vector<FloatKey>& keys)
{
    auto curve = std::make_shared<Engine::Scene::FloatFCurve>();
    for (const FloatKey& key : keys)
        curve->AddKey({key.frame * kTicksPerFrame, key.value});
    return curve;
}

// Names that are empty, repeated among siblings or hold "/" make a path that finds another
// object, or none: such a track's curves would move the wrong object, so they are left out.
bool PathFindsObject(const Engine::Scene::Scene& scene, const FbxNodeTrack& track)
{
    return track.object != nullptr && scene.GetRoot()->FindChild(track.objectPath) == track.object;
}

void BuildAnimationClip(const FbxAnimationContext& context, Engine::Scene::Scene* scene)
{
    std::shared_ptr<Engine::Scene::AnimationClip> clip = scene->CreateAnimationClip();
    clip->SetName(context.clipName);
    clip->SetStartTime(
        Engine::Scene::TicksFromDouble(static_cast<double>(context.startFrame) * kTicksPerFrame));
    clip->SetEndTime(Engine::Scene::TicksFromDouble(static_cast<double>(context.stopFrame) * kTicksPerFrame));
    // A take that stops before it starts has no frame; its length is 0, not negative.
    clip->SetLength(Engine::Scene::TicksFromDouble(
        std::max(0.0, static_cast<double>(context.stopFrame) - context.startFrame + 1.0) * kTicksPerFrame));
    clip->SetFrameTime(kTicksPerFrame);

    static const char* const kTranslation[] = {".T.x", ".T.y", ".T.z"};
    static const char* const kScale[] = {".S.x", ".S.y", ".S.z"};
    for (const auto& track : context.nodeTracks)
    {
        const bool animated = !track->rotation.empty() || !track->translation[0].empty() ||
                              !track->translation[1].empty() || !track->translation[2].empty() ||
                              !track->scale[0].empty() || !track->scale[1].empty() ||
                              !track->scale[2].empty();
        if (!animated)
            continue;
        if (!PathFindsObject(*scene, *track))
        {
            spdlog::warn(
                "Importer::ImportFbxAnimation(): No unique object path for node [{}], its curves are "
                "left out",
                track->node->GetName());
            continue;
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            if (!track->translation[axis].empty())
                clip->AddCurve(track->objectPath, kTranslation[axis], MakeCurve(track->translation[axis]));
        }
        if (!track->rotation.empty())
        {
            auto curve = std::make_shared<Engine::Scene::QuaternionFCurve>();
            for (const RotationKey& key : track->rotation)
                curve->AddKey({key.frame * kTicksPerFrame, key.value});
            clip->AddRotationCurve(track->objectPath, ".R", curve);
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            if (!track->scale[axis].empty())
                clip->AddCurve(track->objectPath, kScale[axis], MakeCurve(track->scale[axis]));
        }
    }
    for (const auto& blendShapeTrack : context.blendShapeTracks)
    {
        const bool animated = std::any_of(blendShapeTrack->channels.begin(), blendShapeTrack->channels.end(),
                                          [](const BlendShapeChannelTrack& c) { return !c.keys.empty(); });
        if (!animated)
            continue;
        if (!PathFindsObject(*scene, *blendShapeTrack->track))
        {
            spdlog::warn(
                "Importer::ImportFbxAnimation(): No unique object path for node [{}], its curves are "
                "left out",
                blendShapeTrack->track->node->GetName());
            continue;
        }
        // Weights are bound by channel name, which finds a mesh's first channel of that name: the
        // curves of later channels of the same name would move the first one, so they are left out.
        std::set<std::string> names;
        for (const BlendShapeChannelTrack& channel : blendShapeTrack->channels)
        {
            const bool unique = names.insert(channel.name).second;
            if (channel.keys.empty())
                continue;
            if (!unique)
            {
                spdlog::warn("Importer::ImportFbxAnimation(): No unique name for blend-shape channel [{}] of "
                             "node [{}], its curve is left out",
                             channel.name, blendShapeTrack->track->node->GetName());
                continue;
            }
            clip->AddIndexedCurve(blendShapeTrack->track->objectPath,
                                  "MeshComponent.BlendShapeChannelWeights", channel.name,
                                  MakeCurve(channel.keys));
        }
    }
}

} // namespace

std::vector<FloatKey> ReduceFloatKeys(const std::vector<FloatKey>& keys, float tolerance)
{
    return ReduceKeys(
        keys,
        [tolerance](const FloatKey& a, const FloatKey& end, const FloatKey& key, float d)
        { return std::abs((1.0f - d) * a.value + d * end.value - key.value) <= tolerance; },
        [](const FloatKey& a, const FloatKey& b) { return a.value == b.value; });
}

std::vector<RotationKey> ReduceRotationKeys(const std::vector<RotationKey>& keys, float tolerance)
{
    return ReduceKeys(
        keys,
        [tolerance](const RotationKey& a, const RotationKey& end, const RotationKey& key, float d)
        {
            const Quaternion q = Engine::Scene::InterpolateRotation(a.value, end.value, d);
            const float dot = q.x * key.value.x + q.y * key.value.y + q.z * key.value.z + q.w * key.value.w;
            return std::abs(dot - 1.0f) <= tolerance;
        },
        [](const RotationKey& a, const RotationKey& b) { return a.value == b.value; });
}

bool ImportFbxAnimation(FbxScene* fbxScene, Engine::Scene::Scene* scene, FrameSampling sampling)
{
    FbxAnimationContext context;
    SampleFbxAnimation(context, fbxScene, scene, sampling);
    BuildAnimationClip(context, scene);
    return true;
}

} // namespace HalvoViewer::Importer
