#include "platform/HeldFolder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HalvoViewer::Platform
{

namespace fs = std::filesystem;

namespace
{

// Free names tried beside an entry that is put back after a swap.
constexpr int kPutBackNames = 16;

std::error_code LastError()
{
    return {errno, std::generic_category()};
}

EntryKind KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

EntryIdentity IdentityOf(const struct stat& status)
{
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// A folder opened below `parent` (or by path when `parent` is -1), never through a link.
int OpenFolderAt(int parent, const char* name, std::error_code& error)
{
    const int descriptor =
        openat(parent < 0 ? AT_FDCWD : parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0)
        return descriptor;
    error = LastError();
    struct stat status
    {
    };
    if (fstatat(parent < 0 ? AT_FDCWD : parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        error = S_ISLNK(status.st_mode)    ? std::make_error_code(std::errc::too_many_symbolic_link_levels)
                : !S_ISDIR(status.st_mode) ? std::make_error_code(std::errc::not_a_directory)
                                           : error;
    return -1;
}

// Whether the folder `name` inside `parent` is where another file system is mounted, a bind mount
// of the same one included (it shares the device number, so only the kernel can tell).
bool IsMountPoint(int parent, const char* name, dev_t device, const struct stat& status)
{
    if (status.st_dev != device)
        return true;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx extended
    {
    };
    if (statx(parent, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    return false;
}

// Empties `folder`, which lies on `device`. A removal never leaves that file system: a folder where
// another one is mounted (say a user's drive mounted into an export after it was checked) is left
// with everything in it, and the removal reports cross_device_link.
std::error_code RemoveInside(int folder, dev_t device)
{
    const int listing = dup(folder);
    if (listing < 0)
        return LastError();
    DIR* stream = fdopendir(listing);
    if (!stream)
    {
        const std::error_code error = LastError();
        close(listing);
        return error;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(stream))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::error_code error = errno ? LastError() : std::error_code();
    closedir(stream);
    for (const std::string& name : names)
    {
        struct stat status
        {
        };
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT && !error)
                error = LastError();
            continue;
        }
        if (S_ISDIR(status.st_mode) && IsMountPoint(folder, name.c_str(), device, status))
        {
            if (!error)
                error = std::make_error_code(std::errc::cross_device_link);
        }
        else if (S_ISDIR(status.st_mode))
        {
            std::error_code inner;
            const int child = OpenFolderAt(folder, name.c_str(), inner);
            if (child >= 0)
            {
                inner = RemoveInside(child, device);
                close(child);
            }
            if (!inner && unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                inner = LastError();
            if (inner && !error)
                error = inner;
        }
        else if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT && !error)
            error = LastError(); // a link goes itself: unlinkat never follows one
    }
    return error;
}

} // namespace

fs::path RealPath(const fs::path& path, std::error_code& error)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
    {
        error = LastError();
        return {};
    }
    fs::path result(resolved);
    std::free(resolved);
    error.clear();
    return result;
}

HeldFolder::~HeldFolder()
{
    Close();
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)), identity_(other.identity_)
{
    other.descriptor_ = -1;
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other)
    {
        Close();
        descriptor_ = other.descriptor_;
        path_ = std::move(other.path_);
        identity_ = other.identity_;
        other.descriptor_ = -1;
    }
    return *this;
}

void HeldFolder::Close()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

bool HeldFolder::IsOpen() const
{
    return descriptor_ >= 0;
}

HeldFolder HeldFolder::Open(const fs::path& path, std::error_code& error)
{
    error.clear();
    HeldFolder folder;
    folder.descriptor_ = OpenFolderAt(-1, path.c_str(), error);
    struct stat status
    {
    };
    if (folder.descriptor_ >= 0 && fstat(folder.descriptor_, &status) != 0)
    {
        error = LastError();
        folder.Close();
    }
    if (!folder.IsOpen())
        return folder;
    folder.path_ = path;
    folder.identity_ = IdentityOf(status);
    return folder;
}

HeldFolder HeldFolder::OpenChild(const fs::path& name, std::error_code& error) const
{
    error.clear();
    HeldFolder child;
    if (!IsOpen() || name.empty() || name == "." || name == ".." || name.has_parent_path())
    {
        error = std::make_error_code(std::errc::invalid_argument);
        return child;
    }
    child.descriptor_ = OpenFolderAt(descriptor_, name.c_str(), error);
    struct stat status
    {
    };
    if (child.descriptor_ >= 0 && fstat(child.descriptor_, &status) != 0)
    {
        error = LastError();
        child.Close();
    }
    if (!child.IsOpen())
        return child;
    child.path_ = path_ / name;
    child.identity_ = IdentityOf(status);
    return child;
}

FolderEntry HeldFolder::Entry(const fs::path& name, std::error_code& error) const
{
    error.clear();
    FolderEntry entry{name, EntryKind::Missing, {}};
    struct stat status
    {
    };
    if (fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno != ENOENT)
            error = LastError();
        return entry;
    }
    entry.kind = KindOf(status.st_mode);
    entry.identity = IdentityOf(status);
    return entry;
}

