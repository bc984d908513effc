// The viewer program as a person and the client meet it: started as a process on the simulated
// display runtime, driven over its command channel, ended by its commands, its host or the runtime.
// What it did is read from its exit code, its output and the runtime's call log.

#include "platform/Process.h"
#include "tests/importer/FbxTestSupport.h" // TempFolder
#include "tests/support/IpcTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "viewer/CommandMessages.h"
#include "viewer/ViewerCommands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/req.h>
#include <optional>
#include <regex>
#include <stb_image.h>
#include <thread>
#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#endif

namespace
{

using namespace HalvoViewer;
using namespace std::chrono_literals;
using Testing::ProgramRun;
using Testing::ReadWholeFile;
using Testing::SetEnvironment;

const std::filesystem::path kViewer = HALVO_VIEWER_PROGRAM;
const std::filesystem::path kDemoScene = HALVO_DEMO_SCENE;

// A viewer on a small simulated panel, with its own command channel, runtime folder and call log.
class ViewerProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Private: it is also the viewer's runtime folder.
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        SetEnvironment("HALVO_IPC_ADDRESS", address_.c_str());
        SetEnvironment("HALVO_RUNTIME_SETTINGS", (folder_ / "runtime.ini").string());
        SetEnvironment("HALVO_MESSAGEBOX_ANSWER", "ok");
#ifndef _WIN32
        // The single-instance lock lives in the runtime folder: one per test.
        SetEnvironment("XDG_RUNTIME_DIR", folder_.string());
#endif
        settings_ = "panel_width_px = 320\npanel_height_px = 180\ncall_log = " + CallLogPath().string() +
                    "\ncapture_png = " + CapturePath().string() + "\ncapture_frame = 0\n";
    }

    void TearDown() override
    {
        viewers_.clear();
        for (const char* name : {"HALVO_IPC_ADDRESS", "HALVO_RUNTIME_SETTINGS", "HALVO_REGISTRY_FILE"})
            SetEnvironment(name, "");
#ifndef _WIN32
        SetEnvironment("XDG_RUNTIME_DIR", "");
#endif
    }

    std::filesystem::path CallLogPath() const
    {
        return folder_ / "calls.log";
    }
    std::filesystem::path CapturePath() const
    {
        return folder_ / "frame.png";
    }
    std::string CallLog() const
    {
        return ReadWholeFile(CallLogPath());
    }

    ProgramRun& Start(const std::string& extraSettings = "", std::vector<std::string> arguments = {"--ogl"})
    {
        std::ofstream(folder_ / "runtime.ini") << settings_ << extraSettings;
        // A name of its own for every run: a case never reads what an earlier case's program wrote.
        const auto stem = folder_ / ("viewer" + std::to_string(runsStarted_++));
        viewers_.push_back(std::make_unique<ProgramRun>(kViewer, arguments, stem));
        return *viewers_.back();
    }

    // Sends one command and waits for its reply; none when the viewer does not answer in time.
    std::optional<Viewer::ReplyRecord> Send(const Viewer::ViewerCommand& command,
                                            std::chrono::milliseconds timeout = 10s)
    {
        flatbuffers::FlatBufferBuilder payload;
        command.Serialize(payload);
        flatbuffers::FlatBufferBuilder request;
        Viewer::BuildRequest(request, command.GetCommandType(), payload.GetBufferPointer(),
                             payload.GetSize());

        nng_socket socket;
        if (nng_req0_open(&socket) != 0)
            return std::nullopt;
        nng_setopt_ms(socket, NNG_OPT_RECVTIMEO, static_cast<nng_duration>(timeout.count()));
        nng_setopt_ms(socket, NNG_OPT_SENDTIMEO, static_cast<nng_duration>(timeout.count()));
        std::optional<Viewer::ReplyRecord> reply;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The viewer listens only once its start-up has come that far: retry the dial until then.
        while (nng_dial(socket, address_.c_str(), nullptr, 0) != 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                nng_close(socket);
                return std::nullopt;
            }
            std::this_thread::sleep_for(50ms);
        }
        void* bytes = nullptr;
        size_t size = 0;
        if (nng_send(socket, request.GetBufferPointer(), request.GetSize(), 0) == 0 &&
            nng_recv(socket, &bytes, &size, NNG_FLAG_ALLOC) == 0)
        {
            Viewer::ReplyRecord record;
            if (Viewer::ReadReply(bytes, size, record))
                reply = record;
            nng_free(bytes, size);
        }
        nng_close(socket);
        return reply;
    }

    // Opens a scene and waits until the viewer has installed it (its state goes back to 0).
    void OpenAndWait(const std::filesystem::path& scene)
    {
        Viewer::OpenSceneCommand open(nullptr);
        open.SetPath(scene);
        ASSERT_TRUE(Send(open, 60s).has_value()); // the first request also waits for the start-up
        Viewer::GetViewerStateCommand state(nullptr);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;)
        {
            const auto reply = Send(state);
            ASSERT_TRUE(reply.has_value());
            if (reply->result == 0)
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the scene never finished loading";
            std::this_thread::sleep_for(100ms);
        }
    }

    // The number of the last frame the runtime received.
    int LastSubmittedFrame() const
    {
        static const std::regex submit(R"(corvane_tlSubmit\w+ 0 frame=(\d+))");
        int last = 0;
        const std::string log = CallLog();
        for (std::sregex_iterator it(log.begin(), log.end(), submit), end; it != end; ++it)
            last = std::max(last, std::stoi((*it)[1]));
        return last;
    }

    // Waits until the runtime has received `count` more frames.
    void WaitForFrames(int count)
    {
        const int target = LastSubmittedFrame() + count;
        for (int i = 0; i < 400 && LastSubmittedFrame() < target; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(LastSubmittedFrame(), target) << "the viewer stopped submitting frames";
    }

    // The pixels of the last captured frame that show the model: the clear colour is a grey, the
    // model's copper and slate are not. Read while the viewer runs: on Windows a frame that cannot be
    // renamed over the file a reader holds is written in place, so a read may meet half a frame; the
    // next frames are whole again.
    std::optional<int> CapturedModelPixels() const
    {
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels = nullptr;
        for (int attempt = 0; attempt < 40 && pixels == nullptr; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(25ms);
            pixels = stbi_load(CapturePath().string().c_str(), &width, &height, &channels, 4);
        }
        if (pixels == nullptr)
            return std::nullopt;
        int model = 0;
        for (int i = 0; i < width * height; ++i)
            model += std::abs(int(pixels[4 * i]) - int(pixels[4 * i + 2])) > 20;
        stbi_image_free(pixels);
        return model;
    }

    // True when the viewer ends by itself within `timeout`; otherwise it is stopped by command, so
    // that a viewer that should have ended does not hold the test up, and false.
    bool EndsByItself(ProgramRun& viewer, std::chrono::milliseconds timeout = 60s)
    {
        if (viewer.WaitFor(timeout))
            return true;
        Send(Viewer::StopViewerCommand(nullptr));
        viewer.WaitFor(30s);
        return false;
    }

    // A viewer stopped right after its start answers once its start-up is done, which a busy machine
    // may take well over the usual wait for a reply.
    void Stop(ProgramRun& viewer)
    {
        ASSERT_TRUE(Send(Viewer::StopViewerCommand(nullptr), 60s).has_value())
            << viewer.Output() << viewer.Errors();
        ASSERT_TRUE(viewer.WaitFor(30s));
        EXPECT_EQ(viewer.ExitCode(), 0) << viewer.Output() << viewer.Errors();
    }

    Testing::TempFolder temp_;
    const std::filesystem::path folder_ = temp_.Path();
    Testing::IpcTestAddress address_;
    std::string settings_;
    std::vector<std::unique_ptr<ProgramRun>> viewers_;
    int runsStarted_ = 0;
};

