/*
 * Checks the matrices a camera produces, and the placement, direction and reflected spot angles of
 * lights. The camera tests mostly put a camera on a scene object, choose a graphics API on a
 * context, run a scene update and then read the projection or view. The placement test for lights
 * works the same way, with a point light and a plain light side by side on one transformed object.
 * The spot tests go through property objects instead, and check that a property refuses an owner
 * of another type and leaves the caller's value as it was.
 */
#include "engine/core/Context.h"
#include "engine/core/Property.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Scene.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <iomanip>
#include <memory>
#include <string>

namespace Core = HalvoViewer::Engine::Core;
using namespace HalvoViewer::Engine::Scene;

namespace
{

constexpr float kNear = 0.1f;
constexpr float kFar = 1000.0f;

// A camera on an object of its own scene, so that it is updated the way the viewer does it.
struct CameraRig
{
    // The API is only stored in the context here; a test must call Update before the camera can
    // see it. The local shared pointer ends with the constructor, so the raw camera pointer relies
    // on the object keeping the component alive.
    explicit CameraRig(int32_t graphicsAPI) : scene("camera")
    {
        context.SetGraphicsAPI(graphicsAPI);
        object = scene.GetRoot()->AddChild("camera");
        auto component = std::make_shared<CameraComponent>("cam");
        camera = component.get();
        object->AddComponent(component);
    }

    void Update() { scene.Update(&context); }

    Scene scene;
    Core::Context context;
    // Both pointers refer to things held by the scene above, so they must not be used once the rig
    // is gone.
    SceneObject* object = nullptr;
    CameraComponent* camera = nullptr;
};

// Checks that a symmetric perspective matrix has zeros everywhere but in five places: the two
// scales, the two depth entries and the entry that feeds Z into W. Indices are column first, as
// glm stores them, so (2, 3) is column 2, row 3.
void ExpectOnlyPerspectiveEntries(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            const bool used = (c == 0 && r == 0) || (c == 1 && r == 1) || (c == 2 && r == 2) ||
                              (c == 2 && r == 3) || (c == 3 && r == 2);
            if (!used)
            {
                EXPECT_EQ(m[c][r], 0.0f) << "column " << c << " row " << r;
            }
        }
    }
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Camera

TEST(CameraTest, NewCameraDefaults)
{
    CameraComponent camera("cam");
    EXPECT_EQ(camera.GetFov(), 35.0f);
    EXPECT_EQ(camera.GetNear(), kNear);
    EXPECT_EQ(camera.GetFar(), kFar);
    EXPECT_EQ(camera.GetOwner(), nullptr);
}

