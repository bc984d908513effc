/*
 * Advances the playback time of a clip and writes the animated values into the owner's tree.
 * SetClip creates the bindings and rewinds to the clip's start; each Update that is playing or
 * showing a single frame then moves the time, wraps it and applies the bindings. SetTime raises a
 * flag that makes the next such Update use the given time as it is, apart from wrapping.
 */
#include "engine/scene/AnimationComponent.h"

#include "engine/core/Context.h"
#include "engine/scene/AnimationClip.h"
#include "engine/scene/AnimationTime.h"

#include <limits>

namespace HalvoViewer::Engine::Scene
{

namespace
{

__extension__ using Wide = __int128;

int64_t Saturate(Wide value)
{
    if (value > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

HALVO_DEFINE_TYPE(AnimationComponent, "AnimationComponent", SceneComponent)

AnimationComponent::AnimationComponent(std::string_view name) : SceneComponent(name)
{
}

// Defined here because deleting the binding set through unique_ptr needs its complete type, which
// the header only declares.
AnimationComponent::~AnimationComponent() = default;

void AnimationComponent::SetClip(std::shared_ptr<AnimationClip> clip)
{
    clip_ = std::move(clip);
    if (clip_ == nullptr)
    {
        bindings_.reset();
        time_ = 0;
        return;
    }
    // Channels are resolved now and not again later, so the clip must be set once the component
    // has its owner, and set anew after the tree changes.
    bindings_ = clip_->Assign(GetOwner());
    time_ = bindings_->GetStartTime();
}

void AnimationComponent::SetTime(int64_t ticks)
{
    time_ = ticks;
    timeSet_ = true;
}

int64_t AnimationComponent::WrapTime(int64_t time, int64_t start, int64_t length)
{
    if (length == 0)
        return 0;
    // Wide arithmetic: start + length and time - start may leave the 64-bit range.
    const Wide end = static_cast<Wide>(start) + length;
    if (time >= start && time < end)
        return time;
    const Wide offset = static_cast<Wide>(time) - start;
    // The remainder takes the sign of the offset, so length is added to bring it above zero. With
    // start 100, length 50 and time 90, the offset -10 becomes 40 and the result is 140.
    return Saturate(start + ((offset % length) + length) % length);
}

void AnimationComponent::Update(Core::Context* context, SceneObject*)
{
    if (state_ != kPlaying && state_ != kShowFrame)
        return;
    if (bindings_ != nullptr)
    {
        if (timeSet_)
            timeSet_ = false;
        else
        {
            const double delta = context != nullptr ? context->GetDeltaTime() : 0.0;
            // Adding 0.5 before truncation rounds a positive step to the nearest tick: 0.0167 s is
            // 200.4 ticks, which becomes 200.
            const int64_t step = TicksFromDouble(delta * static_cast<double>(kTicksPerSecond) + 0.5);
            time_ = Saturate(static_cast<Wide>(time_) + step);
        }
        time_ = WrapTime(time_, bindings_->GetStartTime(), bindings_->GetLength());
        bindings_->Apply(time_);
    }
    if (state_ == kShowFrame)
        state_ = kStopped;
}

} // namespace HalvoViewer::Engine::Scene
