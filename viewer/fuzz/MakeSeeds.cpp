// Writes the seed corpus of the command fuzzer: one request of each of the fourteen commands, with
// values that reach their interesting paths on the fuzzer's scene.
//   halvo_commands_make_seeds OUTPUT_FOLDER

#include "engine/core/Context.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerCommands.h"
#include "viewer/fuzz/FuzzScene.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

namespace HalvoViewer::Viewer
{
namespace
{

void Write(const std::filesystem::path& folder, const std::string& name, const ViewerCommand& command)
{
    flatbuffers::FlatBufferBuilder payload;
    flatbuffers::FlatBufferBuilder envelope;
    WriteCommandRequest(command, payload, envelope);
    std::ofstream(folder / (name + ".req"), std::ios::binary)
        .write(reinterpret_cast<const char*>(envelope.GetBufferPointer()), envelope.GetSize());
}

void WriteSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);

    // The commands name objects of the fuzzer's scene, so they are made against it.
    Viewer viewer(std::make_shared<Engine::Core::Context>());
    viewer.SetScene(Fuzzing::MakeFuzzScene(), {});
    Engine::Scene::Scene* scene = viewer.GetScene();

    OpenSceneCommand open(&viewer);
    open.SetPath(Fuzzing::kFuzzSceneFile);
    open.SetOption("camera", "Cam");
    open.SetOption("aim_length", "12.5");
    Write(folder, "01-open-scene", open);

    SetObjectTransformCommand transform(&viewer);
    transform.SetObject(scene->FindObject("Rig"));
    transform.SetMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));
    Write(folder, "02-set-object-transform", transform);

    Write(folder, "03-start-animation", StartAnimationCommand(&viewer));
    Write(folder, "04-stop-animation", StopAnimationCommand(&viewer));

    SetAnimationFrameCommand frame(&viewer);
    frame.SetFrame(30);
    frame.SetFps(24.0f);
    Write(folder, "05-set-animation-frame", frame);

    Write(folder, "06-get-viewer-state", GetViewerStateCommand(&viewer));

    SelectCamera camera(&viewer);
    camera.SetCameraObject(scene->FindObject("Cam"));
    Write(folder, "07-select-camera", camera);

    SetCameraAimLengthCommand aim(&viewer);
    aim.SetLength(42.0f);
    Write(folder, "08-set-camera-aim-length", aim);

    EditCameraAimCommand edit(&viewer);
    edit.SetEnable(true);
    Write(folder, "09-edit-camera-aim", edit);

    Write(folder, "10-stop-viewer", StopViewerCommand(&viewer));
    Write(folder, "11-start-exporting", StartExportingCommand(&viewer));
    Write(folder, "12-end-exporting", EndExportingCommand(&viewer));

    SetClippingCommand clipping(&viewer);
    clipping.SetClipMode(2);
    clipping.SetClipFlag(1);
    Write(folder, "13-set-clipping", clipping);

    SetRealScaleCommand realScale(&viewer);
    realScale.SetRealScaleEnabled(true);
    realScale.SetRealScale(true);
    Write(folder, "14-set-real-scale", realScale);
}

} // namespace
} // namespace HalvoViewer::Viewer

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    HalvoViewer::Viewer::WriteSeeds(argv[1]);
    return 0;
}
