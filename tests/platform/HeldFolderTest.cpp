#include "platform/HeldFolder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win32/Utf8.h"

#include <winioctl.h>
#else
#include "tests/support/RenameHook.h"

#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace HalvoViewer::Platform;
namespace fs = std::filesystem;

namespace
{

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What a link placement is made with: a symbolic link to a folder or a file, and on Windows a
// junction. Empty when this system cannot make it here, with the reason.
std::string MakeLink(const fs::path& target, const fs::path& place, bool junction = false)
{
#ifdef _WIN32
    if (!junction)
    {
        const DWORD flags = (fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                            0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */;
        if (!CreateSymbolicLinkW(place.c_str(), target.c_str(), flags))
            return "CreateSymbolicLinkW failed with " + std::to_string(GetLastError());
        if (GetFileAttributesW(place.c_str()) == INVALID_FILE_ATTRIBUTES)
            return "CreateSymbolicLinkW reported success and made nothing";
        return {};
    }
    // A junction: an empty folder made a mount-point reparse point.
    if (!CreateDirectoryW(place.c_str(), nullptr))
        return "CreateDirectoryW failed with " + std::to_string(GetLastError());
    const HANDLE handle = CreateFileW(place.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "opening the junction failed with " + std::to_string(GetLastError());
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).native();
    const std::wstring print = fs::absolute(target).native();
    // REPARSE_DATA_BUFFER's mount-point form: tag, data length, reserved, then four offsets and
    // lengths and the two names, each ending in a zero.
    std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    auto put16 = [&](size_t at, size_t value)
    {
        buffer[at] = static_cast<unsigned char>(value & 0xFF);
        buffer[at + 1] = static_cast<unsigned char>(value >> 8);
    };
    const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (!made)
    {
        RemoveDirectoryW(place.c_str());
        return "FSCTL_SET_REPARSE_POINT failed with " + std::to_string(code);
    }
    return {};
#else
    if (junction)
        return "junctions exist only on Windows";
    return symlink(target.c_str(), place.c_str()) == 0 ? std::string() : std::string("symlink failed");
#endif
}

class HeldFolderTest : public ::testing::Test
{
protected:
    HeldFolderTest()
    {
        fs::create_directories(root_ / "mine");
        Write(outside_ / "work/model.fbx", "the user's model");
        Write(outside_ / "notes.txt", "the user's notes");
    }
    ~HeldFolderTest() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Every file below the user's folder with its contents.
    std::map<std::string, std::string> Outside() const
    {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(outside_))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), outside_).generic_string()] = Read(entry.path());
        return files;
    }

    const fs::path root_ =
        fs::temp_directory_path() / ("halvo-held-folder-" + std::to_string(std::random_device()()));
    const fs::path mine_ = root_ / "mine";
    const fs::path outside_ = root_ / "user";
};

struct Placement
{
    const char* name;
    fs::path target; // below the user's folder; empty: a real folder or file, not a link
    bool junction;
    bool folder;
};

std::vector<Placement> Placements()
{
    return {
        {"real folder", {}, false, true},
        {"real file", {}, false, false},
        {"symbolic link to a folder", "work", false, true},
        {"symbolic link to a file", "notes.txt", false, false},
        {"dangling symbolic link", "gone", false, false},
#ifdef _WIN32
        {"junction", "work", true, true},
#endif
    };
}

} // namespace

// An entry is seen as what it is, never as what a link leads to; only a real folder can be opened
// as a folder.
TEST_F(HeldFolderTest, LinksAreSeenAsLinksAndNeverOpenedAsFolders)
{
    std::error_code error;
    const HeldFolder folder = HeldFolder::Open(mine_, error);
    ASSERT_FALSE(error) << error.message();
    for (const Placement& placement : Placements())
    {
        SCOPED_TRACE(placement.name);
        const fs::path place = mine_ / placement.name;
        if (placement.target.empty())
        {
            if (placement.folder)
                fs::create_directories(place);
            else
                Write(place, "mine");
        }
        else if (const std::string why = MakeLink(outside_ / placement.target, place, placement.junction);
                 !why.empty())
        {
            std::cout << "[ SKIPPED  ] " << placement.name << ": " << why << "\n";
            continue;
        }
        const EntryKind expected = placement.target.empty()
                                       ? (placement.folder ? EntryKind::Folder : EntryKind::File)
                                       : EntryKind::Link;
        EXPECT_EQ(folder.Entry(placement.name, error).kind, expected);
        EXPECT_FALSE(error) << error.message();
        bool listed = false;
        for (const FolderEntry& entry : folder.List(error))
            if (entry.name == placement.name)
            {
                listed = true;
                EXPECT_EQ(entry.kind, expected);
            }
        EXPECT_TRUE(listed);

        const HeldFolder child = folder.OpenChild(placement.name, error);
        EXPECT_EQ(child.IsOpen(), expected == EntryKind::Folder);
        if (expected == EntryKind::Link)
        {
            EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
        }
        if (expected == EntryKind::File)
        {
            EXPECT_EQ(error, std::errc::not_a_directory);
        }
        // Opened by its path, a link in the last place is refused as well.
        EXPECT_EQ(HeldFolder::Open(place, error).IsOpen(), expected == EntryKind::Folder);
    }
    EXPECT_EQ(folder.Entry("nothing", error).kind, EntryKind::Missing);
    EXPECT_FALSE(error);
}

