// The plug-in's whole flow with real programs: a host stand-in under the host's image name, a scene
// exported into the plug-in's temporary folder, HalvoClient started on it, which starts HalvoViewer
// on the simulated display runtime, hands the scene over and follows the host until it ends.

#include "client/ProcessSteps.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/ProcessEnvironment.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/ProgramRun.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <map>
#include <optional>
#include <stb_image.h>
#include <thread>

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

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

const std::vector<std::string> kHandOverLines = {"@@@ moveSceneFile -S",
                                                 "@@@ moveSceneFile -E",
                                                 "@@@ stateCheckSceneLoad() -S",
                                                 "@@@ loadScene -S",
                                                 "@@@ loadScene -E",
                                                 "LOAD Process: Server Status NOT Ready",
                                                 "LOAD Process: Server Status Ready",
                                                 "@@@ stateCheckSceneLoad() -E",
                                                 "@@@ deleteSceneFile -S",
                                                 "@@@ deleteSceneFile -E",
                                                 "@@@ Scene load Complete!"};

// The surroundings both programs see: a private temporary folder, a channel of this test's own, a
// small simulated display that logs its calls and captures every frame, and a host stand-in under
// the host's image name. The host ends with the fixture, and with it the viewer and the clients.
class ClientPluginFlowTest : public ::testing::Test
{
protected:
    struct ClientRun
    {
        std::unique_ptr<ProgramRun> program;

        std::string Text() const { return program->Output() + program->Errors(); }
        std::vector<std::string> Lines() const { return SplitLines(Text()); }
        bool Printed(const std::string& line) const
        {
            const std::vector<std::string> lines = Lines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }
    };

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(client_)) << client_;
        ASSERT_TRUE(fs::exists(viewer_)) << viewer_;
        ASSERT_EQ(findProcessByName("HalvoViewer"), 0u) << "a viewer runs already";
        fs::create_directories(temp_);
        WriteSettings("");
        // Given back at the end: later tests of this program need the real temporary folder.
        for (const char* name :
             {"TMPDIR", "Temp", "ProgramFiles", "HALVO_IPC_ADDRESS", "HALVO_RUNTIME_SETTINGS"})
            saved_.emplace_back(name, Platform::ReadEnvironmentVariable(name));
#ifdef _WIN32
        const std::string address = "ipc://halvo-e2e-" + scratch_.Path().filename().string();
        ASSERT_TRUE(Platform::WriteEnvironmentVariable("Temp", temp_.native()));
#else
        const std::string address = "ipc://" + Platform::ToNarrow(scratch_.Path() / "channel");
        ASSERT_TRUE(Platform::WriteEnvironmentVariable("TMPDIR", temp_.native()));
