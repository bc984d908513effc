// The Viewer over the real importers: loading, installing a result with the camera fit and the load
// options, failed loads, the aim plane, the export phase and the wait for a running import.
#include "viewer/Viewer.h"

#include "engine/core/Context.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "importer/Importer.h"
#include "tests/support/LogCapture.h"
#include "tests/viewer/ViewerTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace HalvoViewer;
using Engine::Scene::BoundingBox;
using Testing::Finite;
using Testing::LogCapture;
using Testing::TempFolder;
using Testing::VecNear;
using Viewer::SceneLoadOptions;

constexpr int kWarning = 3;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

fs::path CamerasWithoutMeshes()
{
    return Testing::ViewerDataDir() / "importer" / "nodes_cameras_lights.fbx";
}

class ViewerTest : public ::testing::Test
{
protected:
    void SetUp() override { viewer_.Resize(200, 100); }

    // The index of the collected camera whose object bears the name.
    std::optional<uint64_t> CameraIndex(const std::string& name)
    {
        auto& settings = viewer_.GetSceneRenderSettings();
        for (uint64_t i = 0; i < settings.GetCameraCount(); ++i)
            if (settings.GetCamera(i)->GetOwner()->GetName() == name)
                return i;
        return std::nullopt;
    }

    std::shared_ptr<Engine::Core::Context> context_ = std::make_shared<Engine::Core::Context>();
    HalvoViewer::Viewer::Viewer viewer_{context_};
    TempFolder folder_;
};

TEST_F(ViewerTest, ConstructionBuildsTheAimSceneAndTheInitialState)
{
    HalvoViewer::Viewer::Viewer viewer(context_);
    Engine::Scene::Scene* aim = viewer.GetAimScene();
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->GetName(), "");
    ASSERT_NE(viewer.GetAimPlane(), nullptr);
    EXPECT_EQ(viewer.GetAimPlane()->GetName(), "camera_aim_plane");
    EXPECT_EQ(aim->FindObject("camera_aim_plane"), viewer.GetAimPlane());
    ASSERT_EQ(aim->GetMaterialCount(), 1u);
    auto* material = Engine::Core::Cast<Engine::Scene::SimpleMaterial>(aim->GetMaterial(0).get());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetColor(), glm::vec4(0.2f, 0.2f, 0.8f, 0.5f));
    viewer.GetAimRenderSettings().AddRenderCameraSettings();
    ASSERT_EQ(viewer.GetAimRenderSettings().GetMeshComponentCount(), 1u);
    EXPECT_EQ(viewer.GetAimRenderSettings().GetMeshComponent(0)->GetOwner(), viewer.GetAimPlane());

    EXPECT_EQ(viewer.GetScene(), nullptr);
    EXPECT_EQ(viewer.GetImporter(), nullptr);
    EXPECT_EQ(viewer.GetRenderer(), nullptr);
    EXPECT_EQ(viewer.GetLoadingState(), 0);
    EXPECT_EQ(viewer.GetPhase(), 0);
    EXPECT_EQ(viewer.GetCameraAimLength(), 100.0f);
    EXPECT_EQ(viewer.GetClearColor(), glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(viewer.GetViewportWidth(), 0u);
    EXPECT_EQ(viewer.GetViewportHeight(), 0u);
    EXPECT_EQ(viewer.GetBounds().min, glm::vec3(0.0f));
    EXPECT_EQ(viewer.GetBounds().max, glm::vec3(0.0f));
    EXPECT_FALSE(viewer.IsCameraAimEditing() || viewer.IsRealScaleEnabled() || viewer.IsRealScale() ||
                 viewer.IsStopRequested());
    EXPECT_TRUE(viewer.WaitForLoad(0));
}

