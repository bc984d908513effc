// The per-frame step of the user's adjustments: camera moves by host kind, the model's matrix about
// its pivot, the scene camera the free camera starts from, resets, and the saved scene camera.

#include "engine/scene/CameraComponent.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "tests/viewer/app/InputTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>

namespace HalvoViewer::Testing
{
namespace
{

using Engine::Scene::CameraComponent;
using Engine::Scene::Scene;

// A scene with one camera object "Cam" at `position`, looking down -Z, and a pivot away from the
// origin.
std::shared_ptr<Scene> SceneWithCamera(const glm::vec3& position, float fov)
{
    auto scene = std::make_shared<Scene>("scene");
    Engine::Scene::SceneObject* object = scene->GetRoot()->AddChild("Cam");
    object->SetTranslation(position);
    auto* camera = object->CreateComponent<CameraComponent>();
    camera->SetFov(fov);
    camera->SetNear(0.5f);
    camera->SetFar(500.0f);
    return scene;
}

class UserAdjustmentTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        viewer_.Resize(320, 200);
    }

    void Install(std::shared_ptr<Scene> scene, bool selectCamera)
    {
        Viewer::SceneLoadOptions options;
        if (selectCamera)
            options.camera = "Cam";
        viewer_.SetScene(std::move(scene), options);
        viewer_.Update();
    }

    // The Viewer camera after the step, against a copy of it moved by `move`.
    template <typename Move> void ExpectCameraMovedBy(Move move)
    {
        Viewer::ViewerCamera expected = viewer_.GetCamera();
        move(expected);
        Viewer::UpdateUserAdjustment(input_);
        EXPECT_TRUE(VecNear(viewer_.GetCamera().GetEye(), expected.GetEye()));
        EXPECT_TRUE(VecNear(viewer_.GetCamera().GetTarget(), expected.GetTarget()));
    }
};

TEST_F(UserAdjustmentTest, OffsetsPanAndDollyTheFreeCameraByHostKind)
{
    Install(SceneWithCamera({0, 0, 40}, 30.0f), false);
    const struct
    {
        int32_t dccKind;
        float panX;
        float panY;
    } cases[] = {{0, -1.0f, 1.0f}, {3, -1.0f, 1.0f}, {4, 1.0f, -1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dccKind);
        Adjustment().dccKind = c.dccKind;
        Adjustment().offset += glm::vec3(0.02f, 0.03f, 0.05f);
        const glm::vec3 d = Adjustment().offset - Adjustment().previousOffset;
        ExpectCameraMovedBy(
            [&](Viewer::ViewerCamera& camera)
            {
                camera.Pan(c.panX * d.x, c.panY * d.y);
                camera.Dolly(-d.z);
            });
        EXPECT_EQ(Adjustment().previousOffset, Adjustment().offset);
        // Nothing changed: nothing moves.
        ExpectCameraMovedBy([](Viewer::ViewerCamera&) {});
    }
}

TEST_F(UserAdjustmentTest, RotationAndScaleTurnTheModelAboutItsPivot)
{
    TempFolder folder;
    Load(viewer_, folder.Write("box.obj", BoxObj(2, 4, 6, 4, 8, 10)));
    viewer_.GetSceneRenderSettings().SetFreeCamera(true);
    Engine::Scene::SceneObject* root = viewer_.GetScene()->GetRoot();
    const glm::vec3 pivot = root->GetPivot();
    ASSERT_TRUE(VecNear(pivot, glm::vec3(3, 6, 8)));

    Adjustment().rotation = glm::vec3(10.0f, 20.0f, 30.0f);
    Adjustment().scale = glm::vec3(1.5f, 2.0f, 0.5f);
    Viewer::UpdateUserAdjustment(input_);
    glm::mat4 expected = glm::translate(glm::mat4(1.0f), pivot);
    expected = glm::rotate(expected, glm::radians(30.0f), glm::vec3(0, 0, 1));
    expected = glm::rotate(expected, glm::radians(20.0f), glm::vec3(0, 1, 0));
    expected = glm::rotate(expected, glm::radians(10.0f), glm::vec3(1, 0, 0));
    expected = glm::scale(expected, glm::vec3(1.5f, 2.0f, 0.5f));
    expected = glm::translate(expected, -pivot);
    for (int column = 0; column < 4; ++column)
        EXPECT_TRUE(VecNear(glm::vec3(root->GetLocalMatrix()[column]), glm::vec3(expected[column])))
            << "column " << column;
    // The pivot stays where it is.
    EXPECT_TRUE(VecNear(glm::vec3(root->GetLocalMatrix() * glm::vec4(pivot, 1.0f)), pivot));
}