std::vector<FolderEntry> HeldFolder::List(std::error_code& error) const
{
    error.clear();
    std::vector<FolderEntry> entries;
    const int listing = IsOpen() ? dup(descriptor_) : -1;
    DIR* stream = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!stream)
    {
        error = IsOpen() ? LastError() : std::make_error_code(std::errc::bad_file_descriptor);
        if (listing >= 0)
            close(listing);
        return entries;
    }
    rewinddir(stream); // the duplicate shares its position with the held descriptor
    errno = 0;
    while (const dirent* found = readdir(stream))
    {
        const std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        std::error_code entryError;
        FolderEntry entry = Entry(name, entryError);
        if (entryError)
        {
            error = entryError;
            break;
        }
        if (entry.kind != EntryKind::Missing)
            entries.push_back(std::move(entry));
        errno = 0;
    }
    if (!error && errno)
        error = LastError();
    closedir(stream);
    return entries;
}

std::error_code HeldFolder::MoveEntry(const fs::path& name, const EntryIdentity& expected,
                                      const HeldFolder& target, const fs::path& newName) const
{
    std::error_code error;
    if (Entry(name, error).identity != expected || error)
        return error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
    if (renameat2(descriptor_, name.c_str(), target.descriptor_, newName.c_str(), RENAME_NOREPLACE) != 0)
        return LastError();
    // Whatever was renamed: when it is not the object that was checked, it goes back where it came
    // from, under its own name or, when that has been taken meanwhile, under a free name beside it,
    // so that nothing of another's is left where a removal of ours could reach it.
    if (target.Entry(newName, error).identity != expected)
    {
        if (renameat2(target.descriptor_, newName.c_str(), descriptor_, name.c_str(), RENAME_NOREPLACE) == 0)
            return std::make_error_code(std::errc::device_or_resource_busy);
        for (int attempt = 1; attempt <= kPutBackNames; ++attempt)
        {
            const std::string beside = name.string() + ".kept-" + std::to_string(attempt);
            if (renameat2(target.descriptor_, newName.c_str(), descriptor_, beside.c_str(),
                          RENAME_NOREPLACE) == 0)
                return std::make_error_code(std::errc::device_or_resource_busy);
            if (errno != EEXIST)
                break;
        }
        return std::make_error_code(std::errc::state_not_recoverable);
    }
    return {};
}

