// The backend started in a process where no window ever loaded the GL entry points, as when the
// window could not be made. The case runs in a process of its own so that no earlier test can
// have loaded GL, and so that a crash shows up as this test's failure rather than the run's end.

#include "engine/core/Context.h"
#include "engine/render/ogl/OGLRenderSubsystem.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace
{

using namespace HalvoViewer::Engine;
namespace fs = std::filesystem;

constexpr const char* kChild = "OGLStartWithoutContextTest.DISABLED_InitializeInAFreshProcess";

// Runs this test executable with the given arguments and waits for it. `how` tells how it ended.
int RunSelf(const std::vector<std::string>& arguments, std::string& how)
{
    const fs::path executable = HalvoViewer::Platform::GetExecutablePath();
#ifdef _WIN32
    // The arguments are joined into one command line: quote each one.
    std::vector<std::wstring> quoted;
    quoted.push_back(L"\"" + executable.wstring() + L"\"");
    for (const std::string& argument : arguments)
        quoted.push_back(L"\"" + fs::path(argument).wstring() + L"\"");
    std::vector<const wchar_t*> argv;
    for (const std::wstring& argument : quoted)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const intptr_t code = _wspawnv(_P_WAIT, executable.wstring().c_str(), argv.data());
    how = "exit code " + std::to_string(code);
    return static_cast<int>(code);
#else
    std::vector<std::string> owned = {executable.string()};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
        how = "not started";
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
    {
        how = "not waited for";
        return -1;
    }
    if (WIFSIGNALED(status))
    {
        how = "killed by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    how = "exit code " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status);
#endif
}

int ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Run only by the test below, in its own process (disabled in ordinary runs).
TEST(OGLStartWithoutContextTest, DISABLED_InitializeInAFreshProcess)
{
    ASSERT_EQ(glad_glGenFramebuffers, nullptr) << "GL was loaded in this process";
    Core::Context context;
    Render::OGL::OGLRenderSubsystem backend;
    HalvoViewer::Testing::LogCapture log;
    EXPECT_FALSE(backend.Initialize(&context));
    EXPECT_EQ(log.Texts(4),
              std::vector<std::string>{
                  "OGLRenderContext::Initialize(): OpenGL 4.3 required, the context gives 0.0"});
    backend.Finalize();
}

TEST(OGLStartWithoutContextTest, InitializeWithoutLoadedGLFailsWithItsLine)
{
    const fs::path report =
        fs::temp_directory_path() / ("halvo-start-without-context-" + std::to_string(ProcessId()) + ".json");
    fs::remove(report);
    std::string how;
    const int code = RunSelf({std::string("--gtest_filter=") + kChild, "--gtest_also_run_disabled_tests",
                              "--gtest_output=json:" + report.string()},
                             how);

    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    fs::remove(report);
    // Exit code 0 means the child's own checks passed: the false result and the one error line.
    EXPECT_EQ(code, 0) << how;
    // The report shows that the case really ran, once, and did not fail.
    EXPECT_NE(text.str().find("\"tests\": 1,"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"failures\": 0,"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"result\": \"COMPLETED\""), std::string::npos) << text.str();
}

} // namespace
