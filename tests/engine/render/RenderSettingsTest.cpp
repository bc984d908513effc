/*
 * Checks how render settings gather meshes, cameras and lights from the scenes added to them, and
 * which camera and light records they then hand out. Scenes and a viewport size go in first, then
 * AddRenderCameraSettings() builds the camera records that the lookups read. The free-camera flag
 * and the camera index choose among those records. A fixture with two small scenes supplies the
 * expected components, and the last test covers the release of the scenes on Clear().
 */
#include "engine/render/RenderSettings.h"

#include "engine/scene/CameraComponent.h"
#include "engine/scene/LightComponent.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "tests/support/LogCapture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace HalvoViewer::Engine;
using HalvoViewer::Testing::LogCapture;
using Render::RenderSettings;

// Level passed to LogCapture::Texts() to pick out the warning lines.
constexpr int kWarning = 3;

// root: a (camera, point light) / b (two lights, mesh) / b/c (camera, mesh); plus a second scene
// with one mesh and one directional light.
struct TwoScenes
{
    // These two pointers keep the scenes alive; the raw component pointers below are borrowed from
    // them and must not be used once the scenes are gone.
    std::shared_ptr<Scene::Scene> first = std::make_shared<Scene::Scene>("first");
    std::shared_ptr<Scene::Scene> second = std::make_shared<Scene::Scene>("second");
    Scene::CameraComponent* cameraA;
    Scene::CameraComponent* cameraC;
    Scene::LightComponent* lightA;
    Scene::LightComponent* lightB;
    Scene::LightComponent* lightSecond;
    Scene::MeshComponent* meshB;
    Scene::MeshComponent* meshC;
    Scene::MeshComponent* meshSecond;

    // The order of creation matters: a comes before b, and c hangs below b, so a depth-first walk
    // of the first scene meets a, b, c. The expected lists in the tests rely on that order.
    TwoScenes()
    {
        Scene::SceneObject* a = first->GetRoot()->AddChild("a");
        Scene::SceneObject* b = first->GetRoot()->AddChild("b");
        Scene::SceneObject* c = b->AddChild("c");
        cameraA = a->CreateComponent<Scene::CameraComponent>();
        lightA = a->CreateComponent<Scene::PunctualPointLightComponent>();
        lightB = b->CreateComponent<Scene::PunctualSpotLightComponent>();
        b->CreateComponent<Scene::PunctualDirectionalLightComponent>(); // the second light of b
        meshB = MeshOn(b);
        cameraC = c->CreateComponent<Scene::CameraComponent>();
        meshC = MeshOn(c);
        Scene::SceneObject* d = second->GetRoot()->AddChild("d");
        meshSecond = MeshOn(d);
        lightSecond = d->CreateComponent<Scene::PunctualDirectionalLightComponent>();
        // Moved before the updates below; a test later expects the point light of this object at
        // exactly (1, 2, 3).
        a->SetTranslation({1.0f, 2.0f, 3.0f});
        first->Update(nullptr);
        second->Update(nullptr);
    }

    // Gives the object a mesh component with a mesh of its own that has no vertices or indices,
    // enough here because the tests compare component pointers and draw nothing.
    static Scene::MeshComponent* MeshOn(Scene::SceneObject* object)
    {
        auto* component = object->CreateComponent<Scene::MeshComponent>();
        component->SetMesh(std::make_shared<Scene::Mesh>("m"));
        return component;
    }
};

TEST(RenderSettingsTest, EmptySettingsUseTheFreeCameraAndTheDefaultLight)
{
    RenderSettings settings;
    // Called with no scene added, so the camera and light found below can only be the fallbacks.
    settings.AddRenderCameraSettings();
    EXPECT_EQ(settings.GetMeshComponentCount(), 0u);
    EXPECT_EQ(settings.GetMeshComponent(0), nullptr);
    EXPECT_EQ(settings.GetCamera(0), nullptr);
    Render::RenderCameraSettings* camera = settings.GetCameraSettings();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->camera, nullptr);
    EXPECT_EQ(camera->view, glm::mat4(1.0f));
    ASSERT_EQ(settings.GetLightCount(), 1u);
    const Render::RenderLightSettings* light = settings.GetLightSettings(0);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->light, nullptr);
    EXPECT_EQ(light->position, glm::vec3(0.0f));
    EXPECT_EQ(light->direction, glm::vec3(0.0f, 0.0f, -1.0f));
    // The default light counts as one real entry, so index 1 is already past the end and gives
    // null.
    EXPECT_EQ(settings.GetLightSettings(1), nullptr);
}