// Each file goes through its importer on its own thread; once a frame sees the import ended, the
// scene is installed and the camera framed on its bounds, three radii in front of the centre.
TEST_F(ViewerTest, OpensSceneFilesAndFitsTheCameraToThem)
{
    struct Case
    {
        const char* name;
        fs::path path;
    };
    const std::vector<Case> cases = {
        {"OBJ box", folder_.Write("box.obj", Testing::BoxObj(-1, 0, 2, 3, 2, 6))},
        {"FBX with skin and blend shape", Testing::ViewerDataDir() / "importer" / "skin_blend_shape.fbx"},
        {"sample FBX box", Testing::kSampleModels / "FBX" / "box.fbx"},
        {"sample FBX spider", Testing::kSampleModels / "FBX" / "spider.fbx"},
        {"sample OBJ spider", Testing::kSampleModels / "OBJ" / "spider.obj"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!fs::exists(c.path))
        {
            std::cout << "skipping " << c.path << ": assimp-testmodels is not installed\n";
            continue;
        }
        viewer_.OpenScene(Testing::StartImport(c.path), {});
        EXPECT_EQ(viewer_.GetLoadingState(), 1);
        EXPECT_EQ(viewer_.GetPhase(), 1);
        EXPECT_NE(viewer_.GetImporter(), nullptr);
        EXPECT_EQ(viewer_.GetScene(), nullptr);
        ASSERT_TRUE(viewer_.WaitForLoad(-1));
        viewer_.Update();

        EXPECT_EQ(viewer_.GetLoadingState(), 0);
        EXPECT_EQ(viewer_.GetPhase(), 2);
        EXPECT_EQ(viewer_.GetImporter(), nullptr);
        ASSERT_NE(viewer_.GetScene(), nullptr);
        EXPECT_GT(viewer_.GetSceneRenderSettings().GetMeshComponentCount(), 0u);

        const BoundingBox bounds = viewer_.GetBounds();
        ASSERT_FALSE(bounds.IsEmpty());
        const glm::vec3 centre = (bounds.min + bounds.max) * 0.5f;
        const float radius = glm::length(bounds.max - centre);
        const auto& camera = viewer_.GetCamera();
        EXPECT_TRUE(VecNear(camera.GetTarget(), centre));
        EXPECT_TRUE(VecNear(camera.GetEye(), centre + glm::vec3(0.0f, 0.0f, 3.0f * radius)));
        EXPECT_FLOAT_EQ(viewer_.GetCameraAimLength(), camera.GetDistance());
        EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
        viewer_.GetSceneRenderSettings().SetFreeCamera(true); // the spider brings a camera of its own
        const auto* record = viewer_.GetSceneRenderSettings().GetCameraSettings();
        EXPECT_EQ(record->camera, nullptr);
        EXPECT_EQ(record->view, camera.GetViewMatrix());
        EXPECT_EQ(record->projection, camera.GetProjectionMatrix());
        EXPECT_TRUE(Finite(record->view));
        if (c.name == cases[0].name)
        {
            EXPECT_TRUE(VecNear(bounds.min, {-1, 0, 2}));
            EXPECT_TRUE(VecNear(bounds.max, {3, 2, 6}));
            EXPECT_FLOAT_EQ(viewer_.GetCameraAimLength(), 9.0f); // radius √(4+1+4) = 3
        }
    }
}

TEST_F(ViewerTest, OpenSceneWithoutAnImporterChangesNothing)
{
    Testing::Load(viewer_, folder_.Write("box.obj", Testing::BoxObj(0, 0, 0, 1, 1, 1)));
    LogCapture log;
    viewer_.OpenScene(nullptr, {});
    EXPECT_EQ(log.Texts(kWarning), std::vector<std::string>{"Viewer::OpenScene(): importer is nullptr."});
    EXPECT_EQ(viewer_.GetLoadingState(), 0);
    EXPECT_EQ(viewer_.GetPhase(), 2);
    EXPECT_NE(viewer_.GetScene(), nullptr);
}