// Where the call log shows `first` before `second` (both must be there).
::testing::AssertionResult InOrder(const std::string& log, const std::string& first,
                                   const std::string& second)
{
    const size_t a = log.rfind(first);
    const size_t b = log.rfind(second);
    if (a == std::string::npos || b == std::string::npos || a > b)
        return ::testing::AssertionFailure()
               << "expected \"" << first << "\" before \"" << second << "\" in\n"
               << log;
    return ::testing::AssertionSuccess();
}

TEST_F(ViewerProgramTest, ShowsAnOpenedSceneToBothEyesFromTheirOwnViewpoints)
{
    ProgramRun& viewer = Start();
    OpenAndWait(kDemoScene);
    // A few frames with the scene in place, then the last one is the captured one.
    const int loaded = LastSubmittedFrame();
    for (int i = 0; i < 200 && LastSubmittedFrame() < loaded + 3; ++i)
        std::this_thread::sleep_for(50ms);
    Stop(viewer);

    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(CapturePath().string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << "no captured frame";
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 180);
    // The clear colour is a grey; the model's copper and slate are not.
    auto isModel = [&](int x, int y)
    {
        const stbi_uc* p = pixels + 4 * (y * width + x);
        return std::abs(int(p[0]) - int(p[2])) > 20;
    };
    int left = 0, right = 0, different = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
        {
            const bool l = isModel(x, y), r = isModel(x + width / 2, y);
            left += l;
            right += r;
            different += l != r;
        }
    stbi_image_free(pixels);
    EXPECT_GT(left, 500) << "the left eye sees no model";
    EXPECT_GT(right, 500) << "the right eye sees no model";
    // The eyes are 64 mm apart: the model lands at different places in the two images.
    EXPECT_GT(different, 50);

    const std::string log = CallLog();
    EXPECT_TRUE(InOrder(log, "corvane_tlEnableStereo 0 off", "corvane_tlEndSession 0"));
    EXPECT_TRUE(InOrder(log, "corvane_tlEndSession 0", "corvane_tlDestroySession 0"));
}