// A removal takes every link as it is: the link goes, whatever it leads to stays.
TEST_F(HeldFolderTest, RemovalNeverEntersALink)
{
    std::vector<std::string> skipped;
    for (const Placement& placement : Placements())
    {
        if (placement.target.empty())
            continue;
        const fs::path place = mine_ / "tree/deep" / placement.name;
        fs::create_directories(place.parent_path());
        if (const std::string why = MakeLink(outside_ / placement.target, place, placement.junction);
            !why.empty())
            skipped.push_back(std::string(placement.name) + ": " + why);
    }
    Write(mine_ / "tree/model.fbx", "exported");
    const std::map<std::string, std::string> before = Outside();

    std::error_code error;
    const HeldFolder folder = HeldFolder::Open(mine_, error);
    ASSERT_FALSE(error);
    EXPECT_FALSE(folder.RemoveTree("tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mine_ / "tree")));
    EXPECT_EQ(Outside(), before);
    EXPECT_EQ(before.size(), 2u);
    // Removing what is not there is no error.
    EXPECT_FALSE(folder.RemoveTree("tree"));
    for (const std::string& why : skipped)
        std::cout << "[ SKIPPED  ] " << why << "\n";
}

// A move takes the object that was checked, or nothing: an entry swapped for another object in the
// meantime (here a link to the user's folder) stays where it is, and so does everything else.
TEST_F(HeldFolderTest, MoveTakesOnlyTheCheckedObjectAndNeverReplaces)
{
    std::error_code error;
    const HeldFolder folder = HeldFolder::Open(mine_, error);
    fs::create_directories(mine_ / "to");
    const HeldFolder to = folder.OpenChild("to", error);
    ASSERT_TRUE(to.IsOpen());
    Write(mine_ / "job/model.fbx", "exported");
    const EntryIdentity checked = folder.Entry("job", error).identity;

    // Swapped: the checked folder is renamed away and another folder, or a link to the user's
    // folder where this system can make one, takes its name.
    fs::rename(mine_ / "job", mine_ / "job-away");
    for (const bool link : {false, true})
    {
        SCOPED_TRACE(link ? "link" : "folder");
        if (link)
        {
            fs::remove_all(mine_ / "job");
            if (const std::string why = MakeLink(outside_, mine_ / "job"); !why.empty())
            {
                std::cout << "[ SKIPPED  ] a link swapped in: " << why << "\n";
                continue;
            }
        }
        else
            Write(mine_ / "job/model.fbx", "another");
        const std::map<std::string, std::string> before = Outside();
        EXPECT_TRUE(folder.MoveEntry("job", checked, to, "job"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(mine_ / "to/job")));
        EXPECT_TRUE(fs::exists(fs::symlink_status(mine_ / "job")));
        EXPECT_EQ(Outside(), before);
    }

    // The checked folder itself moves; a name that is taken is never replaced.
    EXPECT_FALSE(folder.MoveEntry("job-away", checked, to, "job"));
    EXPECT_EQ(Read(mine_ / "to/job/model.fbx"), "exported");
    Write(mine_ / "other/model.fbx", "other");
    EXPECT_EQ(folder.MoveEntry("other", folder.Entry("other", error).identity, to, "job"),
              std::errc::file_exists);
    EXPECT_EQ(Read(mine_ / "other/model.fbx"), "other");
    EXPECT_EQ(Read(mine_ / "to/job/model.fbx"), "exported");
}

// A lock is held by one owner at a time, until it lets it go or removes it.
TEST_F(HeldFolderTest, LockHasOneOwnerAtATime)
{
    std::error_code error;
    const HeldFolder folder = HeldFolder::Open(mine_, error);
    HeldLock::Result result = HeldLock::Result::Failed;
    HeldLock first = HeldLock::Take(folder, "a.lock", HeldLock::Opening::MakeNew, result, error);
    EXPECT_EQ(result, HeldLock::Result::Taken);
    EXPECT_TRUE(first.IsHeld());
    HeldLock second = HeldLock::Take(folder, "a.lock", HeldLock::Opening::OnlyExisting, result, error);
    EXPECT_EQ(result, HeldLock::Result::Busy);
    EXPECT_FALSE(second.IsHeld());
    HeldLock::Take(folder, "a.lock", HeldLock::Opening::MakeNew, result, error);
    EXPECT_NE(result, HeldLock::Result::Taken);

    first.Release();
    EXPECT_TRUE(fs::exists(mine_ / "a.lock"));
    EXPECT_FALSE(HeldLock::Take(folder, "a.lock", HeldLock::Opening::MakeNew, result, error).IsHeld());
    EXPECT_EQ(result, HeldLock::Result::Exists);
    second = HeldLock::Take(folder, "a.lock", HeldLock::Opening::OnlyExisting, result, error);
    EXPECT_EQ(result, HeldLock::Result::Taken);
    second.RemoveAndRelease();
    EXPECT_FALSE(fs::exists(mine_ / "a.lock"));
    // Gone, it is not made again by one who takes only an existing lock.
    EXPECT_FALSE(HeldLock::Take(folder, "a.lock", HeldLock::Opening::OnlyExisting, result, error).IsHeld());
    EXPECT_EQ(result, HeldLock::Result::Missing);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mine_ / "a.lock")));

    // A link in a lock's place is not taken, and what it leads to is left as it was.
    if (const std::string why = MakeLink(outside_ / "notes.txt", mine_ / "b.lock"); !why.empty())
        GTEST_SKIP() << "a link in a lock's place: " << why;
    HeldLock linked = HeldLock::Take(folder, "b.lock", HeldLock::Opening::OnlyExisting, result, error);
    EXPECT_EQ(result, HeldLock::Result::Failed);
    EXPECT_FALSE(linked.IsHeld());
    EXPECT_EQ(Read(outside_ / "notes.txt"), "the user's notes");
}