TEST_F(ViewerTest, FailedLoadEndsIdleWithoutAScene)
{
    Testing::Load(viewer_, folder_.Write("box.obj", Testing::BoxObj(0, 0, 0, 1, 1, 1)));
    ASSERT_EQ(viewer_.GetPhase(), 2);
    for (const fs::path& path :
         {folder_.Path() / "missing.obj", folder_.Write("broken.fbx", "not an FBX file")})
    {
        SCOPED_TRACE(path.string());
        Testing::Load(viewer_, path);
        EXPECT_EQ(viewer_.GetScene(), nullptr);
        EXPECT_EQ(viewer_.GetPhase(), 0);
        EXPECT_EQ(viewer_.GetImporter(), nullptr);
        EXPECT_EQ(viewer_.GetBounds().min, glm::vec3(0.0f));
        EXPECT_EQ(viewer_.GetBounds().max, glm::vec3(0.0f));
        EXPECT_EQ(viewer_.GetSceneRenderSettings().GetMeshComponentCount(), 0u);
    }
}

// A failed load after a scene whose camera was in use: the old scene is released with the render
// settings' scene list, and nothing collected from it may stay behind for the next camera step (a
// freed component; the sanitizer lane reports the read).
TEST_F(ViewerTest, FailedLoadAfterASceneWithCamerasKeepsNoComponentOfIt)
{
    Testing::Load(viewer_, CamerasWithoutMeshes(), {.camera = "AimedCamera", .aimLength = std::nullopt});
    auto& settings = viewer_.GetSceneRenderSettings();
    const std::optional<uint64_t> aimed = CameraIndex("AimedCamera");
    ASSERT_TRUE(aimed.has_value());
    ASSERT_GT(*aimed, 0u);
    ASSERT_EQ(settings.GetCameraSettings()->camera, settings.GetCamera(*aimed));

    Testing::Load(viewer_, folder_.Path() / "missing.fbx");
    ASSERT_EQ(viewer_.GetScene(), nullptr);
    EXPECT_EQ(settings.GetCameraCount(), 0u);
    EXPECT_EQ(settings.GetLightCount(), 1u); // the default light only
    EXPECT_EQ(settings.GetLightSettings(0)->light, nullptr);

    // What taking over the scene camera reads: the record in use and its component.
    for (int frame = 0; frame < 2; ++frame)
    {
        const Engine::Render::RenderCameraSettings* record = settings.GetCameraSettings();
        EXPECT_EQ(record->camera, nullptr);
        EXPECT_EQ(settings.GetCamera(settings.GetCameraIndex()), nullptr);
        if (record->camera != nullptr)
        {
            EXPECT_GT(record->camera->GetFov(), 0.0f);
        }
        viewer_.Update();
    }
}

// A scene without meshes has an empty box: the camera and the aim plane are placed with the default
// radius around the origin instead of at infinity.
TEST_F(ViewerTest, SceneWithoutMeshesIsFramedWithTheDefaultRadius)
{
    Testing::Load(viewer_, CamerasWithoutMeshes(), {});
    ASSERT_NE(viewer_.GetScene(), nullptr);
    EXPECT_EQ(viewer_.GetPhase(), 2);
    EXPECT_EQ(viewer_.GetSceneRenderSettings().GetMeshComponentCount(), 0u);
    const auto& camera = viewer_.GetCamera();
    const float distance = 3.0f * HalvoViewer::Viewer::ViewerCamera::kDefaultRadius;
    EXPECT_TRUE(VecNear(camera.GetTarget(), glm::vec3(0.0f)));
    EXPECT_TRUE(VecNear(camera.GetEye(), glm::vec3(0.0f, 0.0f, distance)));
    EXPECT_FLOAT_EQ(viewer_.GetCameraAimLength(), distance);

    viewer_.GetSceneRenderSettings().SetFreeCamera(true);
    viewer_.Update();
    EXPECT_TRUE(Finite(viewer_.GetSceneRenderSettings().GetCameraSettings()->view));
    EXPECT_TRUE(Finite(viewer_.GetAimPlane()->GetTranslation()));
    EXPECT_TRUE(Finite(viewer_.GetAimPlane()->GetScale()));
    viewer_.ResetFreeCamera();
    EXPECT_TRUE(Finite(viewer_.GetSceneRenderSettings().GetCameraSettings()->view));
}