// Start-up failures before any window: each ends the program with -1 after its message, and a
// session made on the way is not left behind.
TEST_F(ViewerProgramTest, StartUpFailuresEndTheProgramWithTheirMessage)
{
    struct Case
    {
        const char* settings;
        const char* message;
        const char* logged;    // must be in the call log
        const char* notLogged; // must not be
    };
    const Case cases[] = {
        {"no_device = true\n", "There are no Orvel Displays.", "corvane_tlEnumerateDevices -18",
         "corvane_tlCreateSession"},
        {"fail = CreateSession -6\n", "CreateSession Error.", "corvane_tlCreateSession -6",
         "corvane_tlBeginSession"},
        {"fail = BeginSession -3\n", "BeginSession Error.", "corvane_tlDestroySession 0", "corvane_tlSubmit"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        std::filesystem::remove(CallLogPath());
        ProgramRun& viewer = Start(c.settings);
        ASSERT_TRUE(viewer.WaitFor(60s));
        EXPECT_EQ(viewer.ExitCode(), -1);
        EXPECT_NE(viewer.Output().find(c.message), std::string::npos) << viewer.Output();
        EXPECT_NE(viewer.Errors().find(std::string("Halvo runtime error occurred.\n") + c.message),
                  std::string::npos)
            << viewer.Errors();
        const std::string log = CallLog();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find(c.notLogged), std::string::npos) << log;
        viewers_.clear();
    }
}

TEST_F(ViewerProgramTest, RuntimeWithoutEveryEntryIsNotUsed)
{
#ifdef _WIN32
    GTEST_SKIP() << "the runtime's location comes from the real registry here; the binding's own tests cover "
                    "a runtime without every entry";
#else
    const auto install = folder_ / "install";
    std::filesystem::create_directories(install / "lib");
    std::filesystem::copy_file(HALVO_TEST_RUNTIME_PARTIAL_PATH, install / "lib" / "libholo_runtime.so");
    std::ofstream(folder_ / "registry.ini")
        << "SOFTWARE\\Corvane Corporation\\Orvel Display\tPath\t" << install.string() << "/\n";
    SetEnvironment("HALVO_REGISTRY_FILE", (folder_ / "registry.ini").string());
    ProgramRun& viewer = Start();
    ASSERT_TRUE(viewer.WaitFor(60s));
    EXPECT_EQ(viewer.ExitCode(), -1);
    EXPECT_NE(viewer.Output().find("Runtime is not found."), std::string::npos) << viewer.Output();
    EXPECT_NE(viewer.Errors().find("[XR Runtime is not installed]"), std::string::npos) << viewer.Errors();
#endif
}

