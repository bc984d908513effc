#pragma once

// A named, process-wide lock that lets only one instance of a program run for the user. The
// lock belongs to the process: when the process ends, however it ends, the next one gets it.

#include <string>

namespace HalvoViewer::Platform
{

// The viewer's single-instance lock: the viewer holds it while it runs, the client asks about it.
inline constexpr const char* kViewerInstanceName = "HalvoViewer_NjT0GOKs";

class SingleInstanceLock
{
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Creates (or opens) the named lock without taking it. False, with the reason in `error`, when it
    // cannot be created.
    bool Create(const std::string& name, std::string* error = nullptr);
    // Takes the lock without waiting. A lock whose holder died counts as taken.
    bool TryAcquire();
    // Whether a process holds (or, on Windows, has open) the named lock, asked without taking it, so
    // that asking never keeps a starting instance from getting it. A process that is ending may still
    // hold it for a moment after it can no longer be found by its image name.
    static bool IsHeld(const std::string& name);
    // Gives the lock back and closes it; nothing happens when it was never created.
    void Close();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
    bool held_ = false;
#else
    int fd_ = -1;
#endif
};

} // namespace HalvoViewer::Platform
