/*
 * Turns a clip's text-named channels into bindings of object, property and curve, and plays them
 * by writing curve values through reflection. The Add calls of the clip only record channels;
 * Assign then looks each one up below a root object and fills a new binding set. Apply works from
 * the pointers stored in that set and does no text lookup. Curves are shared between clip and set,
 * while targets and properties are plain pointers that the set does not own.
 */
#include "engine/scene/AnimationClip.h"

#include "engine/core/Property.h"
#include "engine/scene/SceneComponent.h"
#include "engine/scene/SceneObject.h"

#include <spdlog/spdlog.h>

namespace HalvoViewer::Engine::Scene
{

void AnimationBindingSet::AddFloatBinding(Core::Object* target, const Core::Property* property,
                                          std::shared_ptr<FloatFCurve> curve)
{
    // The index -1 stands for the whole property; Apply tests for it to choose between the two
    // forms of SetValue.
    AddFloatElementBinding(target, property, -1, std::move(curve));
}

void AnimationBindingSet::AddFloatElementBinding(Core::Object* target, const Core::Property* property,
                                                 int64_t elementIndex, std::shared_ptr<FloatFCurve> curve)
{
    bindings_.push_back({target, property, elementIndex, std::move(curve)});
}

void AnimationBindingSet::AddRotationBinding(Core::Object* target, const Core::Property* property,
                                             std::shared_ptr<QuaternionFCurve> curve)
{
    AddRotationElementBinding(target, property, -1, std::move(curve));
}

void AnimationBindingSet::AddRotationElementBinding(Core::Object* target, const Core::Property* property,
                                                    int64_t elementIndex, std::shared_ptr<QuaternionFCurve> curve)
{
    bindings_.push_back({target, property, elementIndex, std::move(curve)});
}

void AnimationBindingSet::Apply(int64_t ticks) const
{
    // Bindings run in the order they were added, so if two of them write the same property, the
    // later one is written last.
    for (const AnimationBinding& binding : bindings_)
    {
        Core::PropertyValue value;
        // The variant has just two alternatives, so a binding without a float curve holds a
        // rotation curve. The pointer is dereferenced unchecked: Assign leaves out null curves,
        // and code that adds bindings directly must pass a curve too.
        if (const auto* floatCurve = std::get_if<std::shared_ptr<FloatFCurve>>(&binding.curve))
            value.Set((*floatCurve)->Evaluate(ticks));
        else
            value.Set(std::get<std::shared_ptr<QuaternionFCurve>>(binding.curve)->Evaluate(ticks));

        const bool written = binding.elementIndex == -1
                                 ? binding.property->SetValue(binding.target, &value)
                                 : binding.property->SetValue(binding.target, binding.elementIndex, &value);
        // A refused write is only reported; the remaining bindings are still applied.
        if (!written)
            Core::Property::WarnWrongSetType();
    }
}

void AnimationClip::AddCurve(std::string_view objectPath, std::string_view propertyPath,
                             std::shared_ptr<FloatFCurve> curve)
{
    channels_.push_back({std::string(objectPath), std::string(propertyPath), std::nullopt, std::move(curve)});
}

void AnimationClip::AddIndexedCurve(std::string_view objectPath, std::string_view propertyPath,
                                    std::string_view elementName, std::shared_ptr<FloatFCurve> curve)
{
    // The names are copied into strings, so the caller's views need not outlive the call. The
    // engaged selector is what makes Assign search for an array element.
    channels_.push_back(
        {std::string(objectPath), std::string(propertyPath), std::string(elementName), std::move(curve)});
}

void AnimationClip::AddRotationCurve(std::string_view objectPath, std::string_view propertyPath,
                                     std::shared_ptr<QuaternionFCurve> curve)
{
    channels_.push_back({std::string(objectPath), std::string(propertyPath), std::nullopt, std::move(curve)});
}

std::unique_ptr<AnimationBindingSet> AnimationClip::Assign(SceneObject* root) const
{
    auto set = std::make_unique<AnimationBindingSet>();
    for (const AnimationChannel& channel : channels_)
    {
        // Without a root (a component not yet attached) no object can be found.
        SceneObject* object = root != nullptr ? root->FindChild(channel.objectPath) : nullptr;
        // A missing object is passed over without a message, whereas the failures further down log
        // a warning.
        if (object == nullptr)
            continue;

        auto warn = [&] {
            spdlog::warn("AnimationClip::Assign(): Faied to assign [{}][{}]", channel.objectPath, channel.propertyPath);
        };

        const std::string_view path = channel.propertyPath;
        // Only the first dot splits the path. "MeshComponent.BlendShapeChannelWeights" gives the
        // component type and the property name, while ".T.x" gives an empty head and the rest
        // "T.x", dots included.
        const size_t dot = path.find('.');
        const std::string_view head = dot == std::string_view::npos ? path : path.substr(0, dot);
        const std::string_view rest = dot == std::string_view::npos ? path : path.substr(dot + 1);

        // An empty head leaves the scene object itself as the target, so ".T.x" animates the
        // object and not one of its components.
        Core::Object* target = object;
        if (!head.empty())
            target = object->FindComponentByTypeName(head);
        if (target == nullptr)
        {
            warn();
            continue;
        }
        const Core::Property* property = target->GetType()->FindProperty(rest);
        if (property == nullptr)
        {
            warn();
            continue;
        }
        int64_t elementIndex = -1;
        if (channel.selector.has_value())
        {
            // The element name is turned into an index once, here, against the target as it is
            // now. A negative result means not found and must not go further, because Apply would
            // read -1 as the whole property.
            elementIndex = property->FindArrayIndex(target, *channel.selector);
            if (elementIndex < 0)
            {
                warn();
                continue;
            }
        }

        // A channel without a curve would have nothing to evaluate.
        if (std::visit([](const auto& curve) { return curve == nullptr; }, channel.curve))
        {
            warn();
            continue;
        }
        if (const auto* floatCurve = std::get_if<std::shared_ptr<FloatFCurve>>(&channel.curve))
            set->AddFloatElementBinding(target, property, elementIndex, *floatCurve);
        else
            set->AddRotationElementBinding(target, property, elementIndex,
                                           std::get<std::shared_ptr<QuaternionFCurve>>(channel.curve));
    }
    // The times are copied, so changing them on the clip later does not affect a set already made.
    set->SetStartTime(startTime_);
    set->SetEndTime(endTime_);
    set->SetLength(length_);
    return set;
}

} // namespace HalvoViewer::Engine::Scene
