#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HalvoViewer::Platform
{

RegularFile::~RegularFile()
{
    Close();
}

void RegularFile::Close()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
    handle_ = -1;
    size_ = 0;
}

FileOpening RegularFile::Open(const std::filesystem::path& path)
{
    Close();
    // Without O_NONBLOCK the open of a FIFO waits for a writer; O_NOCTTY keeps a terminal from
    // becoming this process's controlling one.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return FileOpening::Failed;
    struct stat status{};
    if (fstat(descriptor, &status) != 0)
    {
        close(descriptor);
        return FileOpening::Failed;
    }
    if (!S_ISREG(status.st_mode))
    {
        close(descriptor);
        return FileOpening::NotRegular;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        close(descriptor);
        return FileOpening::Failed;
    }
    handle_ = descriptor;
    size_ = static_cast<uint64_t>(status.st_size);
    return FileOpening::Opened;
}

size_t RegularFile::Read(char* data, size_t size)
{
    size_t done = 0;
    while (handle_ >= 0 && done < size)
    {
        const ssize_t got = read(static_cast<int>(handle_), data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace HalvoViewer::Platform