// The real path of a file reached through links.
TEST_F(HeldFolderTest, RealPathResolvesEveryLink)
{
    if (const std::string why = MakeLink(outside_, mine_ / "ext"); !why.empty())
        GTEST_SKIP() << why;
    std::error_code error;
    const fs::path real = RealPath(mine_ / "ext" / "work" / ".." / "notes.txt", error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_TRUE(fs::equivalent(real, outside_ / "notes.txt"));
    EXPECT_EQ(real.filename(), "notes.txt");
    EXPECT_EQ(RealPath(real, error), real);
    EXPECT_TRUE(RealPath(mine_ / "missing", error).empty());
    EXPECT_TRUE(error);
}

#ifdef _WIN32
// A held folder keeps its name: it can be neither renamed nor removed until it is let go, so a path
// through held folders leads to what was checked.
TEST_F(HeldFolderTest, HeldFolderCannotBeRenamedOrRemoved)
{
    fs::create_directories(mine_ / "job");
    std::error_code error;
    {
        const HeldFolder held = HeldFolder::Open(mine_ / "job", error);
        ASSERT_TRUE(held.IsOpen()) << error.message();
        EXPECT_FALSE(MoveFileExW((mine_ / "job").c_str(), (mine_ / "moved").c_str(), 0));
        EXPECT_FALSE(RemoveDirectoryW((mine_ / "job").c_str()));
        EXPECT_TRUE(fs::is_directory(mine_ / "job"));
    }
    EXPECT_TRUE(MoveFileExW((mine_ / "job").c_str(), (mine_ / "moved").c_str(), 0));

    // A folder opened below a held one keeps the folders above it as well, also once they are let go.
    fs::create_directories(mine_ / "a" / "b");
    {
        HeldFolder inner;
        {
            const HeldFolder top = HeldFolder::Open(mine_, error);
            const HeldFolder middle = top.OpenChild("a", error);
            inner = middle.OpenChild("b", error);
        }
        ASSERT_TRUE(inner.IsOpen()) << error.message();
        EXPECT_FALSE(MoveFileExW((mine_ / "a").c_str(), (mine_ / "a2").c_str(), 0));
    }
    EXPECT_TRUE(MoveFileExW((mine_ / "a").c_str(), (mine_ / "a2").c_str(), 0));
}

// What the attributes of an entry make of it: any reparse point is a link, whatever else it is
// (where Wine cannot make one, this is what the decision rests on).
TEST(HeldFolderAttributesTest, ReparsePointIsALinkWhateverElseItIs)
{
    struct Case
    {
        uint32_t attributes;
        EntryKind kind;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, EntryKind::Folder},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, EntryKind::Folder},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::Link},
        {FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::Link},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE, EntryKind::Link},
        {FILE_ATTRIBUTE_NORMAL, EntryKind::File},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, EntryKind::File},
        {FILE_ATTRIBUTE_DEVICE, EntryKind::Other},
    };
    for (const Case& test : cases)
        EXPECT_EQ(KindOfAttributes(test.attributes), test.kind) << std::hex << test.attributes;
}
#endif

