/*
 * Checks how an animation clip's channels, each an object path, a property path and a curve, turn
 * into bindings and then into property writes. Assign() resolves the paths below a root object and
 * returns a binding set; Apply() samples the curves at a time and writes the values to the
 * targets. The fixture's small scene has duplicate and slashed names so that path lookup can be
 * tested at its edges. Captured log lines tell silent skips from reported ones.
 */
#include "engine/core/Property.h"
#include "engine/scene/AnimationClip.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace HalvoViewer::Engine;
using namespace HalvoViewer::Engine::Scene;
using HalvoViewer::Testing::LogCapture;

namespace
{

// The level handed to LogCapture::Texts() to pick out warnings.
constexpr int kWarning = 3;

// A straight line from `from` at tick 0 to `to` at tick 1000, so expected values follow by
// proportion: Ramp(0, 10) gives 5 at tick 500.
std::shared_ptr<FloatFCurve> Ramp(float from, float to)
{
    auto curve = std::make_shared<FloatFCurve>();
    curve->AddKey({0, from});
    curve->AddKey({1000, to});
    return curve;
}

// Half a turn about the y axis over 1000 ticks. The keys list x, y, z, w, while the glm::quat
// constructor used further down takes w first.
std::shared_ptr<QuaternionFCurve> Spin()
{
    auto curve = std::make_shared<QuaternionFCurve>();
    curve->AddKey({0, {0, 0, 0, 1}});
    curve->AddKey({1000, {0, 1, 0, 0}});
    return curve;
}

// root / arm / hand (with a two-channel mesh), root / arm (a namesake) / finger, root / "a/b".
class AnimationClipTest : public testing::Test
{
protected:
    AnimationClipTest() : scene_("clip test")
    {
        SceneObject* root = scene_.GetRoot();
        arm_ = root->AddChild("arm");
        hand_ = arm_->AddChild("hand");
        // Creation order matters: this second "arm" must come after arm_, because the tests expect
        // a path to resolve to the first namesake.
        otherArm_ = root->AddChild("arm");
        finger_ = otherArm_->AddChild("finger");
        slashed_ = root->AddChild("a/b");

        auto mesh = scene_.CreateMesh();
        mesh->SetVertexFormat(1, 3);
        mesh->CreateBlendShapes();
        mesh->AddBlendShapeChannel("smile", 1);
        // "blink" is added second and so has element index 1, which the binding and weight checks
        // rely on.
        mesh->AddBlendShapeChannel("blink", 1);
        meshComponent_ = hand_->CreateComponent<MeshComponent>();
        meshComponent_->SetMesh(mesh);
        clip_ = scene_.CreateAnimationClip();
    }

    // Declared first, so it is destroyed last, after clip_ has been released; the plain pointers
    // below refer to objects reached through it.
    Scene::Scene scene_;
    SceneObject* arm_;
    SceneObject* hand_;
    SceneObject* otherArm_;
    SceneObject* finger_;
    SceneObject* slashed_;
    MeshComponent* meshComponent_;
    std::shared_ptr<AnimationClip> clip_;
};

} // namespace

