#include "viewer/ViewerCommands.h"

#include "engine/core/Context.h"
#include "engine/render/Renderer.h"
#include "engine/scene/AnimationComponent.h"
#include "engine/scene/CameraComponent.h"
#include "engine/scene/Scene.h"
#include "importer/FBXImporter.h"
#include "importer/OBJImporter.h"
#include "platform/Platform.h"
#include "tests/importer/FbxTestSupport.h" // TempFolder
#include "tests/support/LogCapture.h"
#include "tests/support/UnusualFiles.h"
#include "viewer/CommandMessages.h"
#include "viewer/Viewer.h"

#include <filesystem>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <limits>

using namespace HalvoViewer::Viewer;
using HalvoViewer::Engine::Core::Context;
using HalvoViewer::Engine::Scene::AnimationComponent;
using HalvoViewer::Engine::Scene::CameraComponent;
using HalvoViewer::Engine::Scene::Scene;
using HalvoViewer::Engine::Scene::SceneObject;
using HalvoViewer::Testing::LogCapture;
using HalvoViewer::Testing::TempFolder;
namespace fs = std::filesystem;

namespace
{

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;

// A Viewer showing a small scene: root -> Rig -> Cam (a camera), root -> Box, root -> Lens (a
// second camera), and optionally an animation component on the root (as every FBX scene has).
class CommandsFixture : public testing::Test
{
protected:
    void Install(bool animated)
    {
        auto scene = std::make_shared<Scene>("small");
        SceneObject* root = scene->GetRoot();
        rig_ = root->AddChild("Rig");
        cam_ = rig_->AddChild("Cam");
        cam_->CreateComponent<CameraComponent>();
        box_ = root->AddChild("Box");
        lens_ = root->AddChild("Lens");
        lens_->CreateComponent<CameraComponent>();
        if (animated)
            animation_ = root->CreateComponent<AnimationComponent>();
        viewer_.Resize(640, 480);
        viewer_.SetScene(scene, {});
        log_.Clear(); // what the installation says is not the commands' business
        ASSERT_EQ(viewer_.GetSceneRenderSettings().GetCameraCount(), 2u);
    }

    // A command read from the payload that `source` writes, as the receiver makes it.
    std::unique_ptr<ViewerCommand> ReadBack(const ViewerCommand& source)
    {
        flatbuffers::FlatBufferBuilder builder;
        source.Serialize(builder);
        auto command = CreateViewerCommand(source.GetCommandType(), &viewer_);
        EXPECT_TRUE(command->Deserialize(builder.GetBufferPointer(), builder.GetSize()));
        return command;
    }

    SceneObject* Root() const { return viewer_.GetScene()->GetRoot(); }

    Viewer viewer_{std::make_shared<Context>()};
    SceneObject* rig_ = nullptr;
    SceneObject* cam_ = nullptr;
    SceneObject* box_ = nullptr;
    SceneObject* lens_ = nullptr;
    AnimationComponent* animation_ = nullptr;
    LogCapture log_;
};

const std::string kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

} // namespace

TEST_F(CommandsFixture, TransformOfTheSelectedCameraOrItsAncestorsLooksThroughItFromAnUnmovedRoot)
{
    struct Case
    {
        const char* name;
        std::function<SceneObject*()> target;
        bool freeCameraAfter;
        bool rootReset;
    };
    const std::vector<Case> cases = {
        {"other object", [&] { return box_; }, true, false},
        {"camera object", [&] { return cam_; }, false, true},
        {"ancestor of the camera", [&] { return rig_; }, false, true},
        {"the root", [&] { return Root(); }, true, false},
        {"unselected camera", [&] { return lens_; }, true, false},
    };
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::mat4 rootMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(-5.0f, 0.0f, 0.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Install(false);
        auto& settings = viewer_.GetSceneRenderSettings();
        settings.SetCameraIndex(0); // Cam
        settings.SetFreeCamera(true);
        SceneObject* target = c.target();
        if (target != Root())
            Root()->SetLocalMatrix(rootMatrix);

        SetObjectTransformCommand source(&viewer_);
        source.SetObject(target);
        source.SetMatrix(moved);
        auto command = ReadBack(source);
        ASSERT_EQ(static_cast<SetObjectTransformCommand&>(*command).GetObject(), target);
        EXPECT_TRUE(command->Exec());
        EXPECT_EQ(target->GetLocalMatrix(), moved);
        EXPECT_EQ(settings.IsFreeCamera(), c.freeCameraAfter);
        if (target != Root())
        {
            EXPECT_EQ(Root()->GetLocalMatrix(), c.rootReset ? glm::mat4(1.0f) : rootMatrix);
        }
    }
}