#ifndef _WIN32
// Something of the user's (a folder, a file, a link) is swapped in for the checked folder just
// before the move, and the name it came from may be taken again before it can be put back, by
// anything at all: what took the name is never replaced, what was swapped in goes back beside it,
// never into the target, and the move reports the swap. (On Windows the move renames the checked
// object through a handle of its own, so nothing is ever swapped in and there is no move back.)
TEST_F(HeldFolderTest, WhatWasSwappedInGoesBackAndNeverReplacesWhatTookItsName)
{
    std::error_code error;
    const HeldFolder folder = HeldFolder::Open(mine_, error);
    fs::create_directories(mine_ / "to");
    const HeldFolder to = folder.OpenChild("to", error);
    ASSERT_TRUE(to.IsOpen());
    const std::map<std::string, std::string> before = Outside();

    struct SwappedIn
    {
        const char* name;
        fs::path home; // where it is when it is not swapped in
    };
    const SwappedIn swaps[] = {
        {"the user's folder", outside_},
        {"the user's file", outside_ / "notes.txt"},
        {"a link to the user's folder", root_ / "link-to-user"},
    };
    enum class Taker
    {
        Nothing,
        File,
        EmptyFolder,
        FullFolder,
    };
    const std::pair<Taker, const char*> takers[] = {
        {Taker::Nothing, "name free"},
        {Taker::File, "name taken again by a file"},
        {Taker::EmptyFolder, "name taken again by an empty folder"},
        {Taker::FullFolder, "name taken again by a folder"}};
    for (const SwappedIn& swap : swaps)
        for (const auto& [taker, takerName] : takers)
        {
            SCOPED_TRACE(std::string(swap.name) + ", " + takerName);
            // Each row from the start: the user's things at home, the checked folder in place.
            for (const char* name : {"job", "job-away", "job.kept-1"})
                fs::remove_all(mine_ / name);
            fs::remove_all(outside_);
            fs::remove(root_ / "link-to-user");
            Write(outside_ / "work/model.fbx", "the user's model");
            Write(outside_ / "notes.txt", "the user's notes");
            fs::create_directory_symlink(outside_, root_ / "link-to-user");
            Write(mine_ / "job/model.fbx", "exported");
            const EntryIdentity checked = folder.Entry("job", error).identity;
            const HeldFolder home = HeldFolder::Open(swap.home.parent_path(), error);
            const EntryIdentity swapped = home.Entry(swap.home.filename(), error).identity;

            EntryIdentity taken;
            std::error_code moved;
            {
                const HalvoViewer::Testing::ScopedRenameHook hook(
                    [&](int call)
                    {
                        if (call == 1)
                        {
                            fs::rename(mine_ / "job", mine_ / "job-away");
                            fs::rename(swap.home, mine_ / "job");
                        }
                        else if (call == 2 && taker != Taker::Nothing)
                        {
                            if (taker == Taker::File)
                                Write(mine_ / "job", "the next export");
                            else if (taker == Taker::EmptyFolder)
                                fs::create_directory(mine_ / "job");
                            else
                                Write(mine_ / "job/model.fbx", "the next export");
                            std::error_code ignored;
                            taken = folder.Entry("job", ignored).identity;
                        }
                        return 0;
                    });
                moved = folder.MoveEntry("job", checked, to, "job");
            }
            EXPECT_EQ(moved, std::errc::device_or_resource_busy);
            EXPECT_TRUE(fs::is_empty(mine_ / "to"));
            if (taker != Taker::Nothing)
            {
                // What took the name is the very object it was, as it was.
                EXPECT_EQ(folder.Entry("job", error).identity, taken);
                if (taker == Taker::File)
                    EXPECT_EQ(Read(mine_ / "job"), "the next export");
                else if (taker == Taker::EmptyFolder)
                    EXPECT_TRUE(fs::is_directory(fs::symlink_status(mine_ / "job")) &&
                                fs::is_empty(mine_ / "job"));
                else
                    EXPECT_EQ(Read(mine_ / "job/model.fbx"), "the next export");
            }
            // What was swapped in is put back, itself, under its name or beside it; at home again, it
            // is whole.
            const fs::path putBack = taker == Taker::Nothing ? "job" : "job.kept-1";
            EXPECT_EQ(folder.Entry(putBack, error).identity, swapped);
            if (folder.Entry(putBack, error).identity == swapped)
            {
                fs::rename(mine_ / putBack, swap.home);
                EXPECT_EQ(Outside(), before);
                EXPECT_EQ(fs::read_symlink(root_ / "link-to-user"), outside_);
            }
        }
}