#endif
        ASSERT_TRUE(
            Platform::WriteEnvironmentVariable("HALVO_IPC_ADDRESS", Platform::FromNarrow(address).native()));
        ASSERT_TRUE(Platform::WriteEnvironmentVariable("HALVO_RUNTIME_SETTINGS", settings_.native()));

        const fs::path hostProgram = scratch_.Path() / "host" / "ZBrush.exe";
        fs::create_directories(hostProgram.parent_path());
        fs::copy_file(ProbeProgram(), hostProgram);
        host_ = Platform::StartProcess(
            hostProgram, {Platform::ToNarrow(release_), Platform::ToNarrow(scratch_.Path() / "host-report")});
        ASSERT_NE(host_, 0u);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(scratch_.Path() / "host-report"); }, 10s));
    }

    void TearDown() override
    {
        EndHost();
        for (const auto& [name, value] : saved_)
        {
            if (value)
                Platform::WriteEnvironmentVariable(name, *value);
            else if (name == "TMPDIR")
                Platform::WriteEnvironmentVariable(name, systemTemp_.native());
            else if (name.rfind("HALVO_", 0) == 0)
                Platform::WriteEnvironmentVariable(name, {}); // empty counts as not set
        }
        for (ClientRun& run : runs_)
            run.program->WaitFor(30s);
        WaitFor([&] { return findProcessByName("HalvoViewer") == 0; }, 10s);
    }

    void WriteSettings(const std::string& extra)
    {
        WriteFile(settings_, "panel_width_px = 320\npanel_height_px = 180\ncapture_frame = 0\ncall_log = " +
                                 Platform::ToNarrow(callLog_) +
                                 "\ncapture_png = " + Platform::ToNarrow(capture_) + "\n" + extra);
    }

    // What the plug-in's export leaves: a folder of its own in the plug-in's temporary folder,
    // holding just the scene.
    fs::path Export(const std::string& job)
    {
        const fs::path scene = PluginFolder() / job / "model.fbx";
        fs::create_directories(scene.parent_path());
        fs::copy_file(HALVO_E2E_SCENE, scene);
        return scene;
    }
    fs::path PluginFolder() const
    {
        return temp_ / "Corvane" / "OrvelDisplayPluginZbr";
    }

    ClientRun& StartClient(const fs::path& scene)
    {
        const fs::path output = scratch_.Path() / ("client-" + std::to_string(runs_.size()));
        runs_.push_back({std::make_unique<ProgramRun>(
            client_, std::vector<std::string>{Platform::ToNarrow(scene), "--dccZbrush"}, output)});
        return runs_.back();
    }

    void EndHost()
    {
        WriteFile(release_, "");
    }

    ScratchFolder scratch_{"halvo-e2e"};
    const fs::path client_ = fs::path(HALVO_PLUGIN_DIR) / (std::string("HalvoClient") + kExecutableSuffix);
    const fs::path viewer_ =
        fs::path(HALVO_PLUGIN_DIR) / "viewer" / (std::string("HalvoViewer") + kExecutableSuffix);
    const fs::path temp_ = scratch_.Path() / "temp";
    const fs::path settings_ = scratch_.Path() / "runtime.ini";
    const fs::path callLog_ = scratch_.Path() / "calls.log";
    const fs::path capture_ = scratch_.Path() / "frame.png";
    const fs::path release_ = scratch_.Path() / "host-release";
    uint32_t host_ = 0;
    std::list<ClientRun> runs_;
    const fs::path systemTemp_ = fs::temp_directory_path();
    std::vector<std::pair<std::string, std::optional<Platform::NativeString>>> saved_;
};

} // namespace

TEST_F(ClientPluginFlowTest, SceneIsHandedOverLoadedShownAndCleanedUp)
{
    const fs::path scene = Export("job");
    ClientRun& run = StartClient(scene);

    ASSERT_TRUE(WaitFor([&] { return run.Printed("@@@ Scene load Complete!"); }, 90s)) << run.Text();
    const std::vector<std::string> lines = run.Lines();
    std::vector<std::string> expected = {"@@@ stateCheckStartViewer() -S",
                                         "@@@ bootHalvoViewer() -S",
                                         "@@@ bootHalvoViewer() -E",
                                         "@@@ stateCheckStartViewer() while",
                                         "Wait 3 times for the status to change =======",
                                         "BOOT Process serverStatus : Ready +++++++++++++",
                                         "@@@ stateCheckStartViewer() -E"};
    expected.insert(expected.end(), kHandOverLines.begin(), kHandOverLines.end());
    EXPECT_TRUE(InOrder(lines, expected)) << run.Text();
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
    EXPECT_EQ(commandLine, Platform::ToNarrow(viewer_) + " --dccZbrush --pid " + std::to_string(host_) + " ");
#endif
    EXPECT_FALSE(fs::exists(scene.parent_path()));
    EXPECT_TRUE(fs::is_empty(PluginFolder() / "export"));

    // A few frames with the scene, then the host ends: the viewer ends cleanly, and so does the client.
    std::this_thread::sleep_for(1500ms);
    EndHost();
    ASSERT_TRUE(run.program->WaitFor(30s)) << "the client did not end with the host";
    EXPECT_EQ(run.program->ExitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return !Platform::IsProcessRunning(viewerProcess); }, 10s));
    EXPECT_EQ(findProcessByName("HalvoViewer"), 0u);
    EXPECT_EQ(findProcessByName(Platform::ToNarrow(client_)), 0u);
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(scratch_.Path() / "channel"));
#endif

    const std::string calls = ReadFile(callLog_);
    const size_t end = calls.find("corvane_tlEndSession 0");
    const size_t destroy = calls.find("corvane_tlDestroySession 0");
    EXPECT_NE(end, std::string::npos);
    EXPECT_NE(destroy, std::string::npos);
    EXPECT_LT(end, destroy);

    // The last frame shows the model in both eyes' halves.
    const Picture frame = ReadPng(capture_);
    ASSERT_GT(frame.width, 0);
    const size_t half = static_cast<size_t>(frame.width / 2) * frame.height;
    EXPECT_GT(PixelsUnlikeBackground(frame, 0, frame.width / 2), half / 100);
    EXPECT_GT(PixelsUnlikeBackground(frame, frame.width / 2, frame.width), half / 100);
}

