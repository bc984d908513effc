#pragma once

// Folders held open while a program decides about them and acts on them, so that what it looked at
// is what it moves or removes. A folder is reached from its parent without following a link: on
// POSIX with openat and O_NOFOLLOW, on Windows by opening each folder with
// FILE_FLAG_OPEN_REPARSE_POINT and holding it without delete sharing, so that it can be neither
// renamed nor replaced while it is held. A link is a symbolic link on POSIX and any reparse point
// on Windows (symbolic link, junction, mount point), seen through the Win32 attributes.

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace HalvoViewer::Platform
{

enum class EntryKind
{
    Missing,
    Folder, // a real folder
    File,   // a regular file
    Link,   // a symbolic link or a reparse point: never followed
    Other,  // a pipe, socket, device...
};

// What tells two file-system objects apart: the device (volume) and the file number on it.
struct EntryIdentity
{
    uint64_t device = 0;
    uint64_t file = 0;

    bool operator==(const EntryIdentity& other) const { return device == other.device && file == other.file; }
    bool operator!=(const EntryIdentity& other) const { return !(*this == other); }
};

struct FolderEntry
{
    std::filesystem::path name;
    EntryKind kind = EntryKind::Missing;
    EntryIdentity identity; // of the entry itself (of a link, not its target)
};

#ifdef _WIN32
// How Windows file attributes are taken: a reparse point is a link whatever else it is.
EntryKind KindOfAttributes(uint32_t attributes);
#endif

// The path of an existing file or folder with every link resolved; empty, with `error`, when it
// cannot be resolved.
std::filesystem::path RealPath(const std::filesystem::path& path, std::error_code& error);

class HeldFolder
{
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Opens the folder at `path`. Its last component must be a real folder (a link there is
    // refused); the components above it are taken as the system resolves them.
    static HeldFolder Open(const std::filesystem::path& path, std::error_code& error);

    // Opens the real folder `name` inside this one; a link, or anything but a folder, is refused
    // (too_many_symbolic_link_levels for a link, not_a_directory for anything else).
    HeldFolder OpenChild(const std::filesystem::path& name, std::error_code& error) const;

    bool IsOpen() const;
    const std::filesystem::path& Path() const { return path_; }
    EntryIdentity Identity() const { return identity_; }

    // What `name` inside is, without following a link: Missing when nothing has that name.
    FolderEntry Entry(const std::filesystem::path& name, std::error_code& error) const;
    // Every entry but "." and "..", without following links.
    std::vector<FolderEntry> List(std::error_code& error) const;

    // Moves the entry `name` to `target` / `newName` when it still is the object `expected`; never
    // replaces what is there (file_exists). Nothing is moved, and an error returned, when the entry
    // has been swapped for another object (device_or_resource_busy: what was swapped in stays in
    // this folder, under its name or beside it); state_not_recoverable when such an object was
    // moved and could not be put back, so that the caller leaves `target` as it is.
    std::error_code MoveEntry(const std::filesystem::path& name, const EntryIdentity& expected,
                              const HeldFolder& target, const std::filesystem::path& newName) const;

    // Removes the entry `name` and, for a real folder, everything inside it. A link is removed
    // itself; what it leads to is never entered or touched. On POSIX the removal never enters
    // another file system mounted inside (cross_device_link; that folder is left as it is).
    std::error_code RemoveTree(const std::filesystem::path& name) const;

    // Removes the folder `name` inside only when it is a real, empty folder.
    std::error_code RemoveEmptyFolder(const std::filesystem::path& name) const;

    // Makes the folder `name` inside, private to the user; file_exists when the name is taken.
    std::error_code MakeFolder(const std::filesystem::path& name) const;

private:
    friend class HeldLock;
    void Close();

#ifdef _WIN32
    void* handle_ = nullptr;
    // The folders above, held as long as this one: on Windows the path through them is what leads
    // here, so none of them may be renamed meanwhile.
    std::vector<void*> above_;
#else
    int descriptor_ = -1;
#endif
    std::filesystem::path path_;
    EntryIdentity identity_;
};

// A file whose being held says that a process owns something: on POSIX an exclusive flock, on
// Windows an open handle without any sharing. The system lets it go when the process ends,
// however it ends.
class HeldLock
{
public:
    enum class Result
    {
        Taken,
        Busy,    // a live process holds it
        Exists,  // MakeNew, and the name is taken
        Missing, // OnlyExisting, and there is no file of that name
        Failed,  // anything else: a link, a pipe or a folder in its place, or a lock the system refuses
    };

    enum class Opening
    {
        MakeNew,      // a new owner's file, made here; never one that is there already
        OnlyExisting, // an owner's file that is there already; never made, so that taking a lock
                      // never makes up an owner for what has none
    };

    HeldLock() = default;
    ~HeldLock();
    HeldLock(HeldLock&& other) noexcept;
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Takes the lock file `name` in `folder`, made anew or only one already there as `opening` says.
    // Only a regular file is a lock: a link, a pipe or anything else in its place is refused
    // (Failed), and opening it never blocks.
    static HeldLock Take(const HeldFolder& folder, const std::filesystem::path& name, Opening opening,
                         Result& result, std::error_code& error);

    bool IsHeld() const;
    // Removes the lock file and lets it go.
    void RemoveAndRelease();
    // Lets it go and leaves the file.
    void Release();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
    int folder_ = -1; // a duplicate of the folder's descriptor, for the removal
    std::filesystem::path name_;
#endif
};

} // namespace HalvoViewer::Platform
