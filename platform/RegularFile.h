#pragma once

// A file read only when it is a regular file. What the path names is judged on the opened file, not
// by a look at the path before the open: a FIFO, a device or a folder put at the path in between is
// refused all the same. The open itself never waits (a FIFO without a writer), and the file is then
// read through the very handle that was judged.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace HalvoViewer::Platform
{

enum class FileOpening
{
    Opened,
    NotRegular, // a FIFO, a device, a socket or a folder
    Failed,     // missing, not readable...
};

class RegularFile
{
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens `path` for reading; a file open before is closed first.
    FileOpening Open(const std::filesystem::path& path);
    void Close();

    // The size when it was opened.
    uint64_t Size() const { return size_; }

    // Reads until `size` bytes are read, the file ends or reading fails: the count read.
    size_t Read(char* data, size_t size);

private:
    intptr_t handle_ = -1; // a descriptor on POSIX, a HANDLE on Windows (-1: INVALID_HANDLE_VALUE)
    uint64_t size_ = 0;
};

} // namespace HalvoViewer::Platform
