/*
 * Describes an animation in two forms: a clip, whose channels name their targets by text, and a
 * binding set, whose entries point straight at objects and properties. A clip is filled with
 * channels and times, and Assign then produces a set for one object tree. The set's Apply is what
 * actually changes the scene. Times are int64_t ticks in both forms.
 */
#pragma once

#include "engine/scene/FCurve.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace HalvoViewer::Engine::Core
{
class Object;
class Property;
} // namespace HalvoViewer::Engine::Core

namespace HalvoViewer::Engine::Scene
{

class SceneObject;

using AnimationCurve = std::variant<std::shared_ptr<FloatFCurve>, std::shared_ptr<QuaternionFCurve>>;

// What one channel animates, named by text: an object path below the playing object,
// a property path (".T.x", ".R", "MeshComponent.BlendShapeChannelWeights" ...) and, for
// array properties, the element's name.
struct AnimationChannel
{
    std::string objectPath;
    std::string propertyPath;
    // Without a value the channel drives the whole property. Any string present, even an empty
    // one, is looked up as an element name.
    std::optional<std::string> selector;
    // Shared with the binding sets made from the clip; a null curve is reported and left out by
    // Assign.
    AnimationCurve curve;
};

// A channel resolved against an object tree; valid while that tree is unchanged.
struct AnimationBinding
{
    // Neither pointer is owned, so the set must be dropped or rebuilt before the target is
    // destroyed.
    Core::Object* target = nullptr;
    const Core::Property* property = nullptr;
    int64_t elementIndex = -1;
    AnimationCurve curve;
};

// Bindings in the order they are applied, together with the time range of the clip they came from.
// Apply neither clamps nor wraps to that range; AnimationComponent wraps the time before calling
// it.
class AnimationBindingSet
{
public:
    void AddFloatBinding(Core::Object* target, const Core::Property* property, std::shared_ptr<FloatFCurve> curve);
    void AddFloatElementBinding(Core::Object* target, const Core::Property* property, int64_t elementIndex,
                                std::shared_ptr<FloatFCurve> curve);
    void AddRotationBinding(Core::Object* target, const Core::Property* property,
                            std::shared_ptr<QuaternionFCurve> curve);
    void AddRotationElementBinding(Core::Object* target, const Core::Property* property, int64_t elementIndex,
                                   std::shared_ptr<QuaternionFCurve> curve);

    void SetStartTime(int64_t ticks) { startTime_ = ticks; }
    void SetEndTime(int64_t ticks) { endTime_ = ticks; }
    // Stored as given and not derived from start and end. AnimationComponent wraps by start and
    // length and does not consult the end.
    void SetLength(int64_t ticks) { length_ = ticks; }
    int64_t GetStartTime() const { return startTime_; }
    int64_t GetEndTime() const { return endTime_; }
    int64_t GetLength() const { return length_; }

    const std::vector<AnimationBinding>& GetBindings() const { return bindings_; }

    // Evaluates every curve at the time and writes it through its property.
    void Apply(int64_t ticks) const;

private:
    int64_t startTime_ = 0;
    int64_t endTime_ = 0;
    int64_t length_ = 0;
    std::vector<AnimationBinding> bindings_;
};

// Independent of any object tree: Assign is const and returns a separate set per call, so one clip
// can drive several objects with the same curves.
class AnimationClip
{
public:
    void SetName(std::string_view name) { name_ = name; }
    void SetStartTime(int64_t ticks) { startTime_ = ticks; }
    void SetEndTime(int64_t ticks) { endTime_ = ticks; }
    void SetLength(int64_t ticks) { length_ = ticks; }
    void SetFrameTime(int64_t ticks) { frameTime_ = ticks; }
    const std::string& GetName() const { return name_; }
    int64_t GetStartTime() const { return startTime_; }
    int64_t GetEndTime() const { return endTime_; }
    int64_t GetLength() const { return length_; }
    int64_t GetFrameTime() const { return frameTime_; }

    // The Add calls check nothing; a wrong path, name or curve shows up only in Assign.
    void AddCurve(std::string_view objectPath, std::string_view propertyPath, std::shared_ptr<FloatFCurve> curve);
    void AddIndexedCurve(std::string_view objectPath, std::string_view propertyPath, std::string_view elementName,
                         std::shared_ptr<FloatFCurve> curve);
    void AddRotationCurve(std::string_view objectPath, std::string_view propertyPath,
                          std::shared_ptr<QuaternionFCurve> curve);
    const std::vector<AnimationChannel>& GetChannels() const { return channels_; }

    // Resolves every channel below the root; channels that find nothing are left out.
    std::unique_ptr<AnimationBindingSet> Assign(SceneObject* root) const;

private:
    std::string name_;
    int64_t startTime_ = 0;
    int64_t endTime_ = 0;
    int64_t length_ = 0;
    // Stays with the clip; Assign does not pass it on to the binding set.
    int64_t frameTime_ = 0;
    std::vector<AnimationChannel> channels_;
};

} // namespace HalvoViewer::Engine::Scene
