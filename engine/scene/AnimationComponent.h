#pragma once

#include "engine/scene/SceneComponent.h"

#include <cstdint>
#include <memory>

namespace HalvoViewer::Engine::Scene
{

class AnimationBindingSet;
class AnimationClip;

// Plays one clip on its object and the object's descendants: advances the time by the
// frame delta, wraps it into the clip's range and applies the bindings every frame.
class AnimationComponent : public SceneComponent
{
    HALVO_TYPE()

public:
    enum State : int32_t
    {
        kStopped = 0,
        kPlaying = 1,
        kShowFrame = 2,
    };

    explicit AnimationComponent(std::string_view name);
    ~AnimationComponent() override;

    // Binds the clip to the owner's tree; an empty clip drops the bindings and rewinds to 0.
    void SetClip(std::shared_ptr<AnimationClip> clip);
    void Play() { state_ = kPlaying; }
    void Stop() { state_ = kStopped; }
    // Shows the current time once at the next update, then stops.
    void SetFrameMode() { state_ = kShowFrame; }
    // The next update shows this time without advancing it.
    void SetTime(int64_t ticks);

    void Update(Core::Context* context, SceneObject* owner) override;

    int64_t GetTime() const { return time_; }
    int32_t GetState() const { return state_; }
    AnimationClip* GetClip() const { return clip_.get(); }
    const AnimationBindingSet* GetBindings() const { return bindings_.get(); }

    // The time wrapped into [start, start + length) (0 for length 0), free of overflow.
    static int64_t WrapTime(int64_t time, int64_t start, int64_t length);

private:
    int64_t time_ = 0;
    std::shared_ptr<AnimationClip> clip_;
    std::unique_ptr<AnimationBindingSet> bindings_;
    int32_t state_ = kStopped;
    bool timeSet_ = true;
};

} // namespace HalvoViewer::Engine::Scene