// A viewer that already runs is only connected to; a second hand-over while the first still loads
// waits its turn, and each removes its own folder only.
TEST_F(ClientPluginFlowTest, RunningViewerTakesSecondHandOverWhileLoading)
{
    ClientRun& first = StartClient(Export("first"));
    ASSERT_TRUE(WaitFor([&] { return first.Printed("@@@ loadScene -E"); }, 60s)) << first.Text();
    ClientRun& second = StartClient(Export("second"));
    ASSERT_TRUE(WaitFor(
        [&]
        { return first.Printed("@@@ Scene load Complete!") && second.Printed("@@@ Scene load Complete!"); },
        90s))
        << first.Text() << second.Text();
    std::vector<std::string> expected = {"@@@ stateCheckStartViewer() -S",
                                         "@@@ stateCheckStartViewer(): booted -Q"};
    expected.insert(expected.end(), kHandOverLines.begin(), kHandOverLines.end());
    EXPECT_TRUE(InOrder(second.Lines(), expected)) << second.Text();
    EXPECT_FALSE(second.Printed("@@@ bootHalvoViewer() -S"));
    // The first may find the viewer silent while it waits for the first import on the second's
    // behalf; its folder then goes once the viewer has said it is done.
    EXPECT_TRUE(InOrder(first.Lines(), {"@@@ moveSceneFile -E", "LOAD Process: Server Status NOT Ready",
                                        "@@@ stateCheckSceneLoad() -E", "@@@ Scene load Complete!"}))
        << first.Text();
    EXPECT_TRUE(WaitFor([&] { return fs::is_empty(PluginFolder() / "export"); }, 30s));
    EndHost();
    for (ClientRun* run : {&first, &second})
    {
        ASSERT_TRUE(run->program->WaitFor(30s));
        EXPECT_EQ(run->program->ExitCode(), 0);
    }
}

// A viewer that ends at start-up (no display): the boot wait still ends, the load wait times out,
// the folder goes since no viewer can read it, and the client follows the host and ends with it.
TEST_F(ClientPluginFlowTest, ViewerEndingAtStartUpDoesNotHoldTheClient)
{
    WriteSettings("no_device = true\n");
    const fs::path scene = Export("job");
    ClientRun& run = StartClient(scene);
    ASSERT_TRUE(WaitFor([&] { return run.Printed("@@@ Scene load Complete!"); }, 90s)) << run.Text();
    EXPECT_TRUE(InOrder(run.Lines(), {"@@@ bootHalvoViewer() -E", "[ERROR] HalvoViewer ended while starting.",
                                      "@@@ stateCheckStartViewer() -E", "LOAD Process: timeout",
                                      "@@@ deleteSceneFile -E", "@@@ Scene load Complete!"}))
        << run.Text();
    EXPECT_TRUE(fs::is_empty(PluginFolder() / "export"));
    EndHost();
    ASSERT_TRUE(run.program->WaitFor(30s));
    EXPECT_EQ(run.program->ExitCode(), 0);
}

// A scene saved anywhere else is opened where it is: nothing of the user's is moved or deleted.
TEST_F(ClientPluginFlowTest, SceneOutsideTheExportLocationStaysWhereItIs)
{
    const fs::path desk = scratch_.Path() / "desk";
    fs::create_directories(desk);
    fs::copy_file(HALVO_E2E_SCENE, desk / "model.fbx");
    WriteFile(desk / "notes.txt", "mine");
    ClientRun& run = StartClient(desk / "model.fbx");
    ASSERT_TRUE(WaitFor([&] { return run.Printed("@@@ Scene load Complete!"); }, 90s)) << run.Text();
    EXPECT_TRUE(InOrder(run.Lines(),
                        {"@@@ moveSceneFile -S", "@@@ moveSceneFile -E",
                         "LOAD Process: Server Status NOT Ready", "LOAD Process: Server Status Ready",
                         "@@@ deleteSceneFile -S", "@@@ deleteSceneFile -E", "@@@ Scene load Complete!"}))
        << run.Text();
    EXPECT_TRUE(fs::exists(desk / "model.fbx"));
    EXPECT_EQ(ReadFile(desk / "notes.txt"), "mine");
    EndHost();
    ASSERT_TRUE(run.program->WaitFor(30s));
    EXPECT_EQ(run.program->ExitCode(), 0);
}
