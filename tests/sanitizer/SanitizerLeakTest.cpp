// The sanitizer build's runtime options, seen from the processes it makes: leak checking stays on in a
// process that has opened a GL window, and every such process starts without the runtime watching
// __tls_get_addr (cmake/sanitizer/DefaultOptions.cpp says why).

#include "tests/client/ClientTestSupport.h"
#include "tests/support/ProgramRun.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

class SanitizerLeakTest : public testing::Test
{
protected:
    ScratchFolder scratch_{"halvo-planted-leak"};
};

// The option's current value as the runtime prints it with help=1, or "" when it is not listed.
std::string CurrentValue(const std::string& help, const std::string& flag)
{
    const size_t entry = help.find("\t" + flag + "\n");
    if (entry == std::string::npos)
        return {};
    const std::string marker = "(Current Value: ";
    const size_t value = help.find(marker, entry);
    const size_t end = help.find(")\n", value);
    if (value == std::string::npos || end == std::string::npos)
        return {};
    return help.substr(value + marker.size(), end - value - marker.size());
}

} // namespace

// A block lost on purpose after the window has drawn is reported with its size and where it was
// allocated; without it the same program ends clean. Neither run may end in the tracer's crash.
TEST_F(SanitizerLeakTest, PlantedLeakInAGlProcessIsReportedAndNoneOtherwise)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        bool leaks;
    };
    const Case cases[] = {
        {"a block lost on purpose", {"--leak"}, true},
        {"nothing lost", {}, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ProgramRun run(HALVO_PLANTED_LEAK_PROGRAM, test.arguments,
                       scratch_.Path() / (test.leaks ? "leak" : "clean"));
        ASSERT_TRUE(run.WaitFor(120s));
        const int code = run.ExitCode();
        const std::string errors = run.Errors();
        // The window opened and cleared to green.
        ASSERT_EQ(run.Output(), "drew 0 255 0\n") << errors;
        EXPECT_EQ(errors.find("Tracer caught"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << errors;
        if (test.leaks)
        {
            EXPECT_NE(code, 0);
            EXPECT_NE(errors.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
                << errors;
            EXPECT_NE(errors.find("Direct leak of 4242 byte(s) in 1 object(s) allocated from:"),
                      std::string::npos)
                << errors;
            EXPECT_NE(errors.find("PlantLeak"), std::string::npos) << errors;
        }
        else
        {
            EXPECT_EQ(code, 0) << errors;
            EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
        }
    }
}

// The option is compiled in: a process started with options of its own in ASAN_OPTIONS, as a
// developer may start one, still runs with it, and leak checking with it.
TEST_F(SanitizerLeakTest, ProgramsStartWithoutWatchingTlsGetAddr)
{
    const char* before = std::getenv("ASAN_OPTIONS");
    const std::string saved = before ? before : "";
    SetEnvironment("ASAN_OPTIONS", "help=1");
    ProgramRun run(HALVO_PLANTED_LEAK_PROGRAM, {}, scratch_.Path() / "help");
    const bool ended = run.WaitFor(120s);
    SetEnvironment("ASAN_OPTIONS", saved);
    ASSERT_TRUE(ended);
    const std::string help = run.Errors();
    EXPECT_EQ(CurrentValue(help, "intercept_tls_get_addr"), "false") << help;
    EXPECT_EQ(CurrentValue(help, "detect_leaks"), "true") << help;
}