TEST(CameraTest, ProjectionForBothGraphicsApis)
{
    struct Case
    {
        const char* label;
        bool update;
        int32_t api;
        // With near 0.1 and far 1000, Direct3D gives 1000 / (0.1 - 1000) = -1.0001 and -100 /
        // 999.9 = -0.10001. OpenGL gives -1000.1 / 999.9 = -1.0002 and -200 / 999.9 = -0.20002.
        float m22; // approximate values of the depth entries
        float m32;
    };
    const Case cases[] = {
        {"Direct3D 11", true, 0, -1.0001f, -0.10001f},
        {"OpenGL", true, 1, -1.0002f, -0.20002f},
        // The graphics API is taken only at an update; before it the camera projects for Direct3D 11.
        {"never updated, OpenGL context", false, 1, -1.0001f, -0.10001f},
        {"unknown API", true, 7, -1.0001f, -0.10001f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        CameraRig rig(c.api);
        if (c.update)
            rig.Update();
        const glm::mat4 m = rig.camera->GetProjection(1920.0f, 1080.0f);

        // f = cot(17.5 degrees), computed as the camera does in single precision.
        const float a = 35.0f * 0.017453292f * 0.5f;
        const float f = std::cos(a) / std::sin(a);
        EXPECT_NEAR(m[1][1], 3.1715948f, 1e-6f);
        EXPECT_FLOAT_EQ(m[1][1], f);
        // The aspect ratio narrows only the horizontal scale: 3.1715948 * 1080 / 1920 is about
        // 1.784.
        EXPECT_FLOAT_EQ(m[0][0], f * 1080.0f / 1920.0f);
        // This entry makes clip-space W equal to -Z, so points in front of the camera, which have
        // negative Z, get a positive W.
        EXPECT_EQ(m[2][3], -1.0f);
        // The two APIs differ by only about 0.0001 in this entry, so the tolerance has to stay
        // well below that to tell them apart.
        EXPECT_NEAR(m[2][2], c.m22, 1e-5f);
        EXPECT_NEAR(m[3][2], c.m32, 1e-6f);
        // The OpenGL depth form needs both an update and API value 1; the unknown value 7 and the
        // camera that was never updated share the Direct3D form.
        const bool openGL = c.update && c.api == 1;
        if (openGL)
        {
            EXPECT_FLOAT_EQ(m[2][2], -(kFar + kNear) / (kFar - kNear));
            EXPECT_FLOAT_EQ(m[3][2], -(2.0f * kFar * kNear) / (kFar - kNear));
        }
        else
        {
            EXPECT_FLOAT_EQ(m[2][2], kFar / (kNear - kFar));
            EXPECT_FLOAT_EQ(m[3][2], -(kFar * kNear) / (kFar - kNear));
        }
        ExpectOnlyPerspectiveEntries(m);
    }
}

TEST(CameraTest, HorizontalScaleMultipliesByTheHeightBeforeDividingByTheWidth)
{
    // Sizes where f x h / w and f x (h / w) round to different floats; a 16:9 full-HD
    // viewport at 35 degrees is not among them, portrait, odd and per-eye viewports are.
    struct Case
    {
        float fov;
        float width;
        float height;
    };
    const Case cases[] = {
        {35.0f, 1366.0f, 768.0f},  {35.0f, 1280.0f, 1024.0f}, {35.0f, 1080.0f, 1920.0f},
        {35.0f, 1919.0f, 1079.0f}, {35.0f, 7.0f, 1.0f},       {45.0f, 1920.0f, 1080.0f},
        {45.0f, 960.0f, 1080.0f},  {60.0f, 1365.0f, 767.0f},  {60.0f, 3.0f, 7.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fov << " degrees, " << c.width << " x " << c.height);
        CameraRig rig(0);
        rig.camera->SetFov(c.fov);
        rig.Update();
        const glm::mat4 m = rig.camera->GetProjection(c.width, c.height);

        const float a = c.fov * 0.017453292f * 0.5f;
        EXPECT_FLOAT_EQ(m[1][1], std::cos(a) / std::sin(a));
        // The camera's own f, so that the check does not depend on how this build's sine
        // and cosine round.
        const float f = m[1][1];
        const float expected = f * c.height / c.width;
        // Guards the test data: if both orders rounded to the same float for a size, the equality
        // below would pass whichever order the camera used.
        ASSERT_NE(expected, f * (c.height / c.width)) << "this size does not tell the two orders apart";
        // Exact equality is needed because the two orders may differ only in the last bits, and
        // EXPECT_FLOAT_EQ accepts a distance of up to four representable floats.
        EXPECT_EQ(m[0][0], expected) << std::setprecision(9) << m[0][0] << " instead of " << expected;
    }
}

TEST(CameraTest, ProjectionMapsNearAndFarToTheDepthRange)
{
    struct Case
    {
        int32_t api;
        // Direct3D maps the near plane to depth 0 and OpenGL maps it to -1; the far plane lands on
        // 1 in both.
        float nearDepth;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{1, -1.0f}})
    {
        SCOPED_TRACE(c.api);
        CameraRig rig(c.api);
        rig.camera->SetNear(2.0f);
        rig.camera->SetFar(50.0f);
        rig.camera->SetFov(60.0f);
        rig.Update();
        const glm::mat4 m = rig.camera->GetProjection(800.0f, 600.0f);
        // The camera looks along -Z, so the near plane at distance 2 is Z = -2. For Direct3D the
        // entries are 50 / -48 = -1.041667 and -100 / 48 = -2.083333, which gives 2.083333 -
        // 2.083333 = 0 at the near plane. At Z = -50 the result is 50, and dividing by W = 50
        // gives 1.
        const glm::vec4 nearPoint = m * glm::vec4(0.0f, 0.0f, -2.0f, 1.0f);
        const glm::vec4 farPoint = m * glm::vec4(0.0f, 0.0f, -50.0f, 1.0f);
        EXPECT_NEAR(nearPoint.z / nearPoint.w, c.nearDepth, 1e-5f);
        EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);
        // The vertical scale uses half of the 60 degree field of view, so it is 1 / tan(30
        // degrees), about 1.732.
        EXPECT_NEAR(m[1][1], 1.0f / std::tan(glm::radians(30.0f)), 1e-5f);
    }
}