TEST_F(CommandsFixture, TransformOfAMissingObjectOrWithoutSceneFails)
{
    SetObjectTransformCommand unloaded(&viewer_);
    EXPECT_FALSE(unloaded.Exec());
    EXPECT_EQ(log_.Texts(kError),
              std::vector<std::string>{"SetObjectTransformCommand::Exec(): object == nullptr"});
    Install(false);
    flatbuffers::FlatBufferBuilder builder;
    const HalvoViewer::Messages::Matrix4x4 matrix;
    builder.Finish(HalvoViewer::Messages::CreateSetObjectTransformPayloadDirect(builder, "Nowhere", &matrix));
    SetObjectTransformCommand missing(&viewer_);
    ASSERT_TRUE(missing.Deserialize(builder.GetBufferPointer(), builder.GetSize()));
    EXPECT_FALSE(missing.Exec());
    EXPECT_EQ(log_.Texts(kError),
              std::vector<std::string>{"SetObjectTransformCommand::Exec(): object == nullptr"});
}

TEST_F(CommandsFixture, SelectCameraChoosesASceneCameraByItsObjectOrTheFreeCamera)
{
    Install(false);
    auto& settings = viewer_.GetSceneRenderSettings();
    settings.SetFreeCamera(true);

    SelectCamera lens(&viewer_);
    lens.SetCameraObject(lens_);
    EXPECT_TRUE(ReadBack(lens)->Exec());
    EXPECT_FALSE(settings.IsFreeCamera());
    EXPECT_EQ(settings.GetCamera(settings.GetCameraIndex())->GetOwner(), lens_);

    // An object without a camera: a warning with its name, nothing changes.
    SelectCamera box(&viewer_);
    box.SetCameraObject(box_);
    EXPECT_FALSE(ReadBack(box)->Exec());
    EXPECT_EQ(log_.Texts(kWarning),
              std::vector<std::string>{"SelectCamera::Exec(): [Box] doesn't have camera."});
    EXPECT_FALSE(settings.IsFreeCamera());
    EXPECT_EQ(settings.GetCamera(settings.GetCameraIndex())->GetOwner(), lens_);

    // No object (the client's empty name): back to the free camera.
    SelectCamera none(&viewer_);
    EXPECT_TRUE(ReadBack(none)->Exec());
    EXPECT_TRUE(settings.IsFreeCamera());
}

