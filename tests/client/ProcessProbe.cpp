// A small program that the process tests start under names of their choosing. It writes what it
// found at its start to a report file, then runs until a release file appears (one minute at most).
// Arguments: the release file, the report file, and on POSIX optionally a user id that it takes
// on after its report (started by root, it then runs as another user).
// Started as the viewer is ("--dccZbrush --pid <id>") it stands for a viewer that never opens its
// channel: it ends at once when the id is 0, and after five seconds otherwise.
// With "--find <text> <report>" it writes the id of the process that the process search finds for
// the text ("found=<id>"), and its own ("self=<id>"), and ends.

#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace
{

#ifndef _WIN32
bool OnDevNull(int descriptor)
{
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    return length > 0 && std::string(target, static_cast<size_t>(length)) == "/dev/null";
}
#endif

uint32_t CurrentProcessId()
{
#ifdef _WIN32
    return static_cast<uint32_t>(GetCurrentProcessId());
#else
    return static_cast<uint32_t>(getpid());
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--find")
    {
        const uint32_t found = HalvoViewer::Platform::FindProcessByImageName(argv[2]);
        std::ofstream(std::filesystem::path(argv[3]).concat(".part"))
            << "found=" << found << "\nself=" << CurrentProcessId() << "\n";
        std::filesystem::rename(std::filesystem::path(argv[3]).concat(".part"), argv[3]);
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "--dccZbrush")
    {
        if (std::string(argv[3]) == "0")
            return 3;
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return 0;
    }
    if (argc < 3)
        return 2;
    const std::filesystem::path release = argv[1];
    {
        std::ofstream report(std::filesystem::path(argv[2]).concat(".part"));
        report << "release=" << argv[1] << "\n";
#ifndef _WIN32
        report << "own-session=" << (getsid(0) == getpid()) << "\n";
        report << "streams-on-null=" << (OnDevNull(0) && OnDevNull(1) && OnDevNull(2)) << "\n";
#endif
    }
    // Appears whole, so that a reader never sees half a report.
    std::filesystem::rename(std::filesystem::path(argv[2]).concat(".part"), argv[2]);
#ifndef _WIN32
    if (argc >= 4 && setuid(static_cast<uid_t>(std::stoul(argv[3]))) != 0)
        return 4;
#endif
    for (int i = 0; i < 6000 && !std::filesystem::exists(release); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
