// The viewer's stereo frame (tracking queries, two eye renders, two homography warps, the
// side-by-side composition and the submission to the simulated display runtime) against one mono
// render of the same scene at the same per-eye size. Both run on the same Viewer, window and
// renderer; a frame counts as done when glFinish returns. The scene is an exporter-like FBX file
// (per-corner normals and texture coordinates, two materials, quads and n-gons) written by
// tools/make-demo-scene.py with a fine torus.

#include "bench/BenchmarkRatio.h"
#include "engine/render/RenderContext.h"
#include "engine/render/ogl/OGLResources.h"
#include "importer/FBXImporter.h"
#include "tests/support/StereoFrameWorld.h"
#include "viewer/app/DisplaySession.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glad/gl.h>
#include <memory>
#include <spdlog/spdlog.h>

namespace
{

using namespace HalvoViewer;
using namespace HalvoViewer::Engine;

constexpr int32_t kEyeWidth = 960;
constexpr int32_t kEyeHeight = 540;

// The stereo frame's world with the benchmark scene loaded.
struct World : Testing::StereoFrameWorld
{
    bool Open(const std::filesystem::path& scene)
    {
        if (!StereoFrameWorld::Open("halvo stereo benchmark", kEyeWidth, kEyeHeight))
            return false;
        auto importer = std::make_unique<Importer::FBXImporter>();
        importer->SetPath(scene);
        importer->LoadAsync();
        viewer->OpenScene(std::move(importer), {});
        viewer->WaitForLoad(-1);
        viewer->Resize(kEyeWidth, kEyeHeight);
        viewer->Update();
        return viewer->GetScene() != nullptr;
    }
};

World* g_world = nullptr;

void BM_StereoFrame(benchmark::State& state)
{
    World& world = *g_world;
    Render::RenderTarget* backBuffer = world.window.GetRenderTarget();
    Render::DepthStencil* depth = world.window.GetDepthStencil();
    for (auto _ : state)
    {
        if (world.stereo->Render(*world.viewer, backBuffer, depth) != Viewer::StereoPass::Result::Rendered)
        {
            state.SkipWithError("the stereo frame was not rendered");
            break;
        }
        world.stereo->Compose();
        world.backend->GetRenderContext()->ClearState();
        auto* frame = static_cast<Render::OGL::OGLRenderTarget*>(world.targets.sideBySide.get());
        auto* back = static_cast<Render::OGL::OGLRenderTarget*>(backBuffer);
        Viewer::SubmitOpengl(Viewer::CurrentDisplaySession().session, frame->GetTextureName(), 0,
                             back->GetTextureName());
        world.stereo->RestoreCamera(*world.viewer);
        world.viewer->ClearRenderTargets();
        glFinish();
    }
}

void BM_MonoFrame(benchmark::State& state)
{
    World& world = *g_world;
    Render::DepthStencil* depth = world.window.GetDepthStencil();
    for (auto _ : state)
    {
        world.viewer->Resize(kEyeWidth, kEyeHeight);
        world.viewer->SetRenderTarget(world.targets.leftEye.get());
        world.viewer->SetDepthStencil(depth);
        world.viewer->Update();
        world.backend->GetRenderContext()->ClearDepthStencil(depth);
        world.viewer->Render();
        world.viewer->ClearRenderTargets();
        glFinish();
    }
}

} // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::warn);
    const auto folder = std::filesystem::temp_directory_path() / "halvo-stereo-bench";
    std::filesystem::create_directories(folder);
    const auto scene = folder / "scene.fbx";
    const std::string generate =
        "python3 \"" HALVO_DEMO_SCENE_TOOL "\" \"" + scene.string() + "\" --segments 240";
    if (std::system(generate.c_str()) != 0)
    {
        std::fprintf(stderr, "cannot write the benchmark scene\n");
        return 1;
    }
    // A display of the per-eye size; no boxes wait for a user.
    std::ofstream(folder / "runtime.ini")
        << "panel_width_px = " << kEyeWidth << "\npanel_height_px = " << kEyeHeight << "\n";
    setenv("HALVO_RUNTIME_SETTINGS", (folder / "runtime.ini").c_str(), 1);
    setenv("HALVO_MESSAGEBOX_ANSWER", "ok", 1);

    World world;
    if (!Viewer::StartDisplaySession())
    {
        std::fprintf(stderr, "the simulated display runtime did not start a session\n");
        return 1;
    }
    if (!world.Open(scene))
    {
        std::fprintf(stderr,
                     "no OpenGL window, or the scene did not load (is DISPLAY set? source tools/xvfb.sh)\n");
        return 1;
    }
    g_world = &world;
    std::printf("GL renderer: %s; each eye %d x %d; scene %s\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), kEyeWidth, kEyeHeight,
                scene.string().c_str());

    benchmark::RegisterBenchmark("BM_StereoFrame", BM_StereoFrame)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_MonoFrame", BM_MonoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    const int result =
        HalvoViewer::Bench::RunWithRatios(count, args.data(), {{"BM_StereoFrame", "BM_MonoFrame"}});
    world.stereo.reset();
    world.viewer.reset();
    Viewer::EndDisplaySession();
    return result;
}
