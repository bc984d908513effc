// The plug-in's whole flow with real programs: a host stand-in under the host's image name, a scene
// exported into the plug-in's temporary folder, HalvoClient started on it, which starts HalvoViewer
// on the simulated display runtime, hands the scene over and follows the host until it ends.

#include "client/ProcessSteps.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/ProcessEnvironment.h"
#include "tests/client/ClientTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <stb_image.h>
#include <thread>

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

#ifdef _WIN32
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr const char* kExecutableSuffix = "";
#endif

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string Quote(const fs::path& path)
{
#ifdef _WIN32
    return "\"" + Platform::ToNarrow(path) + "\"";
#else
    std::string quoted = "'";
    for (const char c : Platform::ToNarrow(path))
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

// Runs a command line through the system's shell with its output in a file; the exit code.
int RunWithOutput(const std::string& commandLine, const fs::path& output)
{
    const std::string line = commandLine + " > " + Quote(output) + " 2>&1";
#ifdef _WIN32
    return std::system(("\"" + line + "\"").c_str());
#else
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// The lines of `lines` that are `expected`, in order, each found after the one before.
::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected)
{
    auto at = lines.begin();
    for (const std::string& line : expected)
    {
        at = std::find(at, lines.end(), line);
        if (at == lines.end())
            return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\"";
        ++at;
    }
    return ::testing::AssertionSuccess();
}

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

Picture ReadPng(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    Picture picture;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                              &picture.width, &picture.height, &channels, 4);
    if (pixels)
    {
        picture.rgba.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 4);
        stbi_image_free(pixels);
    }
    return picture;
}

// Pixels of the columns [from, to) whose colour differs from the picture's most common one.
size_t PixelsUnlikeBackground(const Picture& picture, int from, int to)
{
    std::map<uint32_t, size_t> counts;
    auto colour = [&](int x, int y)
    {
        const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            ++counts[colour(x, y)];
    const uint32_t background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    size_t unlike = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = from; x < to; ++x)
            unlike += colour(x, y) != background ? 1 : 0;
    return unlike;
}

} // namespace