#ifndef _WIN32
// Without XDG_RUNTIME_DIR the single-instance lock lies below the home. When that place cannot be
// used, the viewer says why after its line, instead of leaving the user to guess.
TEST_F(ViewerProgramTest, LockThatCannotBeMadeIsReportedWithItsCause)
{
    const std::filesystem::path home = folder_ / "home";
    std::filesystem::create_directory(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all);
    std::ofstream(home / ".halvo-runtime") << "taken";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    SetEnvironment("HOME", home.string());
    SetEnvironment("XDG_RUNTIME_DIR", "");
    ProgramRun& viewer = Start();
    const bool ended = viewer.WaitFor(60s);
    SetEnvironment("HOME", savedHome);
    ASSERT_TRUE(ended);
    EXPECT_EQ(viewer.ExitCode(), -1);
    EXPECT_NE(viewer.Output().find("Failed to create Application Mutex.\n" + home.string() +
                                   "/.halvo-runtime is not a folder (a link or a file is in its place)\n"),
              std::string::npos)
        << viewer.Output();
}
#endif

TEST_F(ViewerProgramTest, SecondInstanceGivesUpWhenTheUserCancels)
{
    ProgramRun& first = Start();
    ASSERT_TRUE(Send(Viewer::GetViewerStateCommand(nullptr)).has_value()) << first.Output() << first.Errors();
    SetEnvironment("HALVO_MESSAGEBOX_ANSWER", "cancel");
    ProgramRun& second = Start();
    ASSERT_TRUE(second.WaitFor(30s));
    EXPECT_EQ(second.ExitCode(), -1);
    EXPECT_NE(second.Output().find("HalvoViewer.exe has already started."), std::string::npos);
    EXPECT_NE(second.Errors().find("This application has already started.\nPlease retry again."),
              std::string::npos);
    Stop(first);
}