TEST_F(ViewerTest, CameraOptionSelectsTheSceneCameraByObjectName)
{
    struct Case
    {
        const char* camera;
        bool found;
    };
    for (const Case& c : {Case{"Camera", true}, Case{"PinholeCamera", true}, Case{"FilmlessCamera", true},
                          Case{"Spot", false}, Case{"camera", false}})
    {
        SCOPED_TRACE(c.camera);
        viewer_.GetSceneRenderSettings().SetFreeCamera(true);
        Testing::Load(viewer_, CamerasWithoutMeshes(), {.camera = c.camera, .aimLength = std::nullopt});
        auto& settings = viewer_.GetSceneRenderSettings();
        ASSERT_GE(settings.GetCameraCount(), 4u);
        EXPECT_FALSE(settings.IsFreeCamera());
        if (c.found)
        {
            EXPECT_EQ(settings.GetCameraIndex(), CameraIndex(c.camera));
            EXPECT_EQ(settings.GetCameraSettings()->camera->GetOwner()->GetName(), c.camera);
        }
        else
        {
            // Nothing selected: the index and flag stay as installing the scene left them.
            EXPECT_EQ(settings.GetCameraIndex(), 0u);
        }
    }
}

TEST_F(ViewerTest, CameraOptionNamingTwoObjectsSelectsTheLaterOne)
{
    auto scene = std::make_shared<Engine::Scene::Scene>("twins");
    for (const char* name : {"Front", "Twin", "Side", "Twin", "Back"})
        scene->GetRoot()->AddChild(name)->CreateComponent<Engine::Scene::CameraComponent>();
    viewer_.SetScene(scene, {.camera = "Twin", .aimLength = std::nullopt});
    EXPECT_EQ(viewer_.GetSceneRenderSettings().GetCameraIndex(), 3u);
    EXPECT_FALSE(viewer_.GetSceneRenderSettings().IsFreeCamera());
}

