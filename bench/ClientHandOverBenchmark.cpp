// The plug-in's hand-over with the viewer already running, from the client's start to "load
// complete" (the viewer has loaded and shown the scene, the export folder is gone), against the
// viewer's own import of the same file, in the same run. The hand-over runs the client's steps
// in this process; the viewer is the real program on the simulated display runtime, so an X
// display is needed (source tools/xvfb.sh). The goal: the hand-over takes at most the import time
// plus half a second; the difference is printed.

#include "bench/BenchmarkRatio.h"
#include "client/ClientFlow.h"
#include "client/CommandSender.h"
#include "engine/core/Context.h"
#include "importer/Importer.h"
#include "platform/Platform.h"
#include "platform/ProcessEnvironment.h"
#include "viewer/OpenSceneCommand.h"
#include "viewer/StateCommands.h"
#include "viewer/Viewer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using namespace HalvoViewer;

// A private temporary folder, a channel of its own, a host stand-in and the viewer for that host.
class RunningViewer
{
public:
    RunningViewer()
    {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("halvo-bench-handover-" + std::to_string(random()));
        fs::create_directories(folder_ / "temp");
        fs::permissions(folder_, fs::perms::owner_all);
        std::ofstream(folder_ / "runtime.ini") << "panel_width_px = 320\npanel_height_px = 180\n";
        Platform::WriteEnvironmentVariable("TMPDIR", (folder_ / "temp").native());
        Platform::WriteEnvironmentVariable("HALVO_IPC_ADDRESS", "ipc://" + (folder_ / "channel").native());
        Platform::WriteEnvironmentVariable("HALVO_RUNTIME_SETTINGS", (folder_ / "runtime.ini").native());
        Platform::WriteEnvironmentVariable("HALVO_MESSAGEBOX_ANSWER", "default");

        fs::create_directories(folder_ / "host");
        // The host stand-in: a shell under the host's image name that runs until its release file appears.
        fs::copy_file("/bin/sh", folder_ / "host" / "ZBrush.exe");
        host_ = Platform::StartProcess(
            folder_ / "host" / "ZBrush.exe",
            {"-c", "while [ ! -e '" + (folder_ / "release").string() + "' ]; do sleep 0.1; done"});
        viewer_ = Platform::StartProcess(fs::path(HALVO_PLUGIN_DIR) / "viewer" / "HalvoViewer",
                                         {"--dccZbrush", "--pid", std::to_string(host_)});
        // Ready once it answers on its channel.
        environment_ = DefaultClientEnvironment();
        CommandSender sender(environment_.address.c_str());
        for (int i = 0; i < 200 && !sender.Start(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~RunningViewer()
    {
        // The viewer ends with its host.
        std::ofstream(folder_ / "release") << "";
        if (viewer_ != 0)
            Platform::WaitForProcessExit(viewer_, std::chrono::seconds(10));
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    bool Runs() const { return viewer_ != 0 && Platform::IsProcessRunning(viewer_); }
    const ClientEnvironment& Environment() const { return environment_; }

    // What the plug-in's export leaves: a folder of its own in the plug-in's temporary folder.
    fs::path Export()
    {
        const fs::path scene =
            PluginTempFolder(folder_ / "temp") / ("job" + std::to_string(++jobs_)) / "model.fbx";
        fs::create_directories(scene.parent_path());
        fs::copy_file(HALVO_BENCH_SCENE, scene);
        return scene;
    }

private:
    fs::path folder_;
    uint32_t host_ = 0;
    uint32_t viewer_ = 0;
    int jobs_ = 0;
    ClientEnvironment environment_;
};

RunningViewer& Viewer()
{
    static RunningViewer viewer;
    return viewer;
}

// The client's steps from its start to "load complete", or with `timeRemoval` false only up to the
// moment the client knows the viewer has loaded the scene (the end of its load wait): the export
// folder's removal, with the wait the removal step makes after it, is then not timed.
void RunHandOvers(benchmark::State& state, bool timeRemoval)
{
    RunningViewer& viewer = Viewer();
    if (!viewer.Runs())
    {
        state.SkipWithError("the viewer does not run (is there an X display?)");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        const fs::path scene = viewer.Export();
        state.ResumeTiming();

        auto context = std::make_shared<Engine::Core::Context>();
        HalvoViewer::Viewer::Viewer local(context);
        CommandSender sender(viewer.Environment().address.c_str());
        ClientSession session;
        session.viewer = &local;
        session.sender = &sender;
        session.scenePath = Platform::ToNarrow(scene);
        stateCheckStartViewer(session, viewer.Environment());
        moveSceneFile(session, viewer.Environment().folders);
        stateCheckSceneLoad(session, false, viewer.Environment());
        if (!timeRemoval)
            state.PauseTiming();
        ReleaseHandOver(session, viewer.Environment(), true);
        if (!session.handOverFolder.empty())
            state.SkipWithError("the hand-over did not complete");
        if (!timeRemoval)
            state.ResumeTiming();
    }
}

void HandOver(benchmark::State& state)
{
    RunHandOvers(state, true);
}
BENCHMARK(HandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void HandOverToLoaded(benchmark::State& state)
{
    RunHandOvers(state, false);
}
BENCHMARK(HandOverToLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The viewer's own import of the same file.
void ViewerImport(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<Importer::Importer> importer = HalvoViewer::Viewer::CreateImporter(HALVO_BENCH_SCENE);
        if (!importer || !importer->Wait(-1) || !importer->GetScene())
            state.SkipWithError("the import failed");
    }
}
BENCHMARK(ViewerImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    HalvoViewer::Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatios({{"HandOver", "ViewerImport"}, {"HandOverToLoaded", "ViewerImport"}});
    const std::optional<double> import = reporter.TimeOf("ViewerImport");
    for (const char* name : {"HandOver", "HandOverToLoaded"})
    {
        const std::optional<double> handOver = reporter.TimeOf(name);
        if (handOver && import)
            std::printf("%s %.0f ms, import %.0f ms: %.0f ms more (goal: at most 500)\n", name, *handOver,
                        *import, *handOver - *import);
    }
    return 0;
}