TEST(RenderSettingsTest, CollectsSceneBySceneDepthFirstOneComponentOfEachKindAnObject)
{
    TwoScenes scenes;
    RenderSettings settings;
    // The size has to be known before AddRenderCameraSettings(), as the projection checked at the
    // end is the one for 640 x 480.
    settings.SetViewportSize(640, 480);
    settings.AddScene(scenes.first);
    settings.AddScene(scenes.second);
    settings.AddRenderCameraSettings();

    // A parent comes before its child and the first scene before the second: b, c, then d.
    const std::vector<Scene::MeshComponent*> meshes = {scenes.meshB, scenes.meshC, scenes.meshSecond};
    ASSERT_EQ(settings.GetMeshComponentCount(), meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i)
        EXPECT_EQ(settings.GetMeshComponent(i), meshes[i]) << i;
    ASSERT_EQ(settings.GetCameraCount(), 2u);
    EXPECT_EQ(settings.GetCamera(0), scenes.cameraA);
    EXPECT_EQ(settings.GetCamera(1), scenes.cameraC);

    // Four lights exist but three are expected: b contributes its spot, created first, and not its
    // directional light.
    const std::vector<Scene::LightComponent*> lights = {scenes.lightA, scenes.lightB, scenes.lightSecond};
    ASSERT_EQ(settings.GetLightCount(), lights.size());
    for (size_t i = 0; i < lights.size(); ++i)
    {
        const Render::RenderLightSettings* light = settings.GetLightSettings(i);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->light, lights[i]) << i;
        EXPECT_EQ(light->position, lights[i]->GetWorldPosition()) << i;
        EXPECT_EQ(light->direction, lights[i]->GetWorldDirection()) << i;
    }
    // A fixed value, so that the comparison above cannot pass merely because record and component
    // share the same wrong position.
    EXPECT_EQ(settings.GetLightSettings(0)->position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(settings.GetLightSettings(3), nullptr);

    const Render::RenderCameraSettings* camera = settings.GetCameraSettings();
    EXPECT_EQ(camera->camera, scenes.cameraA);
    EXPECT_EQ(camera->view, scenes.cameraA->GetView());
    EXPECT_EQ(camera->projection, scenes.cameraA->GetProjection(640.0f, 480.0f));
}

TEST(RenderSettingsTest, CameraAndLightRecordsInUse)
{
    TwoScenes scenes;
    struct Case
    {
        const char* name;
        bool freeCamera;
        uint64_t cameraIndex;
        bool expectFree;
        uint64_t lightCount;
    };
    // With two cameras, index 2 is one past the end and falls back to the free camera's view, yet
    // the three scene lights stay. Only the flag itself swaps them for the single default light.
    const Case cases[] = {
        {"scene camera 1", false, 1, false, 3},
        {"free camera on", true, 0, true, 1},
        {"index past the cameras", false, 2, true, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderSettings settings;
        settings.SetViewportSize(10, 10);
        Render::RenderCameraSettings free;
        // Differs from the identity view that empty settings report, so a match proves that this
        // record was handed out.
        free.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -5.0f));
        settings.SetFreeCameraSettings(free);
        settings.AddScene(scenes.first);
        settings.AddScene(scenes.second);
        settings.AddRenderCameraSettings();
        // Flag and index are set after the records were built, so the choice must take effect at
        // lookup without collecting again.
        settings.SetFreeCamera(c.freeCamera);
        settings.SetCameraIndex(c.cameraIndex);
        const Render::RenderCameraSettings* camera = settings.GetCameraSettings();
        if (c.expectFree)
            EXPECT_EQ(camera->view, free.view);
        else
            EXPECT_EQ(camera->camera, scenes.cameraC);
        ASSERT_EQ(settings.GetLightCount(), c.lightCount);
        EXPECT_EQ(settings.GetLightSettings(0)->light == nullptr, c.freeCamera);
    }
}

TEST(RenderSettingsTest, ZeroViewportWarnsPerCameraAndProjectsForOneByOne)
{
    TwoScenes scenes;
    RenderSettings settings;
    settings.AddScene(scenes.first);
    settings.SetViewportSize(0, 720);
    // Capturing starts after the size is set, so the warnings expected below come from
    // AddRenderCameraSettings() alone.
    LogCapture log;
    settings.AddRenderCameraSettings();
    // One warning for each of the first scene's two cameras.
    EXPECT_EQ(log.Texts(kWarning),
              std::vector<std::string>(2, "RenderSettings::AddRenderCameraSettings(): width = 0 "
                                          "height = 720"));
    ASSERT_EQ(settings.GetCameraCount(), 2u);
    // Both sides are replaced, not just the zero one: the projection is for 1 x 1, not 1 x 720.
    EXPECT_EQ(settings.GetCameraSettings()->projection, scenes.cameraA->GetProjection(1.0f, 1.0f));
}

// Clearing lets the scenes go; nothing collected from them may stay behind, or the next render
// would walk components of a released scene.
TEST(RenderSettingsTest, ClearDropsEverythingBorrowedFromTheScenes)
{
    // Watches the scene without keeping it alive.
    std::weak_ptr<Scene::Scene> released;
    RenderSettings settings;
    {
        // The inner block ends the fixture's own hold on the scenes, leaving the settings as the
        // only owner of the first one.
        TwoScenes scenes;
        released = scenes.first;
        settings.SetViewportSize(8, 8);
        settings.AddScene(scenes.first);
        settings.AddRenderCameraSettings();
        // Index and flag are moved off their defaults so that the checks after Clear() can see
        // them reset.
        settings.SetCameraIndex(1);
        settings.SetFreeCamera(true);
    }
    // Shows that the settings share ownership; without this, the scene being gone after Clear()
    // would prove nothing about Clear().
    ASSERT_FALSE(released.expired());
    settings.Clear();
    EXPECT_TRUE(released.expired());
    EXPECT_EQ(settings.GetMeshComponentCount(), 0u);
    EXPECT_EQ(settings.GetMeshComponent(0), nullptr);
    EXPECT_EQ(settings.GetCameraCount(), 0u);
    EXPECT_EQ(settings.GetCamera(0), nullptr);
    EXPECT_EQ(settings.GetCameraIndex(), 0u);
    EXPECT_FALSE(settings.IsFreeCamera());
    // Cleared settings answer like empty ones, with a camera record and one default light, both
    // without a component, and need no new AddRenderCameraSettings() call for it.
    EXPECT_EQ(settings.GetCameraSettings()->camera, nullptr);
    ASSERT_EQ(settings.GetLightCount(), 1u);
    EXPECT_EQ(settings.GetLightSettings(0)->light, nullptr);
}

} // namespace
