#pragma once

// For the tests of what opens scene files: paths that are no regular files, and how much this
// process has read, which shows whether a file was read to its end.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace HalvoViewer::Testing
{

#ifndef _WIN32
inline bool MakeFifo(const std::filesystem::path& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

// Lets a reader that blocks in opening the FIFO go on: it then reads the end at once. Tests call it
// so that a fault in the code under test fails the test instead of hanging it.
inline void ReleaseFifoReader(const std::filesystem::path& path)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0)
        close(descriptor);
}
#endif

// The bytes this process has read through the system so far (Linux); none where that is not known.
inline std::optional<uint64_t> BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
    {
        if (key == "rchar:")
            return value;
    }
    return std::nullopt;
}

} // namespace HalvoViewer::Testing