// Ways out of the frame loop: each still shuts down in order with exit code 0.
TEST_F(ViewerProgramTest, FrameLoopEndsOnRuntimeFailures)
{
    struct Case
    {
        const char* settings;
        const char* message; // on standard output and in the error box; none: the loop ends silently
        const char* logged;  // calls the runtime saw, one after the other
        int submitted;       // frames the runtime received
    };
    const Case cases[] = {
        {"leave_running_after_frames = 5\n", "Session state is NOT RUNNING.",
         "(leaves the running state)\ncorvane_tlGetSessionState 0 state=10\ncorvane_tlEnableStereo 0 off", 5},
        {"fail_pose = 1\n", "GetCachedPose(LET_EYE) Error.", "corvane_tlGetCachedPose -15 index=1", 0},
        {"fail_projection = 2\n", "GetProjection(RIGHT_EYE) Error.", "corvane_tlGetProjection -15 index=2",
         0},
        // The session leaves the running state between the two checks of the second frame (its
        // fifth poll since it runs): that frame does nothing more, the next one's check reports it.
        {"leave_running_at_poll = 5\n", "Session state is NOT RUNNING.",
         "corvane_tlGetSessionState 0 state=10\nrepeated 1 more times\ncorvane_tlEnableStereo 0 off", 1},
        // A failed display specification ends the loop without a word.
        {"fail = GetDisplaySpec -3\n", nullptr,
         "corvane_tlGetDisplaySpec -3 (fault from the settings)\ncorvane_tlEnableStereo 0 off", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        std::filesystem::remove(CallLogPath());
        ProgramRun& viewer = Start(c.settings);
        ASSERT_TRUE(EndsByItself(viewer)) << "the frame loop went on";
        EXPECT_EQ(viewer.ExitCode(), 0) << viewer.Output() << viewer.Errors();
        if (c.message != nullptr)
        {
            EXPECT_NE(viewer.Output().find(c.message), std::string::npos) << viewer.Output();
            EXPECT_NE(viewer.Errors().find(std::string("Halvo runtime error occurred.\n") + c.message),
                      std::string::npos)
                << viewer.Errors();
        }
        else
        {
            EXPECT_EQ(viewer.Output().find("Error."), std::string::npos) << viewer.Output();
            EXPECT_EQ(viewer.Errors().find("Halvo runtime error"), std::string::npos) << viewer.Errors();
        }
        EXPECT_NE(viewer.Output().find("Session disconnected."), std::string::npos);
        const std::string log = CallLog();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(LastSubmittedFrame(), c.submitted) << log;
        EXPECT_TRUE(InOrder(log, "corvane_tlEndSession 0", "corvane_tlDestroySession 0"));
        viewers_.clear();
    }
}

// Monitor rectangles no stereo frame can be made for: wider than the integer range (the session's
// sizes saturate), upside down, or wider than the largest texture. The window is placed with the session's
// sizes, render targets of that size cannot be made, and the renderer's error ends the program with 1, the
// session closed in order.
TEST_F(ViewerProgramTest, UnusableMonitorRectangleEndsWithTheRendererError)
{
    struct Case
    {
        const char* rectangle;
        const char* size;
    };
    const Case cases[] = {
        {"-2147483648 0 2147483647 180", "2147483647 x 180"},
        {"0 180 320 0", "320 x -180"},
        // A side-by-side frame wider than any texture: asked for, a graphics driver may even crash.
        {"0 0 1073741823 180", "1073741823 x 180"},
        {"0 0 8193 180", "8193 x 180"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rectangle);
        std::filesystem::remove(CallLogPath());
        ProgramRun& viewer = Start(std::string("monitor_rect = ") + c.rectangle + "\n");
        ASSERT_TRUE(EndsByItself(viewer));
        EXPECT_EQ(viewer.ExitCode(), 1) << viewer.Output() << viewer.Errors();
        EXPECT_NE(viewer.Errors().find("Failed to initialize renderer."), std::string::npos)
            << viewer.Errors();
        EXPECT_NE((viewer.Output() + viewer.Errors())
                      .find(std::string("cannot create the render targets of a ") + c.size + " display"),
                  std::string::npos)
            << viewer.Output() << viewer.Errors();
        EXPECT_TRUE(InOrder(CallLog(), "corvane_tlEndSession 0", "corvane_tlDestroySession 0"));
        viewers_.clear();
    }
}

TEST_F(ViewerProgramTest, FailingEndSessionIsReportedAndTheSessionNotDestroyed)
{
    ProgramRun& viewer = Start("fail = EndSession -13\n");
    Stop(viewer);
    EXPECT_NE(viewer.Output().find("EndSession Error."), std::string::npos) << viewer.Output();
    EXPECT_NE(viewer.Errors().find("[A session is not running]"), std::string::npos) << viewer.Errors();
    EXPECT_EQ(CallLog().find("corvane_tlDestroySession"), std::string::npos);
}

TEST_F(ViewerProgramTest, AimEditingShowsTheMonoViewAndSubmitsNothing)
{
    ProgramRun& viewer = Start();
    Viewer::EditCameraAimCommand edit(nullptr);
    edit.SetEnable(true);
    ASSERT_TRUE(Send(edit).has_value());
    const int before = LastSubmittedFrame();
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(Send(Viewer::GetViewerStateCommand(nullptr)).has_value());
    EXPECT_EQ(LastSubmittedFrame(), before);

    edit.SetEnable(false);
    ASSERT_TRUE(Send(edit).has_value());
    for (int i = 0; i < 100 && LastSubmittedFrame() <= before; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(LastSubmittedFrame(), before);
    Stop(viewer);
}

// The frame loop applies the user's clip and real-scale settings on every frame. Real scale exists
// only for the ZBrush host: for any other host a real scale that a command switches on is switched
// off again before the frame is drawn, and the model keeps its size; for the ZBrush host the model
// is shown at its real size, which here is another size.
TEST_F(ViewerProgramTest, RealScaleOfACommandIsShownOnlyForTheZBrushHost)
{
    struct Case
    {
        const char* host;
        bool shown;
    };
    for (const Case& c : {Case{"--dccMaya", false}, Case{"--dccZbrush", true}})
    {
        SCOPED_TRACE(c.host);
        ProgramRun& viewer = Start("", {"--ogl", c.host});
        OpenAndWait(kDemoScene);
        // The turning model stands still at its first frame, so that only its size can change.
        Viewer::SetAnimationFrameCommand still(nullptr);
        still.SetFrame(0);
        still.SetFps(30.0f);
        ASSERT_TRUE(Send(still).has_value());
        WaitForFrames(3);
        const std::optional<int> before = CapturedModelPixels();

        Viewer::SetRealScaleCommand realScale(nullptr);
        realScale.SetRealScaleEnabled(true);
        realScale.SetRealScale(true);
        ASSERT_TRUE(Send(realScale).has_value());
        WaitForFrames(3);
        const std::optional<int> after = CapturedModelPixels();
        Stop(viewer);
        viewers_.clear();

        ASSERT_TRUE(before && after) << "no captured frame";
        EXPECT_GT(*before, 500) << "no model in the frame";
        if (c.shown)
            EXPECT_GT(std::abs(*after - *before), *before / 4)
                << *before << " model pixels before, " << *after << " after";
        else
            EXPECT_EQ(*after, *before);
    }
}

#ifdef _WIN32
// Direct3D 11 is the default graphics path on Windows: its frames reach the runtime through its
// own submission entry.
TEST_F(ViewerProgramTest, DefaultPathSubmitsThroughDirect3D11)
{
    ProgramRun& viewer = Start("", {});
    ASSERT_TRUE(Send(Viewer::GetViewerStateCommand(nullptr)).has_value())
        << viewer.Output() << viewer.Errors();
    for (int i = 0; i < 200 && LastSubmittedFrame() < 3; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(CallLog().find("corvane_tlSubmitD3d11 0 frame="), std::string::npos) << CallLog();
    Stop(viewer);
}
#else
TEST_F(ViewerProgramTest, EndsWhenItsHostProcessEnds)
{
    // The host lives until the viewer has answered: a busy machine may take longer than any fixed
    // life to start the viewer, which would then rightly end before it answers.
    const uint32_t host = Platform::StartProcess("/bin/sleep", {"600"});
    ASSERT_NE(host, 0u);
    const std::string pid = std::to_string(host);
    ProgramRun& viewer = Start("", {"--ogl", "--dccZbrush", "--pid", pid});
    const bool answered = Send(Viewer::GetViewerStateCommand(nullptr), 60s).has_value();
    kill(static_cast<pid_t>(host), SIGKILL);
    waitpid(static_cast<pid_t>(host), nullptr, 0);
    ASSERT_TRUE(answered) << viewer.Output() << viewer.Errors();
    ASSERT_TRUE(viewer.WaitFor(30s)) << "the viewer did not notice that its host ended";
    EXPECT_EQ(viewer.ExitCode(), 0);
    EXPECT_TRUE(InOrder(CallLog(), "corvane_tlEndSession 0", "corvane_tlDestroySession 0"));
}

TEST_F(ViewerProgramTest, WindowThatCannotOpenEndsTheProgramWithTheRendererError)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    SetEnvironment("DISPLAY", "");
    ProgramRun& viewer = Start();
    ASSERT_TRUE(viewer.WaitFor(60s));
    SetEnvironment("DISPLAY", saved);
    EXPECT_EQ(viewer.ExitCode(), 1);
    EXPECT_NE(viewer.Errors().find("Failed to initialize renderer."), std::string::npos) << viewer.Errors();
    EXPECT_TRUE(InOrder(CallLog(), "corvane_tlEndSession 0", "corvane_tlDestroySession 0"));
}
#endif

} // namespace
