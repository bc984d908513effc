#pragma once

// Processes of other programs: finding them by their executable's path, starting them and waiting
// for their end. Texts are UTF-8 (the system's wide strings on Windows are converted).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace HalvoViewer::Platform
{

// The first running process whose full executable path contains `substring` (case-sensitive), in
// the order the system lists processes; 0 when none does. The calling process never counts, and
// processes whose path cannot be read (ended ones, on Windows also other users') are skipped; on
// POSIX only the user's own processes count. Windows examines at most the first 1024 processes.
uint32_t FindProcessByImageName(std::string_view substring);

// The command line that starts `executable` with `arguments` on Windows: the executable's path in
// double quotes, then each argument after one space (quoted only when it holds a blank or a quote).
std::string FormatCommandLine(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments);

// Starts `executable` with `arguments` and returns its process id, 0 when it cannot be started.
// The new process inherits no handles and runs on its own: on POSIX in a session of its own with
// its standard streams on /dev/null, and this process reaps it when it ends, so it never lingers
// as a zombie. Windows: CreateProcessW with the line of FormatCommandLine.
uint32_t StartProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

enum class ProcessWait
{
    Exited,   // the process has ended
    TimedOut, // still running after the time-out
    Failed,   // no process to wait on, or the wait itself failed
};

// A running process held for waiting on its end. Opened once, it keeps meaning that process even
// when its id is later reused (a pidfd on Linux, a SYNCHRONIZE handle on Windows).
class ProcessHandle
{
public:
    ProcessHandle() = default;
    // Null when `processId` is 0 or the process cannot be opened (it has ended, or access is denied).
    explicit ProcessHandle(uint32_t processId);
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool IsNull() const { return processId_ == 0; }
    uint32_t ProcessId() const { return processId_; }

    // Blocks until the process ends or `timeout` has passed; a zero time-out only tests. A null
    // handle gives Failed at once.
    ProcessWait Wait(std::chrono::milliseconds timeout) const;

private:
    void Close();

    uint32_t processId_ = 0;
    intptr_t handle_ = -1; // pidfd (-1: none, the id is polled instead) or HANDLE
};

// True while a process with this id runs (a zombie does not run).
bool IsProcessRunning(uint32_t processId);

// Waits for the process with this id to end; Failed when it cannot be opened (no such process).
ProcessWait WaitForProcessExit(uint32_t processId, std::chrono::milliseconds timeout);

} // namespace HalvoViewer::Platform
