// libFuzzer target: a request as it arrives over the channel, decoded and executed on a Viewer that
// shows a small scene, and answered. Nothing a peer sends may crash, hang or grow without bound.

#include "engine/core/Context.h"
#include "engine/render/Renderer.h"
#include "viewer/CommandMessages.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerCommands.h"
#include "viewer/fuzz/FuzzScene.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <spdlog/spdlog.h>

using namespace HalvoViewer;

namespace
{

struct FuzzViewer
{
    FuzzViewer()
    {
        spdlog::set_level(spdlog::level::off);
        std::ofstream(Fuzzing::kFuzzSceneFile, std::ios::binary) << Fuzzing::kFuzzSceneText;
        viewer.SetRenderer(std::make_shared<Engine::Render::Renderer>());
        viewer.Resize(320, 240);
    }

    Viewer::Viewer viewer{std::make_shared<Engine::Core::Context>()};
    flatbuffers::FlatBufferBuilder reply{1024, nullptr, false, 8};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzViewer* fuzz = new FuzzViewer();
    Viewer::Viewer& viewer = fuzz->viewer;
    viewer.SetScene(Fuzzing::MakeFuzzScene(), {});
    viewer.Update();

    std::unique_ptr<Viewer::ViewerCommand> command = Viewer::ReadViewerCommand(&viewer, data, size);
    int32_t result = 0;
    if (command != nullptr)
    {
        command->Exec();
        result = command->GetResult();
    }
    Viewer::BuildReply(fuzz->reply, result, command != nullptr ? command->GetMessage() : std::string());
    fuzz->reply.Clear();

    // A load the command started ends here, and the next frames run on what it left.
    viewer.WaitForLoad(-1);
    viewer.Update();
    viewer.Update();
    return 0;
}
