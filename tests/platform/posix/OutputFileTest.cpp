// The output file that a program started without a terminal writes into: both standard streams go
// there, and a name that is no regular file leaves them as they were, without ever waiting.

#include "platform/Console.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace HalvoViewer::Platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Runs the redirection in a child process with the variable set to `target`, then writes a line to
// each stream; the exit code says whether the redirection was taken (1) or not (0), 3 when the child
// had to be killed because it did not end.
int RedirectInChild(const fs::path& target)
{
    const pid_t child = fork();
    if (child == 0)
    {
        setenv(kOutputFileVariable, target.c_str(), 1);
        const bool sent = SendOutputToFileFromEnvironment();
        std::fputs("to standard output\n", stdout);
        std::fflush(stdout);
        std::fputs("to standard error\n", stderr);
        std::fflush(stderr);
        _exit(sent ? 1 : 0);
    }
    int status = 0;
    for (int waited = 0; waited < 1000; ++waited)
    {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
        std::this_thread::sleep_for(10ms);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 3;
}

std::string Read(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(OutputFileTest, BothStreamsGoToARegularFileAndNothingElseIsTaken)
{
    std::random_device device;
    const fs::path folder = fs::temp_directory_path() / ("halvo-output-" + std::to_string(device()));
    ASSERT_TRUE(fs::create_directory(folder));

    // Appended to what the file holds already.
    const fs::path file = folder / "output.txt";
    std::ofstream(file) << "earlier\n";
    EXPECT_EQ(RedirectInChild(file), 1);
    EXPECT_EQ(Read(file), "earlier\nto standard output\nto standard error\n");

    // A pipe without a reader would hold the program at its start; a link is not followed.
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(RedirectInChild(pipe), 0);
    const fs::path aside = folder / "aside.txt";
    std::ofstream(aside) << "mine\n";
    fs::create_symlink(aside, folder / "link");
    EXPECT_EQ(RedirectInChild(folder / "link"), 0);
    EXPECT_EQ(Read(aside), "mine\n");
    fs::remove_all(folder);
}