// The camera must take the API afresh at a later update rather than keep the first one it saw.
// Only the depth entry is compared, because the viewport size does not affect it.
TEST(CameraTest, SwitchingTheApiBackFollowsTheLastUpdate)
{
    CameraRig rig(1);
    rig.Update();
    EXPECT_NEAR(rig.camera->GetProjection(4.0f, 3.0f)[2][2], -1.0002f, 1e-5f);
    rig.context.SetGraphicsAPI(0);
    rig.Update();
    EXPECT_NEAR(rig.camera->GetProjection(4.0f, 3.0f)[2][2], -1.0001f, 1e-5f);
}

// Each case would make a plain formula divide by zero or overflow: equal planes give far - near =
// 0, a zero field of view gives a sine of 0, and a zero width breaks the aspect. The test asks for
// finite entries and an intact W term, and leaves open which replacement values the camera picks.
TEST(CameraTest, DegenerateSettingsGiveFiniteProjections)
{
    struct Case
    {
        const char* label;
        float fov;
        float nearPlane;
        float farPlane;
        float width;
        float height;
    };
    const Case cases[] = {
        {"near equals far", 35.0f, 5.0f, 5.0f, 1920.0f, 1080.0f},
        {"near equals far at zero", 35.0f, 0.0f, 0.0f, 1920.0f, 1080.0f},
        {"field of view zero", 0.0f, 0.1f, 1000.0f, 1920.0f, 1080.0f},
        {"width zero", 35.0f, 0.1f, 1000.0f, 0.0f, 1080.0f},
        {"width and height zero", 35.0f, 0.1f, 1000.0f, 0.0f, 0.0f},
        {"everything degenerate", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        // f x h overflows although the aspect is 1.
        {"field of view zero on an enormous viewport", 0.0f, 0.1f, 1000.0f, 1e30f, 1e30f},
    };
    for (int32_t api : {0, 1})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.label) + (api == 1 ? ", OpenGL" : ", Direct3D 11"));
            CameraRig rig(api);
            rig.camera->SetFov(c.fov);
            rig.camera->SetNear(c.nearPlane);
            rig.camera->SetFar(c.farPlane);
            rig.Update();
            const glm::mat4 m = rig.camera->GetProjection(c.width, c.height);
            for (int col = 0; col < 4; ++col)
            {
                for (int row = 0; row < 4; ++row)
                {
                    EXPECT_TRUE(std::isfinite(m[col][row])) << "column " << col << " row " << row;
                }
            }
            EXPECT_EQ(m[2][3], -1.0f);
        }
    }
}

TEST(CameraTest, ViewIsTheInverseOfTheOwnerWorld)
{
    CameraRig rig(0);
    rig.object->SetTranslation({0.0f, 0.0f, 5.0f});
    rig.Update();
    const glm::mat4 view = rig.camera->GetView();
    // The inverse of a pure translation only changes the sign of the offset, so the result can be
    // compared exactly.
    EXPECT_EQ(view[3], glm::vec4(0.0f, 0.0f, -5.0f, 1.0f));

    // A turned, scaled object under a moved parent.
    SceneObject* parent = rig.scene.GetRoot()->AddChild("parent");
    SceneObject* holder = parent->AddChild("holder");
    parent->SetTranslation({1.0f, -2.0f, 3.0f});
    // The scale of 2 matters: transposing the rotation part alone would not invert this matrix.
    holder->SetLocalMatrix(glm::translate(glm::mat4(1.0f), {0.5f, 4.0f, -1.0f}) *
                           glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f))) *
                           glm::scale(glm::mat4(1.0f), {2.0f, 2.0f, 2.0f}));
    auto camera = std::make_shared<CameraComponent>("second");
    holder->AddComponent(camera);
    // The parent, the holder and the second camera were added after the first update, so the scene
    // is updated again before their matrices are read.
    rig.Update();
    // View times world must be the identity; this checks the inverse through the whole parent
    // chain without writing out the expected matrix.
    const glm::mat4 product = camera->GetView() * holder->GetWorldMatrix();
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-5f) << "column " << c << " row " << r;
    }
    // The world origin seen from the camera: in front of it means negative Z in view space.
    const glm::vec4 inView = rig.camera->GetView() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(inView.z, -5.0f);
}

