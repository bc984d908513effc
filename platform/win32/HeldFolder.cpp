#include "platform/HeldFolder.h"

#include "platform/win32/Utf8.h"

#include <vector>

namespace HalvoViewer::Platform
{

namespace fs = std::filesystem;

namespace
{

std::error_code LastError()
{
    return {static_cast<int>(GetLastError()), std::system_category()};
}

// Others may read and write a held folder but neither rename nor remove it: without delete sharing
// the name keeps leading to this folder for as long as it is held.
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the object at `path` itself: a reparse point is opened, not what it leads to.
HANDLE OpenItself(const fs::path& path, DWORD access, DWORD sharing)
{
    return CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool Describe(HANDLE handle, DWORD& attributes, EntryIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    attributes = information.dwFileAttributes;
    identity = {information.dwVolumeSerialNumber,
                (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The entry `path`, its attributes with it; Missing when nothing is there.
FolderEntry Look(const fs::path& path, DWORD& attributes, std::error_code& error)
{
    error.clear();
    FolderEntry entry{path.filename(), EntryKind::Missing, {}};
    attributes = 0;
    const HANDLE handle = OpenItself(path, FILE_READ_ATTRIBUTES, kAnySharing);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD code = GetLastError();
        if (!IsMissing(code))
            error = {static_cast<int>(code), std::system_category()};
        return entry;
    }
    if (Describe(handle, attributes, entry.identity))
        entry.kind = KindOfAttributes(attributes);
    else
        error = LastError();
    CloseHandle(handle);
    return entry;
}

} // namespace

EntryKind KindOfAttributes(uint32_t attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Link; // symbolic link, junction, mount point, or anything else a filter decides
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryKind::Other;
    return EntryKind::File;
}

fs::path RealPath(const fs::path& path, std::error_code& error)
{
    error.clear();
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kAnySharing, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        error = LastError();
        return {};
    }
    std::wstring text(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= text.size())
    {
        text.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= text.size())
    {
        error = LastError();
        CloseHandle(handle);
        return {};
    }
    CloseHandle(handle);
    text.resize(length);
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0)
        text = L"\\\\" + text.substr(8);
    else if (text.rfind(L"\\\\?\\", 0) == 0)
        text = text.substr(4);
    return fs::path(text);
}

HeldFolder::~HeldFolder()
{
    Close();
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(other.handle_), above_(std::move(other.above_)), path_(std::move(other.path_)),
      identity_(other.identity_)
{
    other.handle_ = nullptr;
    other.above_.clear();
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other)
    {
        Close();
        handle_ = other.handle_;
        above_ = std::move(other.above_);
        path_ = std::move(other.path_);
        identity_ = other.identity_;
        other.handle_ = nullptr;
        other.above_.clear();
    }
    return *this;
}

void HeldFolder::Close()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    for (void* above : above_)
        CloseHandle(static_cast<HANDLE>(above));
    above_.clear();
}

bool HeldFolder::IsOpen() const
{
    return handle_ != nullptr;
}

HeldFolder HeldFolder::Open(const fs::path& path, std::error_code& error)
{
    error.clear();
    HeldFolder folder;
    const HANDLE handle =
        OpenItself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kHoldSharing);
    if (handle == INVALID_HANDLE_VALUE)
    {
        error = LastError();
        return folder;
    }
    DWORD attributes = 0;
    EntryIdentity identity;
    if (!Describe(handle, attributes, identity))
        error = LastError();
    else if (KindOfAttributes(attributes) == EntryKind::Link)
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    else if (KindOfAttributes(attributes) != EntryKind::Folder)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
    {
        CloseHandle(handle);
        return folder;
    }
    folder.handle_ = handle;
    folder.path_ = path;
    folder.identity_ = identity;
    return folder;
}

