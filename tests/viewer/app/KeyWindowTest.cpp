// The keyboard fed by real key events of a GLFW window, sent through the X server.
//
// The window needs the input focus, and on a display shared with other tests any window that maps
// meanwhile may take it; the window system then releases every held key, and a press is lost. So
// this program starts a virtual X display of its own (Xvfb) before its first case and connects to
// nothing else: only its own windows are ever on that display.

#include "tests/viewer/app/InputTestSupport.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// GLFW's X11 accessors, declared here: its native header also wants the RandR headers.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace HalvoViewer::Testing
{
namespace
{

using namespace std::chrono_literals;

// A virtual X display for this process alone: Xvfb picks a free display number and writes it to the
// descriptor it is given; DISPLAY names it from then on. Stopped with the program.
class PrivateDisplay : public ::testing::Environment
{
public:
    void SetUp() override
    {
        error_.clear();
        // Both ends close on exec: Xvfb keeps only the copy made as its descriptor 3.
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        {
            error_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char program[] = "Xvfb";
        char displayFd[] = "-displayfd";
        char three[] = "3";
        char screenOption[] = "-screen";
        char zero[] = "0";
        char size[] = "640x480x24";
        char noListen[] = "-nolisten";
        char tcp[] = "tcp";
        // No reset when the last client leaves: the connection that waits for the display below is
        // closed before the test's own is made.
        char noReset[] = "-noreset";
        char* arguments[] = {program, displayFd, three, screenOption, zero,
                             size,    noListen,  tcp,   noReset,      nullptr};
        const int spawned = posix_spawnp(&pid_, program, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0)
        {
            pid_ = -1;
            close(pipeEnds[0]);
            error_ = std::string("cannot start Xvfb for a display of this program's own: ") +
                     std::strerror(spawned);
            return;
        }
        // The number comes once the server listens; the pipe ends without one when it failed.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end)
        {
            pollfd readable{pipeEnds[0], POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(pipeEnds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(pipeEnds[0]);
        if (number.empty())
        {
            error_ = "Xvfb gave no display number";
            return;
        }
        // The number written does not promise that the display takes connections yet: a client
        // connecting right then may be refused. Connect once here, until the display answers.
        const std::string name = ":" + number;
        Display* probe = nullptr;
        const auto answerEnd = std::chrono::steady_clock::now() + 30s;
        while ((probe = XOpenDisplay(name.c_str())) == nullptr &&
               std::chrono::steady_clock::now() < answerEnd)
            std::this_thread::sleep_for(20ms);
        if (probe == nullptr)
        {
            error_ = "Xvfb named the display " + name + " but it took no connection within 30 s";
            return;
        }
        XCloseDisplay(probe);
        setenv("DISPLAY", name.c_str(), 1);
    }

    void TearDown() override
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Why there is no display of this program's own; empty when there is one.
    static const std::string& Error() { return error_; }

private:
    pid_t pid_ = -1;
    static inline std::string error_;
};

const auto* const kPrivateDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

class KeyWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PrivateDisplay::Error().empty()) << PrivateDisplay::Error();
        Viewer::GetUserAdjustment() = Viewer::UserAdjustment{};
        const char* why = nullptr;
        ASSERT_EQ(glfwInit(), GLFW_TRUE)
            << (glfwGetError(&why) != GLFW_NO_ERROR && why != nullptr ? why : "");
        // Keys need no drawing: a window without a graphics context.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(320, 240, "HalvoViewer", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        display_ = glfwGetX11Display();
        handle_ = glfwGetX11Window(window_);
        ASSERT_NE(display_, nullptr);
        Viewer::ConnectKeyboard(window_);
    }

    void TearDown() override
    {
        Viewer::DisconnectKeyboard();
        if (window_ != nullptr)
            glfwDestroyWindow(window_);
        glfwTerminate();
    }

    static void Pump()
    {
        for (int i = 0; i < 20; ++i)
            glfwPollEvents();
    }

    // The window takes the focus; it may be mapped a moment after its creation.
    bool Focus()
    {
        for (int i = 0; i < 100; ++i)
        {
            XSetInputFocus(display_, handle_, RevertToParent, CurrentTime);
            XSync(display_, False);
            Pump();
            if (glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void Send(int type, KeySym key)
    {
        XKeyEvent event{};
        event.type = type;
        event.display = display_;
        event.window = handle_;
        event.root = DefaultRootWindow(display_);
        event.subwindow = None;
        event.time = CurrentTime;
        event.same_screen = True;
        event.keycode = XKeysymToKeycode(display_, key);
        XSendEvent(display_, handle_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
        XSync(display_, False);
        Pump();
    }

    GLFWwindow* window_ = nullptr;
    Display* display_ = nullptr;
    Window handle_ = 0;
    Viewer::Viewer viewer_{std::make_shared<Engine::Core::Context>()};
};

// Real key events of the window, sent through the X server, reach the keyboard's actions.
TEST_F(KeyWindowTest, KeyEventsOfTheWindowDriveTheKeyboard)
{
    viewer_.SetPhase(Viewer::ViewerPhaseIdle);
    Viewer::InputContext input(&viewer_);
    ASSERT_TRUE(Focus()) << "the window never had the focus of its own display";

    Send(KeyPress, XK_d);
    Viewer::PollKeyboard(input);
    EXPECT_FLOAT_EQ(Viewer::GetUserAdjustment().offset.x, 0.01f);
    Viewer::PollKeyboard(input); // still held: no new press
    EXPECT_FLOAT_EQ(Viewer::GetUserAdjustment().offset.x, 0.01f);
    Send(KeyRelease, XK_d);
    Send(KeyPress, XK_space);
    Viewer::PollKeyboard(input);
    EXPECT_EQ(Viewer::GetUserAdjustment().guideVisible, 0);
    Send(KeyRelease, XK_space);
}

} // namespace
} // namespace HalvoViewer::Testing