TEST(ClientPluginFlowTest, SceneIsHandedOverLoadedShownAndCleanedUp)
{
    ScratchFolder scratch("halvo-e2e");
    const fs::path programs = Platform::GetExecutablePath().parent_path();
    const fs::path client = fs::path(HALVO_PLUGIN_DIR) / (std::string("HalvoClient") + kExecutableSuffix);
    const fs::path viewer =
        fs::path(HALVO_PLUGIN_DIR) / "viewer" / (std::string("HalvoViewer") + kExecutableSuffix);
    ASSERT_TRUE(fs::exists(client)) << client;
    ASSERT_TRUE(fs::exists(viewer)) << viewer;
    ASSERT_EQ(findProcessByName("HalvoViewer"), 0u) << "a viewer runs already";

    // The surroundings both programs see: a private temporary folder, a channel of this test's own,
    // a small simulated display that logs its calls and captures every frame.
    const fs::path temp = scratch.Path() / "temp";
    fs::create_directories(temp);
    const fs::path settings = scratch.Path() / "runtime.ini";
    const fs::path callLog = scratch.Path() / "calls.log";
    const fs::path capture = scratch.Path() / "frame.png";
    WriteFile(settings, "panel_width_px = 320\npanel_height_px = 180\ncapture_frame = 0\ncall_log = " +
                            Platform::ToNarrow(callLog) + "\ncapture_png = " + Platform::ToNarrow(capture) +
                            "\n");
#ifdef _WIN32
    const std::string address = "ipc://halvo-e2e-" + scratch.Path().filename().string();
    ASSERT_TRUE(Platform::WriteEnvironmentVariable("Temp", temp.native()));
    ASSERT_TRUE(Platform::WriteEnvironmentVariable(
        "ProgramFiles", fs::path(HALVO_PLUGIN_DIR).parent_path().parent_path().native()));
#else
    const std::string address = "ipc://" + Platform::ToNarrow(scratch.Path() / "channel");
    ASSERT_TRUE(Platform::WriteEnvironmentVariable("TMPDIR", temp.native()));
#endif
    ASSERT_TRUE(
        Platform::WriteEnvironmentVariable("HALVO_IPC_ADDRESS", Platform::FromNarrow(address).native()));
    ASSERT_TRUE(Platform::WriteEnvironmentVariable("HALVO_RUNTIME_SETTINGS", settings.native()));

    // The host stand-in, under the host's image name.
    const fs::path hostProgram = scratch.Path() / "host" / "ZBrush.exe";
    fs::create_directories(hostProgram.parent_path());
    fs::copy_file(programs / (std::string("halvo_process_probe") + kExecutableSuffix), hostProgram);
    const fs::path release = scratch.Path() / "host-release";
    const uint32_t host = Platform::StartProcess(
        hostProgram, {Platform::ToNarrow(release), Platform::ToNarrow(scratch.Path() / "host-report")});
    ASSERT_NE(host, 0u);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(scratch.Path() / "host-report"); }, 10s));

    // The plug-in's export: a folder of its own in the plug-in's temporary folder, holding the scene.
    const fs::path pluginFolder = temp / "Corvane" / "OrvelDisplayPluginZbr";
    const fs::path job = pluginFolder / "job";
    fs::create_directories(job);
    fs::copy_file(HALVO_E2E_SCENE, job / "model.fbx");

    const fs::path output = scratch.Path() / "client.txt";
    auto run = std::async(
        std::launch::async, [&]
        { return RunWithOutput(Quote(client) + " " + Quote(job / "model.fbx") + " --dccZbrush", output); });
    // Whatever fails below, the host ends when the test does, and with it the viewer and the client.
    struct EndHost
    {
        const fs::path& release;
        std::future<int>& run;
        ~EndHost()
        {
            WriteFile(release, "");
            if (run.valid())
                run.wait_for(30s);
        }
    } endHost{release, run};

    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(output).find("@@@ Scene load Complete!") != std::string::npos; }, 90s))
        << ReadFile(output);
    const std::vector<std::string> lines = SplitLines(ReadFile(output));
    EXPECT_TRUE(InOrder(
        lines, {"@@@ stateCheckStartViewer() -S", "@@@ bootHalvoViewer() -S", "@@@ bootHalvoViewer() -E",
                "@@@ stateCheckStartViewer() while", "Wait 3 times for the status to change =======",
                "BOOT Process serverStatus : Ready +++++++++++++", "@@@ stateCheckStartViewer() -E",
                "@@@ moveSceneFile -S", "@@@ moveSceneFile -E", "@@@ stateCheckSceneLoad() -S",
                "@@@ loadScene -S", "@@@ loadScene -E", "LOAD Process: Server Status NOT Ready",
                "LOAD Process: Server Status Ready", "@@@ stateCheckSceneLoad() -E", "@@@ deleteSceneFile -S",
                "@@@ deleteSceneFile -E", "@@@ Scene load Complete!"}))
        << ReadFile(output);
    for (const std::string& line : lines)
        EXPECT_TRUE(line.rfind("[ERROR]", 0) != 0 && line.find("TIME_OUT") == std::string::npos &&
                    line.find("timeout") == std::string::npos)
            << line;

    // The viewer was started for this host, and the hand-over left nothing behind.
    const uint32_t viewerProcess = findProcessByName("HalvoViewer");
    ASSERT_NE(viewerProcess, 0u);
#ifndef _WIN32
    std::string commandLine = ReadFile("/proc/" + std::to_string(viewerProcess) + "/cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    EXPECT_EQ(commandLine, Platform::ToNarrow(viewer) + " --dccZbrush --pid " + std::to_string(host) + " ");
#endif
    EXPECT_FALSE(fs::exists(job));
    EXPECT_TRUE(fs::is_empty(pluginFolder / "export"));

    // A few frames with the scene, then the host ends: the viewer ends cleanly, and so does the client.
    std::this_thread::sleep_for(1500ms);
    WriteFile(release, "");
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "the client did not end with the host";
    EXPECT_EQ(run.get(), 0);
    EXPECT_TRUE(WaitFor([&] { return !Platform::IsProcessRunning(viewerProcess); }, 10s));
    EXPECT_EQ(findProcessByName("HalvoViewer"), 0u);
    EXPECT_EQ(findProcessByName(Platform::ToNarrow(client)), 0u);
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(scratch.Path() / "channel"));
#endif

    const std::string calls = ReadFile(callLog);
    const size_t end = calls.find("corvane_tlEndSession 0");
    const size_t destroy = calls.find("corvane_tlDestroySession 0");
    EXPECT_NE(end, std::string::npos) << calls.substr(calls.size() > 2000 ? calls.size() - 2000 : 0);
    EXPECT_NE(destroy, std::string::npos);
    EXPECT_LT(end, destroy);

    // The last frame shows the model in both eyes' halves.
    const Picture frame = ReadPng(capture);
    ASSERT_GT(frame.width, 0);
    const size_t half = static_cast<size_t>(frame.width / 2) * frame.height;
    EXPECT_GT(PixelsUnlikeBackground(frame, 0, frame.width / 2), half / 100);
    EXPECT_GT(PixelsUnlikeBackground(frame, frame.width / 2, frame.width), half / 100);
}
