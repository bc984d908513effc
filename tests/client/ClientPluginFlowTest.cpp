// The plug-in's whole flow with real programs: a host stand-in under the host's image name, a scene
// exported into the plug-in's temporary folder, HalvoClient started on it, which starts HalvoViewer
// on the simulated display runtime, hands the scene over and follows the host until it ends.

#include "client/ProcessSteps.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/ProcessEnvironment.h"
#include "platform/SingleInstance.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/ProgramRun.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <list>
#include <map>
#include <optional>
#include <stb_image.h>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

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

// Pixels of the columns [from, to) whose red stands out clearly over green and blue: the texture's
// colour, lit or shaded, and nothing that an untextured white or grey model or the on-screen guide
// (grey with a green title) gives.
size_t TexturePixels(const Picture& picture, int from, int to)
{
    size_t red = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = from; x < to; ++x)
        {
            const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
            red += p[0] > p[1] + 40 && p[0] > p[2] + 40 ? 1 : 0;
        }
    return red;
}

// Under Wine the viewer's Direct3D 11 path draws no lit scene (its shader compiler rejects the lit
// pixel shader), so a texture cannot show there.
bool DrawsLitScenes()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
#else
    return true;
#endif
}
constexpr const char* kNoLitScenes =
    "Wine's shader compiler takes no lit pixel shader: the texture cannot show";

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

// The hand-over's lines as `lines` must show them. The load wait ends in one of two ways: the
// viewer is seen loading and then done; or it loaded and drew the scene between two polls (the
// first poll may even be answered before the open request, since requests travel on contexts of
// their own), so it is never seen loading and the wait runs out its turns, as a small scene on a
// busy machine may. A wait that saw the viewer loading must end with the viewer done.
std::vector<std::string> HandOverLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> expected = {"@@@ moveSceneFile -S", "@@@ moveSceneFile -E",
                                         "@@@ stateCheckSceneLoad() -S", "@@@ loadScene -S",
                                         "@@@ loadScene -E"};
    if (std::find(lines.begin(), lines.end(), "LOAD Process: Server Status NOT Ready") != lines.end())
        expected.insert(expected.end(),
                        {"LOAD Process: Server Status NOT Ready", "LOAD Process: Server Status Ready"});
    else
        expected.insert(expected.end(),
                        {"Wait 5 times for the status to change =======", "LOAD Process: need timeout",
                         "LOAD Process: WAIT timeout", "LOAD Process: timeout"});
    expected.insert(expected.end(), {"@@@ stateCheckSceneLoad() -E", "@@@ deleteSceneFile -S",
                                     "@@@ deleteSceneFile -E", "@@@ Scene load Complete!"});
    return expected;
}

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
        for (const char* name : {"TMPDIR", "Temp", "ProgramFiles", "HALVO_IPC_ADDRESS",
                                 "HALVO_RUNTIME_SETTINGS", Platform::kOutputFileVariable, "XDG_RUNTIME_DIR"})
            saved_.emplace_back(name, Platform::ReadEnvironmentVariable(name));
#ifdef _WIN32
        const std::string address = "ipc://halvo-e2e-" + scratch_.Path().filename().string();
        ASSERT_TRUE(Platform::WriteEnvironmentVariable("Temp", temp_.native()));
#else
        const std::string address = "ipc://" + Platform::ToNarrow(scratch_.Path() / "channel");
        ASSERT_TRUE(Platform::WriteEnvironmentVariable("TMPDIR", temp_.native()));
        // The viewers' single-instance lock in a runtime folder of this test's own: a viewer of any
        // other run on the machine neither keeps this test's viewers from starting nor is waited for.
        const fs::path runtime = scratch_.Path() / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_TRUE(Platform::WriteEnvironmentVariable("XDG_RUNTIME_DIR", runtime.native()));
