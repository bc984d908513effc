// The viewer's orbit camera: its matrices against glm's own, the fit to a box, the dolly limits,
// the pan and taking over a camera pose.
#include "viewer/ViewerCamera.h"

#include "engine/core/Context.h"
#include "engine/scene/BoundingBox.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/Viewer.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace
{

using HalvoViewer::Engine::Core::Context;
using HalvoViewer::Engine::Scene::BoundingBox;
using HalvoViewer::Testing::Finite;
using HalvoViewer::Testing::VecNear;
using HalvoViewer::Viewer::Viewer;
using HalvoViewer::Viewer::ViewerCamera;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

::testing::AssertionResult MatrixNear(const glm::mat4& actual, const glm::mat4& expected,
                                      float tolerance = 1e-5f)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(std::abs(actual[c][r] - expected[c][r]) <=
                  tolerance * std::max(1.0f, std::abs(expected[c][r]))))
                return ::testing::AssertionFailure()
                       << "[" << c << "][" << r << "] is " << actual[c][r] << ", expected " << expected[c][r];
    return ::testing::AssertionSuccess();
}

TEST(ViewerCameraTest, ConstructionValues)
{
    const ViewerCamera camera;
    EXPECT_EQ(camera.GetFov(), 40.0f);
    EXPECT_EQ(camera.GetAspect(), 1.0f);
    EXPECT_EQ(camera.GetNear(), 0.1f);
    EXPECT_EQ(camera.GetFar(), 10000.0f);
    EXPECT_EQ(camera.GetTarget(), glm::vec3(0, 0, 0));
    EXPECT_EQ(camera.GetEye(), glm::vec3(0, 0, 1));
    EXPECT_EQ(camera.GetUp(), glm::vec3(0, 1, 0));
    EXPECT_EQ(camera.GetDistanceScale(), 1.0f);
    EXPECT_EQ(camera.GetViewMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(camera.GetProjectionMatrix(), glm::mat4(1.0f));
}

// The projection follows the viewport of the Viewer, not the aspect field, and the graphics API
// chooses the depth range.
TEST(ViewerCameraTest, MatricesFollowTheViewportAndTheGraphicsApi)
{
    struct Case
    {
        const char* name;
        int32_t api;
        bool zeroToOne;
    };
    for (const Case& c : {Case{"Direct3D 11", 0, true}, Case{"OpenGL", 1, false}})
    {
        SCOPED_TRACE(c.name);
        auto context = std::make_shared<Context>();
        context->SetGraphicsAPI(c.api);
        Viewer viewer(context);
        viewer.Resize(300, 150);
        ViewerCamera& camera = viewer.GetCamera();
        camera.FitToBounds(BoundingBox{glm::vec3(-1.0f), glm::vec3(1.0f)}, 300, 150);
        camera.SetAspect(7, 1); // not read by the projection
        camera.SetFov(35.0f);
        camera.SetNear(0.5f);
        camera.SetFar(250.0f);
        camera.UpdateMatrices(viewer);

        const float fov = glm::radians(35.0f);
        EXPECT_TRUE(MatrixNear(camera.GetProjectionMatrix(),
                               c.zeroToOne ? glm::perspectiveRH_ZO(fov, 2.0f, 0.5f, 250.0f)
                                           : glm::perspectiveRH_NO(fov, 2.0f, 0.5f, 250.0f)));
        EXPECT_TRUE(MatrixNear(camera.GetViewMatrix(),
                               glm::lookAtRH(camera.GetEye(), camera.GetTarget(), glm::vec3(0, 1, 0))));
    }
}

TEST(ViewerCameraTest, FitLooksDownMinusZFromThreeRadii)
{
    ViewerCamera camera;
    camera.FitToBounds(BoundingBox{{-1.0f, -2.0f, -3.0f}, {3.0f, 2.0f, 1.0f}}, 200, 100);
    const float radius = std::sqrt(12.0f);
    EXPECT_TRUE(VecNear(camera.GetTarget(), {1.0f, 0.0f, -1.0f}));
    EXPECT_TRUE(VecNear(camera.GetEye(), {1.0f, 0.0f, -1.0f + 3.0f * radius}));
    EXPECT_EQ(camera.GetUp(), glm::vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
    EXPECT_FLOAT_EQ(camera.GetDistance(), 3.0f * radius);
}

// Boxes with nothing to measure would put the eye onto the target or at infinity; they are framed
// with the default radius instead, so every matrix stays finite.
TEST(ViewerCameraTest, BoxesWithoutAUsableRadiusAreFramedWithTheDefaultRadius)
{
    struct Case
    {
        const char* name;
        BoundingBox box;
        glm::vec3 centre;
    };
    const Case cases[] = {
        {"empty box of a scene without meshes", BoundingBox::Empty(), glm::vec3(0.0f)},
        {"zero bounds", BoundingBox{glm::vec3(0.0f), glm::vec3(0.0f)}, glm::vec3(0.0f)},
        {"one point",
         BoundingBox{glm::vec3(4.0f, 5.0f, 6.0f), glm::vec3(4.0f, 5.0f, 6.0f)},
         {4.0f, 5.0f, 6.0f}},
        {"as wide as the float range", BoundingBox{glm::vec3(-kMax), glm::vec3(kMax)}, glm::vec3(0.0f)},
        {"infinite", BoundingBox{glm::vec3(-kInf), glm::vec3(kInf)}, glm::vec3(0.0f)},
    };
    auto context = std::make_shared<Context>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Viewer viewer(context);
        viewer.Resize(64, 48);
        ViewerCamera& camera = viewer.GetCamera();
        camera.FitToBounds(c.box, 64, 48);
        camera.UpdateMatrices(viewer);
        EXPECT_TRUE(VecNear(camera.GetTarget(), c.centre));
        EXPECT_TRUE(
            VecNear(camera.GetEye(), c.centre + glm::vec3(0.0f, 0.0f, 3.0f * ViewerCamera::kDefaultRadius)));
        EXPECT_TRUE(Finite(camera.GetViewMatrix()));
        EXPECT_TRUE(Finite(camera.GetProjectionMatrix()));
    }
}

TEST(ViewerCameraTest, DollyMovesAlongTheLineWithinItsLimits)
{
    struct Case
    {
        float amount;
        float distance;
    };
    for (const Case& c :
         {Case{0.5f, 15.0f}, Case{-0.5f, 5.0f}, Case{-1.0f, 0.01f}, Case{-3.0f, 0.01f}, Case{1e6f, 10000.0f}})
    {
        SCOPED_TRACE(c.amount);
        ViewerCamera camera;
        // Target (1, 1, 1), eye 10 away along (0, 0.6, 0.8).
        camera.SetFromViewMatrix(
            glm::lookAtRH(glm::vec3(1.0f, 7.0f, 9.0f), glm::vec3(1.0f), glm::vec3(0, 1, 0)), 10.0f);
        ASSERT_TRUE(VecNear(camera.GetTarget(), glm::vec3(1.0f)));
        camera.Dolly(c.amount);
        EXPECT_TRUE(VecNear(camera.GetTarget(), glm::vec3(1.0f)));
        EXPECT_TRUE(
            VecNear(camera.GetEye(), glm::vec3(1.0f) + glm::vec3(0.0f, 0.6f, 0.8f) * c.distance, 1e-4f));
    }
}

// The tangent takes the stored degree number as radians: tan(40) < 0 and tan(35) > 0, so the same
// input pans the other way once a scene camera's lens of 35 degrees is taken over.
TEST(ViewerCameraTest, PanMovesTargetAndEyeAcrossTheView)
{
    for (float fov : {40.0f, 35.0f})
    {
        SCOPED_TRACE(fov);
        ViewerCamera camera;
        camera.FitToBounds(BoundingBox{glm::vec3(-1.0f), glm::vec3(1.0f)}, 200,
                           100); // aspect 2, distance 3√3
        camera.SetFov(fov);
        const float d = camera.GetDistance();
        const glm::vec3 eye = camera.GetEye();
        const glm::vec3 target = camera.GetTarget();
        camera.Pan(0.1f, 0.2f);
        const float t = std::tan(fov);
        const glm::vec3 offset(0.1f * d * t * 2.0f, -0.2f * d * t, 0.0f);
        EXPECT_TRUE(VecNear(camera.GetTarget(), target + offset));
        EXPECT_TRUE(VecNear(camera.GetEye(), eye + offset));
        EXPECT_EQ(camera.GetUp(), glm::vec3(0, 1, 0));
    }
}

TEST(ViewerCameraTest, TakesOverTheCameraPoseOfAViewMatrix)
{
    const glm::vec3 eye(2.0f, 3.0f, 4.0f);
    const glm::vec3 forward = glm::normalize(glm::vec3(-1.0f, -1.0f, -2.0f));
    const glm::mat4 view = glm::lookAtRH(eye, eye + forward, glm::vec3(0, 1, 0));
    ViewerCamera camera;
    camera.SetFromViewMatrix(view, 5.0f);
    EXPECT_TRUE(VecNear(camera.GetEye(), eye));
    EXPECT_TRUE(VecNear(camera.GetTarget(), eye + forward * 5.0f));
    EXPECT_FLOAT_EQ(camera.GetDistance(), 5.0f);
    auto context = std::make_shared<Context>();
    Viewer viewer(context);
    viewer.Resize(10, 10);
    camera.UpdateMatrices(viewer);
    EXPECT_TRUE(MatrixNear(camera.GetViewMatrix(), view));
}

} // namespace