// ---------------------------------------------------------------------------------------------
// Lights

TEST(LightTest, PositionAndDirectionFollowTheObjectAndTheFlag)
{
    const glm::quat quarterTurnZ = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    struct Case
    {
        const char* label;
        glm::vec3 translation;
        glm::quat rotation;
        glm::vec3 scale;
        // With flag 0 the light points along the object's local -Z, with flag 1 along its local
        // -Y.
        int32_t flag;
        glm::vec3 position;
        glm::vec3 direction;
    };
    // In the turned case with flag 1, local (0, -1, 0) is scaled to (0, -2, 0), and a quarter turn
    // about Z carries that to (2, 0, 0).
    const Case cases[] = {
        {"identity, flag 0", {0, 0, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1}, 0, {0, 0, 0}, {0, 0, -1}},
        {"identity, flag 1", {0, 0, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1}, 1, {0, 0, 0}, {0, -1, 0}},
        {"moved, flag 0", {1, 2, 3}, glm::quat(1, 0, 0, 0), {1, 1, 1}, 0, {1, 2, 3}, {0, 0, -1}},
        {"moved, flag 1", {1, 2, 3}, glm::quat(1, 0, 0, 0), {1, 1, 1}, 1, {1, 2, 3}, {0, -1, 0}},
        // Turned a quarter about Z: -Z stays, -Y turns onto +X. The scale shows that the
        // direction is not normalised.
        {"turned and scaled, flag 0", {1, 2, 3}, quarterTurnZ, {2, 2, 2}, 0, {1, 2, 3}, {0, 0, -2}},
        {"turned and scaled, flag 1", {1, 2, 3}, quarterTurnZ, {2, 2, 2}, 1, {1, 2, 3}, {2, 0, 0}},
        // Any other flag value leaves the frame alone.
        {"flag 2", {0, 0, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1}, 2, {0, 0, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Scene scene("lights");
        Core::Context context;
        SceneObject* object = scene.GetRoot()->AddChild("lamp");
        object->SetTranslation(c.translation);
        object->SetScale(c.scale);
        // The rotation is written through the reflected property "R", which takes the engine's own
        // quaternion type, hence the conversion from glm.
        const Core::PropertyValue rotation(Core::FromGlm(c.rotation));
        ASSERT_TRUE(SceneObject::StaticType()->FindProperty("R")->SetValue(object, &rotation));

        auto point = std::make_shared<PunctualPointLightComponent>("point");
        auto plain = std::make_shared<LightComponent>("plain");
        point->SetOrientationFlag(c.flag);
        plain->SetOrientationFlag(c.flag);
        object->AddComponent(point);
        object->AddComponent(plain);
        // The transform, flags and components are all in place before this update, and the world
        // values are read after it.
        scene.Update(&context);

        // The cast gives both list elements one type. Both lights must agree, since a point light
        // uses the same placement rules as the plain one.
        for (const LightComponent* light : {static_cast<LightComponent*>(point.get()), plain.get()})
        {
            ExpectNear(light->GetWorldPosition(), c.position, 1e-6f);
            ExpectNear(light->GetWorldDirection(), c.direction, 1e-6f);
            const glm::mat4 transform = light->GetWorldTransform();
            // The last column of the world transform holds the translation and must match
            // GetWorldPosition.
            ExpectNear(glm::vec3(transform[3]), c.position, 1e-6f);
        }
    }
}

TEST(LightTest, NewLightsAndSpotDefaults)
{
    PunctualSpotLightComponent spot("spot");
    EXPECT_EQ(spot.GetOrientationFlag(), 0);
    EXPECT_EQ(spot.GetColor(), glm::vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(spot.GetCutoffOuterAngle(), 35.0f);
    EXPECT_EQ(spot.GetCutoffInnerAngle(), 35.0f);
    EXPECT_EQ(PunctualDirectionalLightComponent("d").GetColor(), glm::vec3(1.0f));
    EXPECT_EQ(LightComponent("l").GetOrientationFlag(), 0);
}

TEST(LightTest, SpotAnglesThroughTheirProperties)
{
    const Core::TypeRecord* record = PunctualSpotLightComponent::StaticType();
    // This assertion stops the test early on a mismatch, because the two pointers fetched next are
    // dereferenced without a null check.
    ASSERT_EQ(record->GetPropertyCount(), 2u);
    const Core::Property* outer = record->GetPropertyAt(0);
    const Core::Property* inner = record->GetPropertyAt(1);
    EXPECT_EQ(outer->GetName(), "CutoffOuterAngle");
    EXPECT_EQ(inner->GetName(), "CutoffInnerAngle");
    EXPECT_EQ(record->GetPropertyAt(2), nullptr);
    // Lookup by name must return the very same property object as access by index, not an equal
    // copy.
    EXPECT_EQ(record->FindProperty("CutoffOuterAngle"), outer);
    EXPECT_EQ(record->FindProperty("CutoffInnerAngle"), inner);
    // A float property has no elements, so a path with ".x" finds nothing; the spot properties are
    // not visible on the sibling point light type either.
    EXPECT_EQ(record->FindProperty("CutoffOuterAngle.x"), nullptr);
    EXPECT_EQ(PunctualPointLightComponent::StaticType()->FindProperty("CutoffOuterAngle"), nullptr);

    PunctualSpotLightComponent spot("spot");
    for (const Core::Property* p : {outer, inner})
    {
        SCOPED_TRACE(p->GetName());
        EXPECT_EQ(p->GetValueType(), Core::kValueFloat);
        Core::PropertyValue value;
        ASSERT_TRUE(p->GetValue(&spot, &value));
        EXPECT_EQ(value.GetTag(), Core::kValueFloat);
        EXPECT_EQ(value.Get<float>(), 35.0f);
    }

    const Core::PropertyValue fifty(50.0f);
    ASSERT_TRUE(outer->SetValue(&spot, &fifty));
    EXPECT_EQ(spot.GetCutoffOuterAngle(), 50.0f);
    // Writing one angle leaves the other alone, even with the outer angle at 50 and the inner one
    // still at 35.
    EXPECT_EQ(spot.GetCutoffInnerAngle(), 35.0f);
    const Core::PropertyValue twenty(20.0f);
    ASSERT_TRUE(inner->SetValue(&spot, 0, &twenty));
    EXPECT_EQ(spot.GetCutoffInnerAngle(), 20.0f);
    // The overload with an index accepts 0 for a single float and refuses 1; the refused write
    // must leave the earlier 20 in place.
    EXPECT_FALSE(inner->SetValue(&spot, 1, &fifty));
    EXPECT_EQ(spot.GetCutoffInnerAngle(), 20.0f);

    // Goes the other way round: a value set through the plain setter must be visible through the
    // property, so both reach the same field.
    spot.SetCutoffInnerAngle(12.5f);
    Core::PropertyValue read;
    ASSERT_TRUE(inner->GetValue(&spot, &read));
    EXPECT_EQ(read.Get<float>(), 12.5f);
}

TEST(LightTest, SpotPropertiesRefuseForeignOwners)
{
    const Core::Property* outer = PunctualSpotLightComponent::StaticType()->FindProperty("CutoffOuterAngle");
    ASSERT_NE(outer, nullptr);
    CameraComponent camera("cam");
    PunctualPointLightComponent point("point");
    LambertMaterial material("m");
    const Core::PropertyValue fifty(50.0f);
    for (Core::Object* owner : {static_cast<Core::Object*>(&camera), static_cast<Core::Object*>(&point),
                                static_cast<Core::Object*>(&material), static_cast<Core::Object*>(nullptr)})
    {
        SCOPED_TRACE(owner != nullptr ? owner->GetType()->GetName() : "null");
        // The value starts out as a vector, so the tag check below shows that a refused read did
        // not overwrite it with a float.
        Core::PropertyValue value(Core::Vector3{1.0f, 2.0f, 3.0f});
        EXPECT_FALSE(outer->GetValue(owner, &value));
        EXPECT_EQ(value.GetTag(), Core::kValueVector3);
        EXPECT_FALSE(outer->SetValue(owner, &fifty));
    }
    // A write of 50 that landed in the camera's field of view would show up here.
    EXPECT_EQ(camera.GetFov(), 35.0f);

    // A material property refuses a camera as well.
    const Core::Property* opacity = LambertMaterial::StaticType()->FindProperty("Opacity");
    ASSERT_NE(opacity, nullptr);
    EXPECT_FALSE(opacity->SetValue(&camera, &fifty));
    Core::PropertyValue out;
    EXPECT_FALSE(opacity->GetValue(&camera, &out));
}