#endif
        ASSERT_TRUE(
            Platform::WriteEnvironmentVariable("HALVO_IPC_ADDRESS", Platform::FromNarrow(address).native()));
        ASSERT_TRUE(Platform::WriteEnvironmentVariable("HALVO_RUNTIME_SETTINGS", settings_.native()));
        // The viewers that the clients start say here what they print, and why one ended.
        ASSERT_TRUE(
            Platform::WriteEnvironmentVariable(Platform::kOutputFileVariable, viewerOutput_.native()));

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
        // A client or viewer that a failed check left running (without a host neither ends by
        // itself) is ended here: the test program must end, and the next test must find no viewer.
        for (ClientRun& run : runs_)
            if (!run.program->WaitFor(30s))
            {
                ADD_FAILURE() << "a client was still running at the end of the test:\n" << run.Text();
                for (int attempt = 0; attempt < 10 && !run.program->WaitFor(1s); ++attempt)
                    Kill(findProcessByName("HalvoClient"));
            }
        // A viewer has ended only once its single-instance lock is free as well: a process leaves the
        // look-up by image name early in its end, while its files, the lock among them, go later.
        const auto viewerGone = []
        {
            return findProcessByName("HalvoViewer") == 0 &&
                   !Platform::SingleInstanceLock::IsHeld(Platform::kViewerInstanceName);
        };
        if (!WaitFor(viewerGone, 10s))
            for (int attempt = 0; attempt < 10 && !viewerGone(); ++attempt)
            {
                Kill(findProcessByName("HalvoViewer"));
                std::this_thread::sleep_for(1s);
            }
        if (HasFailure())
            std::cout << "The viewers' output:\n" << ReadFile(viewerOutput_) << std::endl;
        // Only now: the wait above asks for the lock in this test's own runtime folder.
        for (const auto& [name, value] : saved_)
        {
            if (value)
                Platform::WriteEnvironmentVariable(name, *value);
            else if (name == "TMPDIR")
                Platform::WriteEnvironmentVariable(name, systemTemp_.native());
            else if (name.rfind("HALVO_", 0) == 0 || name == "XDG_RUNTIME_DIR")
                Platform::WriteEnvironmentVariable(name, {}); // empty counts as not set
        }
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

    ClientRun& StartClient(const fs::path& scene, const std::vector<std::string>& options = {"--dccZbrush"})
    {
        const fs::path output = scratch_.Path() / ("client-" + std::to_string(runs_.size()));
        std::vector<std::string> arguments = {Platform::ToNarrow(scene)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        runs_.push_back({std::make_unique<ProgramRun>(client_, arguments, output)});
        return runs_.back();
    }

    // What the plug-in exports for an OBJ, as tools/run.sh does: the OBJ, its material library and
    // the texture it names, in a folder of its own. A cube facing every way, all of it in the
    // texture's one colour.
    fs::path ExportTexturedObj(const std::string& job)
    {
        const fs::path folder = PluginFolder() / job;
        std::string obj = "mtllib model.mtl\nusemtl textured\n";
        const char* corners[] = {"-1 -1 -1", "1 -1 -1", "1 1 -1", "-1 1 -1",
                                 "-1 -1 1",  "1 -1 1",  "1 1 1",  "-1 1 1"};
        for (const char* corner : corners)
            obj += std::string("v ") + corner + "\n";
        obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5},
                                 {4, 8, 7, 3}, {1, 5, 8, 4}, {2, 3, 7, 6}};
        for (const auto& face : faces)
            obj += "f " + std::to_string(face[0]) + "/1 " + std::to_string(face[1]) + "/2 " +
                   std::to_string(face[2]) + "/3 " + std::to_string(face[3]) + "/4\n";
        WriteFile(folder / "model.obj", obj);
        WriteFile(folder / "model.mtl", "newmtl textured\nKa 1 1 1\nKd 1 1 1\nmap_Kd textures/colour.bmp\n");
        WriteFile(folder / "textures" / "colour.bmp", SolidBmp(8, 8, kTextureColour));
        return folder / "model.obj";
    }

    // An uncompressed 24-bit BMP of one colour (red, green, blue).
    static std::string SolidBmp(int width, int height, const std::array<uint8_t, 3>& colour)
    {
        const int row = (width * 3 + 3) / 4 * 4;
        const uint32_t size = 54 + static_cast<uint32_t>(row * height);
        std::string bytes(size, '\0');
        auto put = [&](size_t at, uint32_t value, int count)
        {
            for (int i = 0; i < count; ++i)
                bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put(2, size, 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, static_cast<uint32_t>(width), 4);
        put(22, static_cast<uint32_t>(height), 4);
        put(26, 1, 2);
        put(28, 24, 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
                bytes[at] = static_cast<char>(colour[2]);
                bytes[at + 1] = static_cast<char>(colour[1]);
                bytes[at + 2] = static_cast<char>(colour[0]);
            }
        return bytes;
    }

    static constexpr std::array<uint8_t, 3> kTextureColour = {230, 30, 40};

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
    const fs::path viewerOutput_ = scratch_.Path() / "viewer-output.txt";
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
    // The boot's three waiting turns count the turns in which the viewer's channel could not be
    // connected yet: a viewer slow to open it (Wine starting one on a busy machine) leaves fewer, or none.
    size_t turnsToConnect = 0;
    for (const std::string& line : lines)
    {
        if (line.find("Successful IPCClient start") != std::string::npos)
            break;
        turnsToConnect += line == "@@@ stateCheckStartViewer() while" ? 1 : 0;
    }
    const size_t waitingTurns = turnsToConnect < 4 ? 4 - std::max<size_t>(turnsToConnect, 1) : 0;
    std::vector<std::string> expected = {"@@@ stateCheckStartViewer() -S", "@@@ bootHalvoViewer() -S",
                                         "@@@ bootHalvoViewer() -E", "@@@ stateCheckStartViewer() while"};
    expected.insert(expected.end(), waitingTurns, "Wait 3 times for the status to change =======");
    expected.push_back("BOOT Process serverStatus : Ready +++++++++++++");
    expected.push_back("@@@ stateCheckStartViewer() -E");
    const std::vector<std::string> handOver = HandOverLines(lines);
    expected.insert(expected.end(), handOver.begin(), handOver.end());
    EXPECT_TRUE(InOrder(lines, expected)) << run.Text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Wait 3 times for the status to change ======="),
              static_cast<std::ptrdiff_t>(waitingTurns))
        << run.Text();
    for (const std::string& line : lines)
        EXPECT_TRUE(line.rfind("[ERROR]", 0) != 0 && line.find("TIME_OUT") == std::string::npos) << line;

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
    const std::vector<std::string> handOver = HandOverLines(second.Lines());
    expected.insert(expected.end(), handOver.begin(), handOver.end());
    EXPECT_TRUE(InOrder(second.Lines(), expected)) << second.Text();
    EXPECT_FALSE(second.Printed("@@@ bootHalvoViewer() -S"));
    // The first may find the viewer silent while it waits for the first import on the second's
    // behalf, or miss its load between two polls; its folder goes once the viewer has said it is done.
    EXPECT_TRUE(InOrder(first.Lines(),
                        {"@@@ moveSceneFile -E", "@@@ stateCheckSceneLoad() -E", "@@@ Scene load Complete!"}))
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
    // The viewer, started without a terminal, still says why it ended: in the file it was given.
    EXPECT_NE(ReadFile(viewerOutput_).find("Halvo runtime error occurred."), std::string::npos);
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
    EXPECT_TRUE(InOrder(run.Lines(), HandOverLines(run.Lines()))) << run.Text();
    EXPECT_TRUE(fs::exists(desk / "model.fbx"));
    EXPECT_EQ(ReadFile(desk / "notes.txt"), "mine");
    EndHost();
    ASSERT_TRUE(run.program->WaitFor(30s));
    EXPECT_EQ(run.program->ExitCode(), 0);
}