TEST_F(UserAdjustmentTest, AMoveLeavesTheSceneCameraFromItsPoseExceptForTheZBrushHost)
{
    for (int32_t dccKind : {0, 4})
    {
        SCOPED_TRACE(dccKind);
        Adjustment() = Viewer::UserAdjustment{};
        Adjustment().dccKind = dccKind;
        Install(SceneWithCamera({0, 0, 40}, 30.0f), true);
        Engine::Render::RenderSettings& settings = viewer_.GetSceneRenderSettings();
        ASSERT_FALSE(settings.IsFreeCamera());

        // A frame with the scene camera: the Viewer camera takes over its pose and lens.
        Viewer::UpdateUserAdjustment(input_);
        EXPECT_TRUE(VecNear(viewer_.GetCamera().GetEye(), glm::vec3(0, 0, 40)));
        EXPECT_FLOAT_EQ(viewer_.GetCamera().GetFov(), 30.0f);
        EXPECT_FLOAT_EQ(viewer_.GetCamera().GetNear(), 0.5f);
        EXPECT_FLOAT_EQ(viewer_.GetCamera().GetFar(), 500.0f);

        Adjustment().offset.x += 0.01f;
        Adjustment().rotation.y += 1.0f;
        Viewer::UpdateUserAdjustment(input_);
        if (dccKind == 0)
        {
            // The first move switches to the free camera, which starts from the scene camera.
            EXPECT_TRUE(settings.IsFreeCamera());
            EXPECT_EQ(Adjustment().rotation.y, 1.0f);
        }
        else
        {
            // With the scene camera the values are zeroed every frame.
            EXPECT_FALSE(settings.IsFreeCamera());
            EXPECT_EQ(Adjustment().offset, glm::vec3(0.0f));
            EXPECT_EQ(Adjustment().rotation, glm::vec3(0.0f));
            EXPECT_TRUE(VecNear(viewer_.GetCamera().GetEye(), glm::vec3(0, 0, 40)));
        }
    }
}

TEST_F(UserAdjustmentTest, AResetReturnsToTheSavedSceneCamera)
{
    Install(SceneWithCamera({0, 0, 40}, 30.0f), true);
    Viewer::UpdateUserAdjustment(input_); // saves the scene camera
    // Records are rebuilt every frame; the saved one must not depend on them.
    viewer_.Update();
    viewer_.Update();

    Adjustment().offset.x += 0.5f;
    Viewer::UpdateUserAdjustment(input_); // now on the free camera, panned away
    ASSERT_TRUE(viewer_.GetSceneRenderSettings().IsFreeCamera());
    ASSERT_FALSE(VecNear(viewer_.GetCamera().GetEye(), glm::vec3(0, 0, 40)));

    Viewer::ResetUserAdjustment();
    Viewer::UpdateUserAdjustment(input_);
    EXPECT_TRUE(VecNear(viewer_.GetCamera().GetEye(), glm::vec3(0, 0, 40)));
    EXPECT_FLOAT_EQ(viewer_.GetCamera().GetFov(), 30.0f);
    EXPECT_FALSE(Adjustment().resetPending);
}

TEST_F(UserAdjustmentTest, ASavedSceneCameraIsForgottenWithItsScene)
{
    Install(SceneWithCamera({0, 0, 40}, 30.0f), true);
    Viewer::UpdateUserAdjustment(input_);
    ASSERT_NE(input_.GetSavedCamera(), nullptr);

    // A new scene with a camera elsewhere, shown through the free camera.
    Install(SceneWithCamera({7, 0, 90}, 50.0f), false);
    viewer_.GetSceneRenderSettings().SetFreeCamera(true);
    EXPECT_EQ(input_.GetSavedCamera(), nullptr);
    const Viewer::ViewerCamera before = viewer_.GetCamera();
    Viewer::ResetUserAdjustment();
    Viewer::UpdateUserAdjustment(input_);
    // Without a saved camera of this scene a reset only clears the values.
    EXPECT_TRUE(VecNear(viewer_.GetCamera().GetEye(), before.GetEye()));
    EXPECT_FLOAT_EQ(viewer_.GetCamera().GetFov(), before.GetFov());
    EXPECT_FALSE(Adjustment().resetPending);

    // A released scene forgets it too.
    Install(SceneWithCamera({0, 0, 40}, 30.0f), true);
    Viewer::UpdateUserAdjustment(input_);
    ASSERT_NE(input_.GetSavedCamera(), nullptr);
    viewer_.SetScene(nullptr, {});
    EXPECT_EQ(input_.GetSavedCamera(), nullptr);
}

TEST_F(UserAdjustmentTest, AZBrushResetRefitsTheFreeCamera)
{
    Adjustment().dccKind = 4;
    TempFolder folder;
    Load(viewer_, folder.Write("box.obj", BoxObj(-1, -1, -1, 1, 1, 1)));
    viewer_.GetSceneRenderSettings().SetFreeCamera(true);
    const glm::vec3 fitted = viewer_.GetCamera().GetEye();
    Adjustment().offset.z += 0.5f;
    Viewer::UpdateUserAdjustment(input_);
    ASSERT_FALSE(VecNear(viewer_.GetCamera().GetEye(), fitted));

    Viewer::ResetUserAdjustment();
    Viewer::UpdateUserAdjustment(input_);
    EXPECT_TRUE(VecNear(viewer_.GetCamera().GetEye(), fitted));
}

} // namespace
} // namespace HalvoViewer::Testing