// Only an empty real folder is removed that way; a folder with anything in it, a link or a file
// stays as it is.
TEST_F(HeldFolderTest, OnlyAnEmptyFolderIsRemovedAsEmpty)
{
    std::error_code error;
    const HeldFolder folder = HeldFolder::Open(mine_, error);
    fs::create_directories(mine_ / "empty");
    Write(mine_ / "full/model.fbx", "exported");
    Write(mine_ / "file", "a file");
    fs::create_directory_symlink(outside_ / "work", mine_ / "link");
    EXPECT_FALSE(folder.RemoveEmptyFolder("empty"));
    EXPECT_FALSE(fs::exists(mine_ / "empty"));
    for (const char* kept : {"full", "file", "link"})
    {
        SCOPED_TRACE(kept);
        EXPECT_TRUE(folder.RemoveEmptyFolder(kept));
        EXPECT_TRUE(fs::exists(fs::symlink_status(mine_ / kept)));
    }
    EXPECT_EQ(Read(mine_ / "full/model.fbx"), "exported");
    EXPECT_EQ(Outside().size(), 2u);
}

// Takes a mount away again when a test's row ends, however it ends.
struct Unmounting
{
    fs::path place;
    ~Unmounting() { umount2(place.c_str(), MNT_DETACH); }
};

// A removal never leaves its file system: another file system, or a user's folder bound in, mounted
// into a hand-over after it was checked, or at the hand-over folder itself, is left with everything
// in it.
TEST_F(HeldFolderTest, RemovalNeverEntersAFolderMountedInsideOrAtItself)
{
    // A mount namespace of this test's own keeps the mounts from anyone else and from outliving it.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    struct Case
    {
        const char* name;
        const char* place; // below mine_
        bool bind;         // the user's folder bound in; otherwise a file system of its own
    };
    const Case cases[] = {
        {"the user's folder bound in deeper inside", "handover/job/mounted", true},
        {"another file system deeper inside", "handover/job/mounted", false},
        {"the user's folder bound at the hand-over folder", "handover", true},
        {"another file system at the hand-over folder", "handover", false},
    };
    const std::map<std::string, std::string> before = Outside();
    std::error_code error;
    const HeldFolder folder = HeldFolder::Open(mine_, error);
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        fs::remove_all(mine_ / "handover");
        Write(mine_ / "handover/job/model.fbx", "exported");
        const fs::path place = mine_ / test.place;
        fs::create_directories(place);
        const int mounted = test.bind ? mount(outside_.c_str(), place.c_str(), nullptr, MS_BIND, nullptr)
                                      : mount("tmpfs", place.c_str(), "tmpfs", 0, "size=1m");
        if (mounted != 0)
        {
            std::cout << "[ SKIPPED  ] " << test.name << ": cannot mount here: " << std::strerror(errno)
                      << "\n";
            continue;
        }
        const Unmounting unmount{place};
        if (!test.bind)
        {
            Write(place / "other.txt", "on another file system");
            Write(place / "kept/other.txt", "deeper on another file system");
        }

        EXPECT_EQ(folder.RemoveTree("handover"), std::errc::cross_device_link);
        if (test.bind)
        {
            EXPECT_EQ(Read(place / "notes.txt"), "the user's notes");
        }
        else
        {
            EXPECT_EQ(Read(place / "other.txt"), "on another file system");
            EXPECT_EQ(Read(place / "kept/other.txt"), "deeper on another file system");
        }
        EXPECT_EQ(Outside(), before);
    }
    EXPECT_EQ(before.size(), 2u);
}
#endif