// An OBJ exported with its material library and texture is handed over whole: the texture is read
// from the hand-over folder at the first draw and shows in the frame; only then does the folder go,
// and nothing of the export is left in the plug-in's folder.
TEST_F(ClientPluginFlowTest, TexturedObjIsShownWithItsTextureAndLeavesNothingBehind)
{
    const fs::path scene = ExportTexturedObj("job-obj");
    ClientRun& run = StartClient(scene);
    ASSERT_TRUE(WaitFor([&] { return run.Printed("@@@ Scene load Complete!"); }, 90s)) << run.Text();
    EXPECT_TRUE(InOrder(run.Lines(), HandOverLines(run.Lines()))) << run.Text();
    EXPECT_FALSE(fs::exists(scene.parent_path()));
    // The plug-in's folder holds nothing but the empty export folder.
    std::vector<fs::path> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(PluginFolder()))
        left.push_back(entry.path().lexically_relative(PluginFolder()));
    EXPECT_EQ(left, (std::vector<fs::path>{"export"}));

    const uint32_t viewerProcess = findProcessByName("HalvoViewer");
    std::this_thread::sleep_for(1500ms);
    EndHost();
    ASSERT_TRUE(run.program->WaitFor(30s));
    EXPECT_EQ(run.program->ExitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return !Platform::IsProcessRunning(viewerProcess); }, 10s));
    if (!DrawsLitScenes())
        GTEST_SKIP() << kNoLitScenes;
    // The last frame shows the texture in both eyes' halves. Read as the options rows read it, again
    // until it does: the viewer may still be drawing when it is first read.
    std::pair<size_t, size_t> textured{0, 0};
    int width = 0;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            const Picture frame = ReadPng(capture_);
            width = frame.width;
            const size_t half = static_cast<size_t>(frame.width / 2) * frame.height;
            textured = {TexturePixels(frame, 0, frame.width / 2),
                        TexturePixels(frame, frame.width / 2, frame.width)};
            return frame.width > 0 && textured.first > half / 100 && textured.second > half / 100;
        },
        20s))
        << "frame width " << width << ", textured pixels " << textured.first << " and " << textured.second
        << "; viewer " << viewerProcess;
}

// The client's options as the plug-in may pass them, one row each: real scale opens the export where
// it is and neither moves nor removes it; without the host option the viewer is started for no host
// ("--pid 0") and the client follows nothing, so both run until they are ended.
struct OptionsCase
{
    const char* name;
    std::vector<std::string> options;
    bool moved;
    bool followsHost;
};

class ClientPluginFlowOptionsTest : public ClientPluginFlowTest,
                                    public ::testing::WithParamInterface<OptionsCase>
{
};