TEST_F(CommandsFixture, AnimationCommandsDriveTheRootAnimation)
{
    Install(true);
    StartAnimationCommand start(&viewer_);
    EXPECT_TRUE(start.Exec());
    EXPECT_EQ(animation_->GetState(), AnimationComponent::kPlaying);
    StopAnimationCommand stop(&viewer_);
    EXPECT_TRUE(stop.Exec());
    EXPECT_EQ(animation_->GetState(), AnimationComponent::kStopped);

    SetAnimationFrameCommand frame(&viewer_);
    frame.SetFrame(30);
    frame.SetFps(60.0f);
    EXPECT_TRUE(ReadBack(frame)->Exec());
    EXPECT_EQ(animation_->GetTime(), 6000);
    EXPECT_EQ(animation_->GetState(), AnimationComponent::kShowFrame);
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(CommandsFixture, FrameOutsideTheTickRangeChangesNothing)
{
    Install(true);
    animation_->SetTime(400);
    animation_->Play();
    for (float fps : {0.0f, 1e-15f, -1e-15f})
    {
        SCOPED_TRACE(fps);
        SetAnimationFrameCommand frame(&viewer_);
        frame.SetFrame(1);
        frame.SetFps(fps);
        EXPECT_FALSE(frame.Exec());
        EXPECT_EQ(animation_->GetTime(), 400);
        EXPECT_EQ(animation_->GetState(), AnimationComponent::kPlaying);
    }
    EXPECT_EQ(log_.Texts(kError),
              (std::vector<std::string>{
                  "SetAnimationFrameCommand::Exec(): Frame [1] at [0] fps is no animation time.",
                  "SetAnimationFrameCommand::Exec(): Frame [1] at [1e-15] fps is no animation time.",
                  "SetAnimationFrameCommand::Exec(): Frame [1] at [-1e-15] fps is no animation time.",
              }));
}

TEST_F(CommandsFixture, AnimationCommandsWithoutSceneOrAnimationComponentSayWhich)
{
    const std::vector<std::function<std::unique_ptr<ViewerCommand>()>> commands = {
        [&] { return std::make_unique<StartAnimationCommand>(&viewer_); },
        [&] { return std::make_unique<StopAnimationCommand>(&viewer_); },
        [&] { return std::make_unique<SetAnimationFrameCommand>(&viewer_); },
    };
    for (const auto& make : commands)
        EXPECT_FALSE(make()->Exec());
    EXPECT_EQ(log_.Texts(kError), (std::vector<std::string>{
                                      "StartAnimationCommand::Exec(): Scene is nullptr.",
                                      "StopAnimationCommand::Exec(): Scene is nullptr.",
                                      "SetAnimationFrameCommand::Exec(): Scene is nullptr.",
                                  }));
    Install(false); // like an OBJ scene: no animation component
    for (const auto& make : commands)
        EXPECT_FALSE(make()->Exec());
    EXPECT_EQ(log_.Texts(kError), (std::vector<std::string>{
                                      "StartAnimationCommand::Exec(): Failed to found AnimationComponent.",
                                      "StopAnimationCommand::Exec(): Failed to found AnimationComponent.",
                                      "SetAnimationFrameCommand::Exec(): Failed to found AnimationComponent.",
                                  }));
}

TEST_F(CommandsFixture, StateCommandsSetTheViewerState)
{
    Install(false);
    EditCameraAimCommand edit(&viewer_);
    edit.SetEnable(true);
    EXPECT_TRUE(ReadBack(edit)->Exec());
    EXPECT_TRUE(viewer_.IsCameraAimEditing());

    SetRealScaleCommand realScale(&viewer_);
    realScale.SetRealScaleEnabled(true);
    realScale.SetRealScale(true);
    EXPECT_TRUE(ReadBack(realScale)->Exec());
    EXPECT_TRUE(viewer_.IsRealScaleEnabled());
    EXPECT_TRUE(viewer_.IsRealScale());
    EXPECT_TRUE(ReadBack(SetRealScaleCommand(&viewer_))->Exec()); // both false travel as an empty table
    EXPECT_FALSE(viewer_.IsRealScaleEnabled());
    EXPECT_FALSE(viewer_.IsRealScale());

    SetCameraAimLengthCommand aim(&viewer_);
    aim.SetLength(25.0f);
    EXPECT_TRUE(ReadBack(aim)->Exec());
    EXPECT_EQ(viewer_.GetCameraAimLength(), 25.0f);

    EXPECT_EQ(viewer_.GetPhase(), ViewerPhaseSceneReady);
    EXPECT_TRUE(StartExportingCommand(&viewer_).Exec());
    EXPECT_EQ(viewer_.GetPhase(), ViewerPhaseExporting);
    EXPECT_EQ(viewer_.GetScene(), nullptr);
    GetViewerStateCommand state(&viewer_);
    EXPECT_TRUE(state.Exec());
    EXPECT_EQ(state.GetResult(), 0);
    EXPECT_TRUE(EndExportingCommand(&viewer_).Exec());
    EXPECT_EQ(viewer_.GetPhase(), ViewerPhaseIdle);
    viewer_.SetPhase(ViewerPhaseSceneReady);
    EXPECT_TRUE(EndExportingCommand(&viewer_).Exec());
    EXPECT_EQ(viewer_.GetPhase(), ViewerPhaseIdle);

    EXPECT_FALSE(viewer_.IsStopRequested());
    EXPECT_TRUE(StopViewerCommand(&viewer_).Exec());
    EXPECT_TRUE(viewer_.IsStopRequested());
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(CommandsFixture, AimLengthCommandKeepsOnlyFiniteLengthsAboveZero)
{
    viewer_.SetCameraAimLength(40.0f);
    for (float length : {0.0f, -3.0f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(length);
        log_.Clear();
        SetCameraAimLengthCommand aim(&viewer_);
        aim.SetLength(length);
        EXPECT_FALSE(ReadBack(aim)->Exec());
        EXPECT_EQ(viewer_.GetCameraAimLength(), 40.0f);
        ASSERT_EQ(log_.Texts(kWarning).size(), 1u);
        EXPECT_EQ(log_.Texts(kWarning)[0].rfind("SetCameraAimLengthCommand::Exec(): Invalid aim length [", 0),
                  0u);
    }
}

TEST_F(CommandsFixture, ClippingGoesToTheRendererFlagFirstAndNeedsOne)
{
    SetClippingCommand clipping(&viewer_);
    clipping.SetClipMode(3);
    clipping.SetClipFlag(1);
    EXPECT_FALSE(ReadBack(clipping)->Exec());
    EXPECT_EQ(log_.Texts(kError),
              std::vector<std::string>{"SetClippingCommand::Exec(): Renderer is nullptr."});

    auto renderer = std::make_shared<HalvoViewer::Engine::Render::Renderer>();
    viewer_.SetRenderer(renderer);
    EXPECT_TRUE(ReadBack(clipping)->Exec());
    EXPECT_EQ(renderer->GetClipFlag(), 1);
    EXPECT_EQ(renderer->GetClipModeValue(), 2.0f); // mode 3
}

TEST(ViewerCommandsTest, CommandsWithoutAViewerFailWithTheirLine)
{
    LogCapture log;
    EXPECT_FALSE(StopViewerCommand(nullptr).Exec());
    EXPECT_FALSE(StartExportingCommand(nullptr).Exec());
    EXPECT_FALSE(EndExportingCommand(nullptr).Exec());
    EXPECT_FALSE(SetClippingCommand(nullptr).Exec());
    EXPECT_FALSE(SetRealScaleCommand(nullptr).Exec());
    EXPECT_EQ(log.Texts(kError), (std::vector<std::string>{
                                     "StopViewerCommand::Exec(): Viewer is nullptr.",
                                     "StartExportingCommand::Exec(): Viewer is nullptr.",
                                     "EndExportCommand::Exec(): Viewer is nullptr.",
                                     "SetClippingCommand::Exec(): Viewer is nullptr.",
                                     "SetRealScaleCommand::Exec(): Viewer is nullptr.",
                                 }));
}

TEST(ViewerCommandsTest, ImporterIsChosenByTheFileExtension)
{
    struct Case
    {
        const char* name;
        int kind; // 0 none, 1 FBX, 2 OBJ
    };
    const std::vector<Case> cases = {
        {"Model.FBX", 1}, {"model.fbx", 1},     {"dir.obj/model.Obj", 2},
        {"model.obj", 2}, {"model.fbx.bak", 0}, {"model", 0},
        {".fbx", 0},      {"model.", 0},        {"model.fbxx", 0},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto importer = CreateImporter(folder.Path() / c.name);
        EXPECT_EQ(dynamic_cast<HalvoViewer::Importer::FBXImporter*>(importer.get()) != nullptr, c.kind == 1);
        EXPECT_EQ(dynamic_cast<HalvoViewer::Importer::OBJImporter*>(importer.get()) != nullptr, c.kind == 2);
        if (c.kind == 0)
        {
            EXPECT_EQ(log.Texts(kError),
                      std::vector<std::string>{"OpenSceneCommand::Exec(): Unknown 3D file type."});
        }
        if (importer != nullptr)
        {
            EXPECT_TRUE(importer->Wait(-1)); // the load started (and fails: no such file)
        }
    }
}

TEST(ViewerCommandsTest, LoadOptionsTakeACameraNameAndAFiniteAimLengthAboveZero)
{
    struct Case
    {
        OpenSceneCommand::OptionMap options;
        std::optional<std::string> camera;
        std::optional<float> aimLength;
        bool warning;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, false},
        {{{"camera", ""}}, std::nullopt, std::nullopt, false},
        {{{"camera", "Cam"}}, "Cam", std::nullopt, false},
        {{{"aim_length", "12.5cm"}}, std::nullopt, 12.5f, false},
        {{{"aim_length", "1e3"}}, std::nullopt, 1000.0f, false},
        {{{"aim_length", "+5"}}, std::nullopt, std::nullopt, false},
        {{{"aim_length", " 5"}}, std::nullopt, std::nullopt, false},
        {{{"aim_length", "abc"}}, std::nullopt, std::nullopt, false},
        {{{"aim_length", "1e50"}}, std::nullopt, std::nullopt, false},
        {{{"aim_length", "inf"}}, std::nullopt, std::nullopt, true},
        {{{"aim_length", "NaN"}}, std::nullopt, std::nullopt, true},
        {{{"aim_length", "0"}}, std::nullopt, std::nullopt, true},
        {{{"aim_length", "-3"}}, std::nullopt, std::nullopt, true},
        {{{"other", "1"}, {"more", "2"}}, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.options));
        LogCapture log;
        OpenSceneCommand command(nullptr);
        for (const auto& [key, value] : c.options)
            command.SetOption(key, value);
        const SceneLoadOptions options = command.GetLoadOptions();
        EXPECT_EQ(options.camera, c.camera);
        EXPECT_EQ(options.aimLength, c.aimLength);
        EXPECT_EQ(log.Texts(kWarning).size(), c.warning ? 1u : 0u);
    }
}

TEST(ViewerCommandsTest, OpenSceneLoadsOnTheViewerWithItsOptions)
{
    TempFolder folder;
    const fs::path obj = folder.Write("triangle.obj", kTriangleObj);
    Viewer viewer(std::make_shared<Context>());
    LogCapture log;

    OpenSceneCommand open(&viewer);
    open.SetPath(obj);
    open.SetOption("aim_length", "42");
    flatbuffers::FlatBufferBuilder builder;
    open.Serialize(builder);
    OpenSceneCommand read(&viewer);
    ASSERT_TRUE(read.Deserialize(builder.GetBufferPointer(), builder.GetSize()));
    EXPECT_TRUE(read.Exec());
    GetViewerStateCommand state(&viewer);
    EXPECT_TRUE(state.Exec());
    EXPECT_EQ(state.GetResult(), 1);

    // A second load while the first runs waits for it, and its result is the one installed.
    const fs::path second = folder.Write("second.obj", kTriangleObj);
    OpenSceneCommand again(&viewer);
    again.SetPath(second);
    EXPECT_TRUE(again.Exec());
    EXPECT_TRUE(log.Contains(kInfo, "OpenSceneCommand::Exec(): Wait scene loading."));
    // StartExporting while a load runs changes nothing.
    EXPECT_TRUE(StartExportingCommand(&viewer).Exec());
    EXPECT_EQ(viewer.GetPhase(), ViewerPhaseLoading);

    ASSERT_TRUE(viewer.WaitForLoad(-1));
    viewer.Update();
    EXPECT_NE(viewer.GetScene(), nullptr);
    EXPECT_EQ(viewer.GetPhase(), ViewerPhaseSceneReady);
    EXPECT_TRUE(state.Exec());
    EXPECT_EQ(state.GetResult(), 0);
    EXPECT_TRUE(log.Texts(kError).empty());
}

TEST(ViewerCommandsTest, OpenSceneRefusesAnEmptyPathAndAnUnknownFileType)
{
    Viewer viewer(std::make_shared<Context>());
    LogCapture log;
    OpenSceneCommand empty(&viewer);
    EXPECT_FALSE(empty.Exec());
    OpenSceneCommand text(&viewer);
    text.SetPath("notes.txt");
    EXPECT_FALSE(text.Exec());
    EXPECT_EQ(log.Texts(kError), (std::vector<std::string>{
                                     "OpenSceneCommand::Exec(): Path is nullptr.",
                                     "OpenSceneCommand::Exec(): Unknown 3D file type.",
                                     "OpenSceneCommand::Exec(): Importer is nullptr.",
                                 }));
    EXPECT_EQ(viewer.GetLoadingState(), 0);
    EXPECT_EQ(viewer.GetPhase(), ViewerPhaseIdle);
}

// A scene path that is no regular file is refused before any import thread starts: a FIFO would
// block that thread in its open, and the next open (which waits for the running load) and the
// program's end with it. A regular file opens afterwards as usual.
TEST(ViewerCommandsTest, OpenSceneRefusesWhatIsNoRegularFileBeforeAnyImportStarts)
{
    TempFolder folder;
    std::vector<fs::path> paths = {folder.Path() / "folder.fbx", folder.Path() / "folder-link.obj"};
    fs::create_directories(paths[0]);
    fs::create_directory_symlink(paths[0], paths[1]);
#ifndef _WIN32
    paths.push_back(folder.Path() / "pipe.obj");
    ASSERT_TRUE(HalvoViewer::Testing::MakeFifo(paths.back()));
    paths.push_back(folder.Path() / "pipe.fbx");
    ASSERT_TRUE(HalvoViewer::Testing::MakeFifo(paths.back()));
    paths.push_back(folder.Path() / "zeros.obj");
    fs::create_symlink("/dev/zero", paths.back());
#endif
    Viewer viewer(std::make_shared<Context>());
    for (const fs::path& path : paths)
    {
        SCOPED_TRACE(path.filename().string());
        LogCapture log;
        OpenSceneCommand open(&viewer);
        open.SetPath(path);
        EXPECT_FALSE(open.Exec());
        EXPECT_EQ(viewer.GetLoadingState(), 0) << "an import was started";
#ifndef _WIN32
        // Lets a wrongly started import go, so that a fault fails the test instead of hanging it.
        for (int i = 0; i < 500 && !viewer.WaitForLoad(10); ++i)
            HalvoViewer::Testing::ReleaseFifoReader(path);
#endif
        EXPECT_EQ(log.Texts(kError), (std::vector<std::string>{
                                         "OpenSceneCommand::Exec(): Not a regular file [" +
                                             HalvoViewer::Platform::ToNarrow(path) + "].",
                                         "OpenSceneCommand::Exec(): Importer is nullptr.",
                                     }));
    }
    OpenSceneCommand open(&viewer);
    open.SetPath(folder.Write("triangle.obj", kTriangleObj));
    EXPECT_TRUE(open.Exec());
    ASSERT_TRUE(viewer.WaitForLoad(-1));
    viewer.Update();
    EXPECT_NE(viewer.GetScene(), nullptr);
}