std::error_code HeldFolder::RemoveTree(const fs::path& name) const
{
    std::error_code error;
    const FolderEntry entry = Entry(name, error);
    if (error || entry.kind == EntryKind::Missing)
        return error;
    if (entry.kind != EntryKind::Folder)
        return unlinkat(descriptor_, name.c_str(), 0) == 0 || errno == ENOENT ? std::error_code()
                                                                              : LastError();
    struct stat held
    {
    };
    struct stat status
    {
    };
    if (fstat(descriptor_, &held) != 0 ||
        fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError();
    if (IsMountPoint(descriptor_, name.c_str(), held.st_dev, status))
        return std::make_error_code(std::errc::cross_device_link);
    const int child = OpenFolderAt(descriptor_, name.c_str(), error);
    if (child < 0)
        return error;
    error = RemoveInside(child, held.st_dev);
    close(child);
    if (!error && unlinkat(descriptor_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        error = LastError();
    return error;
}

std::error_code HeldFolder::RemoveEmptyFolder(const fs::path& name) const
{
    // unlinkat removes only an empty real folder: a link or a file is refused (not_a_directory).
    if (unlinkat(descriptor_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return LastError();
    return {};
}

std::error_code HeldFolder::MakeFolder(const fs::path& name) const
{
    if (mkdirat(descriptor_, name.c_str(), 0700) != 0)
        return LastError();
    return {};
}

HeldLock::~HeldLock()
{
    Release();
}

HeldLock::HeldLock(HeldLock&& other) noexcept
    : descriptor_(other.descriptor_), folder_(other.folder_), name_(std::move(other.name_))
{
    other.descriptor_ = -1;
    other.folder_ = -1;
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept
{
    if (this != &other)
    {
        Release();
        descriptor_ = other.descriptor_;
        folder_ = other.folder_;
        name_ = std::move(other.name_);
        other.descriptor_ = -1;
        other.folder_ = -1;
    }
    return *this;
}

HeldLock HeldLock::Take(const HeldFolder& folder, const fs::path& name, Opening opening, Result& result,
                        std::error_code& error)
{
    error.clear();
    result = Result::Failed;
    HeldLock lock;
    if (!folder.IsOpen())
    {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return lock;
    }
    const int parent = fcntl(folder.descriptor_, F_DUPFD_CLOEXEC, 0);
    if (parent < 0)
    {
        error = LastError();
        return lock;
    }
    // Without blocking, so that a pipe in the lock's place cannot hold the caller up.
    const int flags =
        O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (opening == Opening::MakeNew ? O_CREAT | O_EXCL : 0);
    const int descriptor = openat(parent, name.c_str(), flags, 0600);
    if (descriptor < 0)
    {
        const int code = errno;
        error = LastError();
        result = code == EEXIST && opening == Opening::MakeNew        ? Result::Exists
                 : code == ENOENT && opening == Opening::OnlyExisting ? Result::Missing
                                                                      : Result::Failed;
        close(parent);
        return lock;
    }
    lock.descriptor_ = descriptor;
    lock.folder_ = parent;
    lock.name_ = name;
    struct stat opened
    {
    };
    if (fstat(descriptor, &opened) != 0)
        error = LastError();
    else if (!S_ISREG(opened.st_mode))
        error = std::make_error_code(std::errc::invalid_argument);
    if (error)
    {
        lock.Release();
        return lock;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        error = LastError();
        result = errno == EWOULDBLOCK ? Result::Busy : Result::Failed;
        lock.Release();
        return lock;
    }
    // The file may have been removed by its last holder while this one waited for it: then it no
    // longer names the lock, and whoever makes the name again holds another one.
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (fstat(descriptor, &held) != 0 || fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOf(held) != IdentityOf(named))
    {
        result = Result::Busy;
        lock.Release();
        return lock;
    }
    result = Result::Taken;
    return lock;
}

bool HeldLock::IsHeld() const
{
    return descriptor_ >= 0;
}

void HeldLock::RemoveAndRelease()
{
    if (descriptor_ >= 0)
        unlinkat(folder_, name_.c_str(), 0);
    Release();
}

void HeldLock::Release()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    if (folder_ >= 0)
        close(folder_);
    descriptor_ = -1;
    folder_ = -1;
}

} // namespace HalvoViewer::Platform