TEST_P(ClientPluginFlowOptionsTest, OptionsOfTheCommandLine)
{
    const OptionsCase& test = GetParam();
    const fs::path scene = ExportTexturedObj("job");
    const std::string obj = ReadFile(scene);
    const std::string mtl = ReadFile(scene.parent_path() / "model.mtl");
    ClientRun& run = StartClient(scene, test.options);
    ASSERT_TRUE(WaitFor([&] { return run.Printed("@@@ Scene load Complete!"); }, 90s)) << run.Text();
    // Whether the load wait sees the viewer busy and then ready, or runs out its turns because the
    // viewer loaded this small scene between two polls, is timing; that the scene is shown is not
    // (checked in the frame below).
    EXPECT_TRUE(InOrder(run.Lines(),
                        {"@@@ loadScene -S", "@@@ stateCheckSceneLoad() -E", "@@@ Scene load Complete!"}))
        << run.Text();
    EXPECT_EQ(run.Printed("@@@ moveSceneFile -S"), test.moved);
    EXPECT_EQ(fs::exists(scene.parent_path()), !test.moved);
    if (!test.moved)
    {
        EXPECT_EQ(ReadFile(scene), obj);
        EXPECT_EQ(ReadFile(scene.parent_path() / "model.mtl"), mtl);
        EXPECT_TRUE(fs::exists(scene.parent_path() / "textures" / "colour.bmp"));
    }
    EXPECT_TRUE(!fs::exists(PluginFolder() / "export") || fs::is_empty(PluginFolder() / "export"));

    const uint32_t viewerProcess = findProcessByName("HalvoViewer");
    ASSERT_NE(viewerProcess, 0u);
#ifndef _WIN32
    std::string commandLine = ReadFile("/proc/" + std::to_string(viewerProcess) + "/cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    EXPECT_EQ(commandLine, Platform::ToNarrow(viewer_) + " --dccZbrush --pid " +
                               std::to_string(test.followsHost ? host_ : 0) + " ");
#endif
    // The viewer shows the textured model: a frame it submits has the texture's colour. Frames are
    // saved while it runs, so the capture is read again until one shows it.
    size_t textured = 0;
    EXPECT_TRUE(!DrawsLitScenes() || WaitFor(
                                         [&]
                                         {
                                             const Picture frame = ReadPng(capture_);
                                             textured = TexturePixels(frame, 0, frame.width);
                                             return textured >
                                                    static_cast<size_t>(frame.width) * frame.height / 1000;
                                         },
                                         20s))
        << textured;
    EndHost();
    if (!test.followsHost)
    {
        // Neither the client nor the viewer ends with the host: both are ended here.
        EXPECT_FALSE(run.program->WaitFor(2s));
        Kill(findProcessByName("HalvoClient"));
        Kill(viewerProcess);
    }
    ASSERT_TRUE(run.program->WaitFor(30s));
    if (test.followsHost)
    {
        EXPECT_EQ(run.program->ExitCode(), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return !Platform::IsProcessRunning(viewerProcess); }, 10s));
    if (!DrawsLitScenes())
        GTEST_SKIP() << kNoLitScenes;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClientPluginFlowOptionsTest,
    ::testing::Values(OptionsCase{"RealScale", {"--realScale", "--dccZbrush"}, false, true},
                      OptionsCase{"WithoutHostOption", {}, true, false}),
    [](const ::testing::TestParamInfo<OptionsCase>& row) { return std::string(row.param.name); });

// A client killed right after its move leaves its hand-over folder; the next hand-over removes it,
// and its own, so that the export folder ends empty.
TEST_F(ClientPluginFlowTest, FolderOfAKilledClientGoesAtTheNextHandOver)
{
    ClientRun& killed = StartClient(Export("killed"));
    ASSERT_TRUE(WaitFor([&] { return killed.Printed("@@@ moveSceneFile -E"); }, 60s)) << killed.Text();
    Kill(findProcessByName("HalvoClient"));
    ASSERT_TRUE(killed.program->WaitFor(30s));
    ASSERT_FALSE(fs::is_empty(PluginFolder() / "export"));

    ClientRun& next = StartClient(Export("next"));
    ASSERT_TRUE(WaitFor([&] { return next.Printed("@@@ Scene load Complete!"); }, 90s)) << next.Text();
    EXPECT_TRUE(next.Printed("@@@ deleteSceneFile -E")) << next.Text();
    std::vector<fs::path> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(PluginFolder() / "export"))
        left.push_back(entry.path().filename());
    EXPECT_TRUE(left.empty()) << (left.empty() ? "" : left.front().string());
    EndHost();
    ASSERT_TRUE(next.program->WaitFor(30s));
    EXPECT_EQ(next.program->ExitCode(), 0);
}
