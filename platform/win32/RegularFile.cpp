#include "platform/RegularFile.h"

#include "platform/win32/Utf8.h"

#include <algorithm>

namespace HalvoViewer::Platform
{

namespace
{

HANDLE AsHandle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

RegularFile::~RegularFile()
{
    Close();
}

void RegularFile::Close()
{
    if (AsHandle(handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(AsHandle(handle_));
    handle_ = -1;
    size_ = 0;
}

FileOpening RegularFile::Open(const std::filesystem::path& path)
{
    Close();
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is told apart from a file that
    // cannot be opened. Links are followed: what they lead to is judged.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileOpening::Failed;
    // A pipe or a character device (NUL, CON, COM1) is no file on a disk.
    if (GetFileType(handle) != FILE_TYPE_DISK)
    {
        CloseHandle(handle);
        return FileOpening::NotRegular;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandle(handle, &information) || !GetFileSizeEx(handle, &size))
    {
        CloseHandle(handle);
        return FileOpening::Failed;
    }
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    {
        CloseHandle(handle);
        return FileOpening::NotRegular;
    }
    handle_ = reinterpret_cast<intptr_t>(handle);
    size_ = static_cast<uint64_t>(size.QuadPart);
    return FileOpening::Opened;
}

size_t RegularFile::Read(char* data, size_t size)
{
    size_t done = 0;
    while (AsHandle(handle_) != INVALID_HANDLE_VALUE && done < size)
    {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, DWORD(1) << 30));
        DWORD got = 0;
        if (!ReadFile(AsHandle(handle_), data + done, chunk, &got, nullptr) || got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace HalvoViewer::Platform
