// The output file that a program started without a terminal writes into: both standard streams go
// there, and a name that is no regular file leaves them as they were, without ever waiting.

#include "platform/Console.h"
#include "tests/client/ClientTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace HalvoViewer::Platform;
using HalvoViewer::Testing::ScratchFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Runs the redirection in a child process with the variable set to `target`, then writes a line to
// each stream; the exit code says whether the redirection was taken (1) or not (0), 3 when the child
// had to be killed because it did not end. `prepare` runs in the child first (a program may start
// with its standard streams closed).
int RedirectInChild(const fs::path& target, void (*prepare)() = nullptr)
{
    const pid_t child = fork();
    if (child == 0)
    {
        if (prepare)
            prepare();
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

void KeepInputOpen()
{
    if (fcntl(STDIN_FILENO, F_GETFD) < 0)
        open("/dev/null", O_RDONLY);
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
    const ScratchFolder scratch("halvo-output");
    const fs::path& folder = scratch.Path();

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

    // A pipe with a reader opens at once, and is still no regular file: nothing reaches the reader.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(RedirectInChild(pipe), 0);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);

    // A missing file is made for the user alone, whatever the program's umask lets through.
    const fs::path made = folder / "made.txt";
    EXPECT_EQ(RedirectInChild(made, [] { umask(0); }), 1);
    struct stat status
    {
    };
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(Read(made), "to standard output\nto standard error\n");
}

// A program started with standard output or error closed: the file gets that stream's number when it
// is opened, and must still end up as both streams, neither closed again.
TEST(OutputFileTest, StreamClosedAtStartStillGetsTheFile)
{
    const ScratchFolder scratch("halvo-output");
    const fs::path& folder = scratch.Path();
    struct Case
    {
        const char* name;
        void (*prepare)();
    };
    // Standard input stays open (it is made /dev/null where it was closed), so that the file gets the
    // number of the first closed stream named.
    const Case cases[] = {
        {"output and error closed",
         []
         {
             KeepInputOpen();
             close(STDOUT_FILENO);
             close(STDERR_FILENO);
         }},
        {"output closed",
         []
         {
             KeepInputOpen();
             close(STDOUT_FILENO);
         }},
        {"error closed",
         []
         {
             KeepInputOpen();
             close(STDERR_FILENO);
         }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const fs::path file = folder / (std::string(test.name) + ".txt");
        EXPECT_EQ(RedirectInChild(file, test.prepare), 1);
        EXPECT_EQ(Read(file), "to standard output\nto standard error\n");
    }
}