HeldFolder HeldFolder::OpenChild(const fs::path& name, std::error_code& error) const
{
    if (!IsOpen() || name.empty() || name == "." || name == ".." || name.has_parent_path() ||
        name.has_root_name())
    {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // The held folders cannot be renamed or replaced, so the path leads to them and to nothing else;
    // the child holds them as well for as long as it lives.
    HeldFolder child = Open(path_ / name, error);
    if (!child.IsOpen())
        return child;
    std::vector<void*> held = above_;
    held.push_back(handle_);
    for (void* folder : held)
    {
        HANDLE duplicate = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(folder), GetCurrentProcess(),
                             &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        {
            error = LastError();
            return {};
        }
        child.above_.push_back(duplicate);
    }
    return child;
}

FolderEntry HeldFolder::Entry(const fs::path& name, std::error_code& error) const
{
    DWORD attributes = 0;
    FolderEntry entry = Look(path_ / name, attributes, error);
    entry.name = name;
    return entry;
}

std::vector<FolderEntry> HeldFolder::List(std::error_code& error) const
{
    error.clear();
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW((path_ / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
    {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            error = LastError();
        return entries;
    }
    do
    {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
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
    } while (FindNextFileW(search, &found));
    if (!error && GetLastError() != ERROR_NO_MORE_FILES)
        error = LastError();
    FindClose(search);
    return entries;
}

std::error_code HeldFolder::MoveEntry(const fs::path& name, const EntryIdentity& expected,
                                      const HeldFolder& target, const fs::path& newName) const
{
    // The rename goes through a handle on the entry itself, checked to be the expected object.
    const HANDLE handle = OpenItself(path_ / name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kAnySharing);
    if (handle == INVALID_HANDLE_VALUE)
        return LastError();
    DWORD attributes = 0;
    EntryIdentity identity;
    if (!Describe(handle, attributes, identity) || identity != expected)
    {
        CloseHandle(handle);
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    const std::wstring destination = (target.Path() / newName).native();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + destination.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(destination.size() * sizeof(wchar_t));
    std::copy(destination.begin(), destination.end(), rename->FileName);
    std::error_code error;
    if (!SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
    {
        const DWORD code = GetLastError();
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                    ? std::make_error_code(std::errc::file_exists)
                    : std::error_code(static_cast<int>(code), std::system_category());
    }
    CloseHandle(handle);
    return error;
}

std::error_code HeldFolder::RemoveTree(const fs::path& name) const
{
    const fs::path path = path_ / name;
    DWORD attributes = 0;
    std::error_code error;
    const FolderEntry entry = Look(path, attributes, error);
    if (error || entry.kind == EntryKind::Missing)
        return error;
    if (entry.kind == EntryKind::Folder)
    {
        {
            const HeldFolder child = OpenChild(name, error);
            if (error)
                return error;
            for (const FolderEntry& inner : child.List(error))
            {
                const std::error_code innerError = child.RemoveTree(inner.name);
                if (innerError && !error)
                    error = innerError;
            }
            if (error)
                return error;
        } // let the folder go before it is removed
        if (!RemoveDirectoryW(path.c_str()) && !IsMissing(GetLastError()))
            return LastError();
        return {};
    }
    // A reparse point goes itself, as a folder or as a file; what it leads to is never touched.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    {
        if (!RemoveDirectoryW(path.c_str()) && !IsMissing(GetLastError()))
            return LastError();
        return {};
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) && entry.kind != EntryKind::Link)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteFileW(path.c_str()) && !IsMissing(GetLastError()))
        return LastError();
    return {};
}

std::error_code HeldFolder::RemoveEmptyFolder(const fs::path& name) const
{
    const fs::path path = path_ / name;
    DWORD attributes = 0;
    std::error_code error;
    const FolderEntry entry = Look(path, attributes, error);
    if (error || entry.kind == EntryKind::Missing)
        return error;
    if (entry.kind != EntryKind::Folder)
        return std::make_error_code(std::errc::not_a_directory);
    // RemoveDirectoryW refuses a folder that is not empty.
    if (!RemoveDirectoryW(path.c_str()) && !IsMissing(GetLastError()))
        return LastError();
    return {};
}

std::error_code HeldFolder::MakeFolder(const fs::path& name) const
{
    if (!CreateDirectoryW((path_ / name).c_str(), nullptr))
    {
        return GetLastError() == ERROR_ALREADY_EXISTS ? std::make_error_code(std::errc::file_exists)
                                                      : LastError();
    }
    return {};
}

HeldLock::~HeldLock()
{
    Release();
}

HeldLock::HeldLock(HeldLock&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = nullptr;
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept
{
    if (this != &other)
    {
        Release();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

HeldLock HeldLock::Take(const HeldFolder& folder, const fs::path& name, Opening opening, Result& result,
                        std::error_code& error)
{
    error.clear();
    result = Result::Failed;
    HeldLock lock;
    // No sharing at all: while it is open, nobody else can open, rename or remove it.
    const HANDLE handle = CreateFileW((folder.Path() / name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      0, nullptr, opening == Opening::MakeNew ? CREATE_NEW : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD code = GetLastError();
        error = {static_cast<int>(code), std::system_category()};
        result = code == ERROR_SHARING_VIOLATION                            ? Result::Busy
                 : code == ERROR_FILE_EXISTS && opening == Opening::MakeNew ? Result::Exists
                 : IsMissing(code) && opening == Opening::OnlyExisting      ? Result::Missing
                                                                            : Result::Failed;
        return lock;
    }
    DWORD attributes = 0;
    EntryIdentity identity;
    if (!Describe(handle, attributes, identity) || KindOfAttributes(attributes) != EntryKind::File)
    {
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        CloseHandle(handle);
        return lock;
    }
    lock.handle_ = handle;
    result = Result::Taken;
    return lock;
}

bool HeldLock::IsHeld() const
{
    return handle_ != nullptr;
}

void HeldLock::RemoveAndRelease()
{
    if (handle_)
    {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileDispositionInfo, &disposition,
                                   sizeof(disposition));
    }
    Release();
}

void HeldLock::Release()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

} // namespace HalvoViewer::Platform