TEST_F(AnimationClipTest, ChannelsBindByPathAndApplyThroughProperties)
{
    clip_->SetStartTime(10);
    clip_->SetEndTime(1010);
    clip_->SetLength(1000);
    clip_->AddRotationCurve("arm/hand", ".R", Spin());
    clip_->AddCurve("arm", ".T.y", Ramp(0, 10));
    clip_->AddCurve("arm/hand", ".S.z", Ramp(1, 3));
    clip_->AddIndexedCurve("arm/hand", "MeshComponent.BlendShapeChannelWeights", "blink", Ramp(0, 1));

    // Capture starts just before Assign(), so the check that follows covers the whole resolution:
    // four good channels must log nothing at all.
    LogCapture log;
    auto set = clip_->Assign(scene_.GetRoot());
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_EQ(set->GetBindings().size(), 4u);
    EXPECT_EQ(set->GetStartTime(), 10);
    EXPECT_EQ(set->GetEndTime(), 1010);
    EXPECT_EQ(set->GetLength(), 1000);

    const auto& bindings = set->GetBindings();
    // Bindings keep the order in which the curves were added, which is what lets the checks use
    // fixed indices.
    EXPECT_EQ(bindings[0].target, hand_);
    EXPECT_EQ(bindings[0].property, SceneObject::StaticType()->FindProperty("R"));
    EXPECT_EQ(bindings[1].target, arm_); // the first of two namesakes
    EXPECT_EQ(bindings[3].target, meshComponent_);
    EXPECT_EQ(bindings[3].elementIndex, 1);

    // The time goes to the curves as it is, without subtracting the start time of 10: tick 500 is
    // the exact middle, whereas 490 would give a translation of 4.9 and not 5.
    set->Apply(500);
    const glm::quat r = hand_->GetRotation();
    // Halfway through the half turn is a quarter turn, whose w and y are both cos 45° = sqrt(0.5).
    // The tolerance covers rounding in the interpolation.
    EXPECT_NEAR(r.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(r.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(arm_->GetTranslation(), glm::vec3(0, 5, 0));
    EXPECT_EQ(hand_->GetScale(), glm::vec3(1, 1, 2));
    EXPECT_EQ(meshComponent_->GetBlendShapeWeight(0), 0.0f);
    EXPECT_EQ(meshComponent_->GetBlendShapeWeight(1), 0.5f);
    // The namesake must stay untouched, which shows that the path drove one object and not both.
    EXPECT_EQ(otherArm_->GetTranslation(), glm::vec3(0));

    set->Apply(500); // the same time twice writes the same values
    EXPECT_EQ(arm_->GetTranslation(), glm::vec3(0, 5, 0));
    EXPECT_EQ(meshComponent_->GetBlendShapeWeight(1), 0.5f);
}

// Two kinds of miss are told apart. When the object path finds nothing, the channel is dropped
// silently; when the object exists but the component, property or selector does not, Assign() also
// logs a warning. Either way the remaining channels must still bind.
TEST_F(AnimationClipTest, UnresolvedChannelsAreSkipped)
{
    struct Case
    {
        const char* objectPath;
        const char* propertyPath;
        const char* selector; // null: none
        bool warns;
    };
    const Case cases[] = {
        {"arm/finger", ".T.x", nullptr, false},  // only the first "arm" is searched
        {"a/b", ".T.x", nullptr, false},         // a name with "/" cannot be addressed
        {"", ".T.x", nullptr, false},            // the root itself is never a target
        {"nobody", ".T.x", nullptr, false},
        {"arm", "T", nullptr, true},              // read as a component type name
        {"arm", "MeshComponent.BlendShapeChannelWeights", "blink", true}, // no mesh component
        {"arm/hand", "MeshComponent.BlendShapeChannelWeights", "frown", true},
        {"arm/hand", ".Nothing", nullptr, true},
        {"arm/hand", ".T.w", nullptr, true},
        {"arm/hand", "CameraComponent.T", nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.objectPath) + " " + c.propertyPath);
        // A fresh clip per case keeps channels from piling up, so exactly one binding, the good
        // one, is expected each time.
        auto clip = scene_.CreateAnimationClip();
        if (c.selector != nullptr)
            clip->AddIndexedCurve(c.objectPath, c.propertyPath, c.selector, Ramp(0, 1));
        else
            clip->AddCurve(c.objectPath, c.propertyPath, Ramp(0, 1));
        clip->AddCurve("arm", ".T.z", Ramp(0, 1)); // a good channel after it still binds

        LogCapture log;
        auto set = clip->Assign(scene_.GetRoot());
        ASSERT_EQ(set->GetBindings().size(), 1u);
        EXPECT_EQ(set->GetBindings()[0].target, arm_);
        const std::vector<std::string> expected =
            c.warns ? std::vector<std::string>{"AnimationClip::Assign(): Faied to assign [" +
                                               std::string(c.objectPath) + "][" + c.propertyPath + "]"}
                    : std::vector<std::string>{};
        // The whole list is compared, so a second warning for the same channel would fail too, as
        // would any change to the message text.
        EXPECT_EQ(log.Texts(kWarning), expected);
    }
}

TEST_F(AnimationClipTest, EmptyClipAndMissingRootGiveEmptySets)
{
    // No times were set on this clip, so the zeros are the defaults carried over into the set.
    auto set = clip_->Assign(scene_.GetRoot());
    EXPECT_TRUE(set->GetBindings().empty());
    EXPECT_EQ(set->GetStartTime(), 0);
    EXPECT_EQ(set->GetLength(), 0);

    clip_->AddCurve("arm", ".T.x", Ramp(0, 1));
    clip_->SetLength(500);
    // A null root still yields a set, not null. It has no bindings but keeps the clip's length, so
    // a caller can go on using its timing.
    auto detached = clip_->Assign(nullptr);
    EXPECT_TRUE(detached->GetBindings().empty());
    EXPECT_EQ(detached->GetLength(), 500);
}

// The set is filled by hand, past the path lookup in Assign(), to pair curves with properties they
// do not fit. The good binding sits between two bad ones, so a refusal that ended the loop would
// leave x unchanged.
TEST_F(AnimationClipTest, RefusedWritesWarnAndTheRestStillApply)
{
    AnimationBindingSet set;
    // A float curve bound to the quaternion property: every write is refused.
    set.AddFloatBinding(arm_, SceneObject::StaticType()->FindProperty("R"), Ramp(0, 1));
    set.AddFloatBinding(arm_, SceneObject::StaticType()->FindProperty("T.x"), Ramp(0, 4));
    set.AddRotationElementBinding(arm_, SceneObject::StaticType()->FindProperty("R"), 1, Spin());

    LogCapture log;
    // Tick 250 is a quarter of the ramp from 0 to 4, hence x = 1. Each refused binding logs one
    // warning, and the rotation stays at identity.
    set.Apply(250);
    EXPECT_EQ(log.Texts(kWarning), (std::vector<std::string>{"Property::WarnWrongSetType(): Unknown type",
                                                             "Property::WarnWrongSetType(): Unknown type"}));
    EXPECT_EQ(arm_->GetTranslation().x, 1.0f);
    EXPECT_EQ(arm_->GetRotation(), glm::quat(1, 0, 0, 0));
}

TEST_F(AnimationClipTest, ScenesListTheirClips)
{
    EXPECT_EQ(scene_.GetAnimationClipCount(), 1u);
    EXPECT_EQ(scene_.GetAnimationClip(0), clip_);
    // One past the last clip gives null; the single clip counted above is the one the fixture's
    // constructor made.
    EXPECT_EQ(scene_.GetAnimationClip(1), nullptr);
    clip_->SetName("Take 001");
    clip_->SetFrameTime(200);
    EXPECT_EQ(clip_->GetName(), "Take 001");
    EXPECT_EQ(clip_->GetFrameTime(), 200);
}