// Only finite aim lengths above zero are taken; the rest would turn every eye matrix into NaN and
// are refused with a warning, leaving the fitted distance.
TEST_F(ViewerTest, AimLengthOptionTakesOnlyFiniteValuesAboveZero)
{
    const fs::path box = folder_.Write("box.obj", Testing::BoxObj(-1, -1, -1, 1, 1, 1));
    const float fitted = 3.0f * std::sqrt(3.0f);
    struct Case
    {
        const char* name;
        std::optional<float> option;
        float expected;
        const char* warning;
    };
    const Case cases[] = {
        {"absent", std::nullopt, fitted, nullptr},
        {"12.5", 12.5f, 12.5f, nullptr},
        {"tiny", 1e-30f, 1e-30f, nullptr},
        {"zero", 0.0f, fitted,
         "Viewer::SetScene(): aim_length 0 is refused: it must be a finite number above 0"},
        {"negative", -2.0f, fitted,
         "Viewer::SetScene(): aim_length -2 is refused: it must be a finite number above 0"},
        {"infinity", kInf, fitted,
         "Viewer::SetScene(): aim_length inf is refused: it must be a finite number above 0"},
        {"-infinity", -kInf, fitted,
         "Viewer::SetScene(): aim_length -inf is refused: it must be a finite number above 0"},
        {"NaN", kNaN, fitted,
         "Viewer::SetScene(): aim_length nan is refused: it must be a finite number above 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Testing::Load(viewer_, box, {.camera = std::nullopt, .aimLength = c.option});
        EXPECT_FLOAT_EQ(viewer_.GetCameraAimLength(), c.expected);
        EXPECT_EQ(log.Texts(kWarning),
                  c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
        viewer_.Update();
        EXPECT_TRUE(Finite(viewer_.GetAimPlane()->GetTranslation()));
        EXPECT_TRUE(Finite(viewer_.GetAimPlane()->GetScale()));
    }
}

TEST_F(ViewerTest, AimLengthSetterRefusesWhatTheSharedCheckRejects)
{
    struct Case
    {
        float length;
        bool valid;
    };
    for (const Case& c :
         {Case{12.5f, true}, Case{1e-30f, true}, Case{3e38f, true}, Case{0.0f, false}, Case{-0.0f, false},
          Case{-1.0f, false}, Case{kInf, false}, Case{-kInf, false}, Case{kNaN, false}})
    {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(HalvoViewer::Viewer::IsValidAimLength(c.length), c.valid);
        viewer_.SetCameraAimLength(50.0f);
        LogCapture log;
        viewer_.SetCameraAimLength(c.length);
        EXPECT_EQ(viewer_.GetCameraAimLength(), c.valid ? c.length : 50.0f);
        EXPECT_EQ(log.Texts(kWarning).size(), c.valid ? 0u : 1u);
    }
    LogCapture log;
    viewer_.SetCameraAimLength(kNaN);
    EXPECT_EQ(
        log.Texts(kWarning),
        std::vector<std::string>{
            "Viewer::SetCameraAimLength(): aim length nan is refused: it must be a finite number above 0"});
}

// The plane lies at the aim length in front of the camera and covers 90 % of the view there.
TEST_F(ViewerTest, UpdatePlacesTheAimPlaneAtTheAimLength)
{
    Testing::Load(viewer_, folder_.Write("box.obj", Testing::BoxObj(-1, -1, -1, 1, 1, 1)));
    viewer_.GetSceneRenderSettings().SetFreeCamera(true);
    viewer_.SetCameraAimLength(40.0f);
    viewer_.Update();
    const float p = 1.0f / std::tan(glm::radians(20.0f));
    EXPECT_TRUE(VecNear(viewer_.GetAimPlane()->GetTranslation(), {0.0f, 0.0f, -40.0f}));
    EXPECT_TRUE(VecNear(viewer_.GetAimPlane()->GetScale(),
                        {2.0f * 40.0f / p * 2.0f * 0.9f, 2.0f * 40.0f / p * 0.9f, 1.0f}));
    EXPECT_TRUE(VecNear(viewer_.GetAimPlane()->GetWorldMatrix()[3], {0.0f, 0.0f, -40.0f}));
}

TEST_F(ViewerTest, ResetFreeCameraReturnsToTheFittedPose)
{
    Testing::Load(viewer_, folder_.Write("box.obj", Testing::BoxObj(0, 0, 0, 2, 2, 2)));
    const glm::vec3 eye = viewer_.GetCamera().GetEye();
    const glm::mat4 view = viewer_.GetCamera().GetViewMatrix();
    viewer_.GetCamera().Dolly(1.0f);
    viewer_.GetCamera().Pan(0.3f, 0.1f);
    viewer_.UpdateFreeCamera();
    auto& settings = viewer_.GetSceneRenderSettings();
    settings.SetFreeCamera(true);
    EXPECT_NE(settings.GetCameraSettings()->view, view);
    viewer_.ResetFreeCamera();
    EXPECT_TRUE(VecNear(viewer_.GetCamera().GetEye(), eye));
    EXPECT_EQ(settings.GetCameraSettings()->view, viewer_.GetCamera().GetViewMatrix());
    EXPECT_EQ(settings.GetCameraSettings()->projection, viewer_.GetCamera().GetProjectionMatrix());
}

// A load whose end the test decides, and which reports when its importer is destroyed.
struct GateState
{
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> finished{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> finishedBeforeDestroyed{false};
};

class GatedImporter : public Importer::Importer
{
public:
    GatedImporter(std::shared_ptr<GateState> gate, fs::path scenePath)
        : gate_(std::move(gate)), scenePath_(std::move(scenePath))
    {
    }
    ~GatedImporter() override
    {
        gate_->finishedBeforeDestroyed = gate_->finished.load();
        gate_->destroyed = true;
    }

protected:
    SceneLoad CreateSceneLoad() override
    {
        return [gate = gate_, path = scenePath_](Importer&)
        {
            gate->opened.wait();
            auto scene = std::make_shared<Engine::Scene::Scene>(path.stem().string());
            gate->finished = true;
            return scene;
        };
    }

private:
    std::shared_ptr<GateState> gate_;
    fs::path scenePath_;
};

std::unique_ptr<Importer::Importer> Gated(std::shared_ptr<GateState> gate, const std::string& name)
{
    auto importer = std::make_unique<GatedImporter>(std::move(gate), name);
    importer->LoadAsync();
    return importer;
}

TEST_F(ViewerTest, SecondOpenSceneWaitsForTheFirstImportAndInstallsOnlyTheSecond)
{
    auto first = std::make_shared<GateState>();
    auto second = std::make_shared<GateState>();
    viewer_.OpenScene(Gated(first, "first"), {});
    EXPECT_FALSE(viewer_.WaitForLoad(0));
    std::thread opener(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            first->open.set_value();
        });
    viewer_.OpenScene(Gated(second, "second"), {.camera = std::nullopt, .aimLength = 7.0f});
    opener.join();
    EXPECT_TRUE(first->destroyed);
    EXPECT_TRUE(first->finishedBeforeDestroyed);
    EXPECT_EQ(viewer_.GetLoadingState(), 1);
    EXPECT_EQ(viewer_.GetPhase(), 1);

    viewer_.Update(); // still running: nothing installed
    EXPECT_EQ(viewer_.GetScene(), nullptr);
    EXPECT_EQ(viewer_.GetLoadingState(), 1);

    second->open.set_value();
    ASSERT_TRUE(viewer_.WaitForLoad(-1));
    viewer_.Update();
    ASSERT_NE(viewer_.GetScene(), nullptr);
    EXPECT_EQ(viewer_.GetScene()->GetName(), "second");
    EXPECT_EQ(viewer_.GetCameraAimLength(), 7.0f);
    EXPECT_TRUE(second->destroyed);
    EXPECT_EQ(viewer_.GetLoadingState(), 0);
    EXPECT_EQ(viewer_.GetPhase(), 2);
}

TEST_F(ViewerTest, DestructorWaitsForTheRunningImport)
{
    auto gate = std::make_shared<GateState>();
    auto viewer = std::make_unique<HalvoViewer::Viewer::Viewer>(context_);
    viewer->OpenScene(Gated(gate, "late"), {});
    std::thread opener(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate->open.set_value();
        });
    viewer.reset();
    EXPECT_TRUE(gate->destroyed);
    EXPECT_TRUE(gate->finishedBeforeDestroyed);
    opener.join();
}

TEST_F(ViewerTest, ExportPhaseAndStateFlags)
{
    Testing::Load(viewer_, folder_.Write("box.obj", Testing::BoxObj(0, 0, 0, 1, 1, 1)));
    viewer_.StartExporting();
    EXPECT_EQ(viewer_.GetPhase(), 3);
    EXPECT_EQ(viewer_.GetScene(), nullptr);
    EXPECT_EQ(viewer_.GetBounds().max, glm::vec3(0.0f));
    EXPECT_EQ(viewer_.GetLoadingState(), 0);
    viewer_.SetPhase(0);
    EXPECT_EQ(viewer_.GetPhase(), 0);

    viewer_.SetRealScaleEnabled(true);
    viewer_.SetRealScale(true);
    viewer_.SetCameraAimEditing(true);
    viewer_.RequestStop();
    EXPECT_TRUE(viewer_.IsRealScaleEnabled() && viewer_.IsRealScale() && viewer_.IsCameraAimEditing() &&
                viewer_.IsStopRequested());
    viewer_.SetRealScaleEnabled(false);
    EXPECT_FALSE(viewer_.IsRealScaleEnabled());
    EXPECT_TRUE(viewer_.IsRealScale());
}

// Without a render subsystem Render does nothing at all, whatever the state.
TEST_F(ViewerTest, RenderWithoutARenderSubsystemDoesNothing)
{
    Testing::Load(viewer_, folder_.Write("box.obj", Testing::BoxObj(0, 0, 0, 1, 1, 1)));
    viewer_.SetCameraAimEditing(true);
    LogCapture log;
    viewer_.UpdateAndRender();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(viewer_.GetPhase(), 2);
}

} // namespace
