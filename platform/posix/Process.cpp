#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace HalvoViewer::Platform
{

namespace
{

std::string ReadLink(const std::string& path)
{
    std::string buffer(4096, '\0');
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// The effective user id of the process whose /proc folder this is; none when it cannot be read.
std::optional<uid_t> ProcessUserId(const std::string& folder)
{
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        // "Uid:" real, effective, saved, file-system.
        std::istringstream ids(line.substr(4));
        unsigned long real = 0;
        unsigned long effective = 0;
        if (ids >> real >> effective)
            return static_cast<uid_t>(effective);
        return std::nullopt;
    }
    return std::nullopt;
}

// A process that has ended but is not reaped yet still answers kill(pid, 0).
bool IsZombie(uint32_t processId)
{
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state follows the command name, which is in parentheses and may hold anything.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Whether the id names a process, an ended one that is not reaped yet included.
bool ProcessExists(uint32_t processId)
{
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX))
        return false;
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

bool ProcessRuns(uint32_t processId)
{
    return ProcessExists(processId) && !IsZombie(processId);
}

int OpenPidfd(uint32_t processId)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0);
    if (fd >= 0)
    {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)processId;
#endif
    return -1;
}

} // namespace

uint32_t FindProcessByImageName(std::string_view substring)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    const unsigned long self = static_cast<unsigned long>(getpid());
    uint32_t found = 0;
    while (dirent* entry = readdir(proc))
    {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        // This process is never the one looked for, whatever its path holds.
        if (end == entry->d_name || *end != '\0' || id == 0 || id > UINT32_MAX || id == self)
            continue;
        // Ones that have just ended cannot be read: skipped.
        const std::string folder = std::string("/proc/") + entry->d_name;
        const std::string image = ReadLink(folder + "/exe");
        if (image.empty() || image.find(substring) == std::string::npos)
            continue;
        // Only the user's own processes: another user's program can never be this user's viewer or
        // host (the command channel is the user's alone), even where its path can be read.
        if (ProcessUserId(folder) != std::optional<uid_t>(getuid()))
            continue;
        found = static_cast<uint32_t>(id);
        break;
    }
    closedir(proc);
    return found;
}

uint32_t StartProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    std::vector<std::string> texts;
    texts.push_back(executable.native());
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    if (posix_spawnattr_init(&attributes) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }

    // Nothing of ours reaches the new program: no terminal, no signal mask or ignored signals.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int result =
        posix_spawn(&child, texts.front().c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0 || child <= 0)
        return 0;

    // The child is reaped the moment it ends, so it never stays behind as a zombie however long
    // this process lives. The thread waits for this one child only.
    std::thread(
        [child]
        {
            int status = 0;
            while (waitpid(child, &status, 0) == -1 && errno == EINTR)
            {
            }
        })
        .detach();
    return static_cast<uint32_t>(child);
}

ProcessHandle::ProcessHandle(uint32_t processId)
{
    // An ended process that its parent has not reaped yet is opened too: its wait ends at once,
    // as a Windows process handle is signalled.
    if (!ProcessExists(processId))
        return;
    processId_ = processId;
    handle_ = OpenPidfd(processId);
}

void ProcessHandle::Close()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
    handle_ = -1;
    processId_ = 0;
}

ProcessWait ProcessHandle::Wait(std::chrono::milliseconds timeout) const
{
    if (IsNull())
        return ProcessWait::Failed;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    if (handle_ >= 0)
    {
        // The pidfd turns readable when the process ends.
        for (;;)
        {
            // Rounded up: a wait that poll would cut short by a fraction of a millisecond would
            // end before its time-out, and a caller that waits again would spin.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd entry{static_cast<int>(handle_), POLLIN, 0};
            const int ready =
                poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX)));
            if (ready > 0)
                return ProcessWait::Exited;
            if (ready == 0)
                return ProcessWait::TimedOut;
            if (errno != EINTR)
                return ProcessWait::Failed;
        }
    }
    // Kernels without pidfds: test the id every few milliseconds.
    for (;;)
    {
        if (!ProcessRuns(processId_))
            return ProcessWait::Exited;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return ProcessWait::TimedOut;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
    }
}

bool IsProcessRunning(uint32_t processId)
{
    return ProcessRuns(processId);
}

ProcessWait WaitForProcessExit(uint32_t processId, std::chrono::milliseconds timeout)
{
    return ProcessHandle(processId).Wait(timeout);
}

} // namespace HalvoViewer::Platform
