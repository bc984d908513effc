#include "client/SceneFolder.h"

#include "platform/Platform.h"
#include "tests/client/ClientTestSupport.h"

#include <gtest/gtest.h>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
namespace fs = std::filesystem;

namespace
{

// Relative path -> contents of every file below `root`.
std::map<std::string, std::string> Files(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = ReadFile(entry.path());
    return files;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

const std::string kPlugin = "Temp/Corvane/OrvelDisplayPluginZbr";

// One private scratch folder per test; below it "Temp" plays the temporary folder. Waits are
// recorded instead of slept.
class SceneFolderTest : public testing::Test
{
protected:
    SceneFolderTest() : scratch_("halvo-scene-folder")
    {
        fs::create_directories(Root() / "Temp");
        settings_.tempFolder = Root() / "Temp";
        settings_.wait = [this](std::chrono::milliseconds time) { waits_.push_back(time.count()); };
    }

    const fs::path& Root() const { return scratch_.Path(); }

    // A scene where the plug-in, or a user, has saved it.
    std::string Scene(const std::string& relative, const std::string& contents = "scene bytes")
    {
        WriteFile(Root() / relative, contents);
        return Platform::ToNarrow(Root() / relative);
    }

    std::vector<std::string> Move(ClientSession& session)
    {
        testing::internal::CaptureStdout();
        moveSceneFile(session, settings_);
        return SplitLines(testing::internal::GetCapturedStdout());
    }

    std::vector<std::string> Delete(ClientSession& session)
    {
        testing::internal::CaptureStdout();
        deleteSceneFile(session, settings_);
        return SplitLines(testing::internal::GetCapturedStdout());
    }

    ScratchFolder scratch_;
    SceneFolderSettings settings_;
    std::vector<int64_t> waits_;
};

TEST_F(SceneFolderTest, FolderThePluginExportedMovesIntoAnExportFolderOfItsOwnAndGoesAgain)
{
    ClientSession session;
    session.scenePath = Scene(kPlugin + "/job1/model.fbx");

    EXPECT_EQ(Move(session), (std::vector<std::string>{"@@@ moveSceneFile -S", "@@@ moveSceneFile -E"}));
    const fs::path loadPath = Platform::FromNarrow(session.loadPath);
    EXPECT_EQ(ReadFile(loadPath), "scene bytes");
    EXPECT_EQ(loadPath.filename(), "model.fbx");
    EXPECT_EQ(loadPath.parent_path().filename(), "job1");
    EXPECT_EQ(loadPath.parent_path().parent_path(), session.handOverFolder);
    EXPECT_TRUE(fs::equivalent(session.handOverFolder.parent_path(), ExportFolder(settings_.tempFolder)));
    EXPECT_FALSE(fs::exists(Root() / kPlugin / "job1"));
    EXPECT_EQ(waits_, (std::vector<int64_t>{100})); // the plug-in's folder was there already

    const fs::path handOver = session.handOverFolder;
    EXPECT_EQ(Delete(session),
              (std::vector<std::string>{"@@@ deleteSceneFile -S", "@@@ deleteSceneFile -E"}));
    EXPECT_FALSE(fs::exists(handOver));
    EXPECT_TRUE(session.handOverFolder.empty());
    // Removed at the first attempt: one wait before the next test finds it gone.
    EXPECT_EQ(waits_, (std::vector<int64_t>{100, 1000}));
}

TEST_F(SceneFolderTest, AnyOtherSceneIsOpenedWhereItIsAndNothingBesideItIsLost)
{
    struct Case
    {
        const char* name;
        std::string scene;
        std::vector<std::string> others;
    };
    const Case cases[] = {
        {"saved on the desktop", "Desktop/model.fbx", {"Desktop/notes.txt", "Desktop/photos/cat.png"}},
        {"alone in a user's folder", "Projects/job/model.fbx", {}},
        {"plug-in folder with another file", kPlugin + "/job/model.fbx", {kPlugin + "/job/notes.txt"}},
        {"plug-in folder with a sub-folder",
         kPlugin + "/job/model.fbx",
         {kPlugin + "/job/textures/wood.png"}},
        {"in the plug-in's own folder", kPlugin + "/model.fbx", {kPlugin + "/settings.ini"}},
        {"in the temporary folder", "Temp/model.fbx", {"Temp/other.log"}},
        {"in the export folder", kPlugin + "/export/model.fbx", {}},
        {"inside an earlier hand-over", kPlugin + "/export/handover-1/job/model.fbx", {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        fs::remove_all(Root() / "Desktop");
        fs::remove_all(Root() / "Projects");
        fs::remove_all(Root() / "Temp");
        fs::create_directories(Root() / "Temp");
        ClientSession session;
        session.scenePath = Scene(test.scene);
        for (const std::string& other : test.others)
            WriteFile(Root() / other, "the user's " + other);
        const std::map<std::string, std::string> before = Files(Root());

        const std::vector<std::string> moved = Move(session);
        ASSERT_EQ(moved.size(), 3u);
        EXPECT_EQ(moved[0], "@@@ moveSceneFile -S");
        EXPECT_TRUE(StartsWith(moved[1], "Scene is opened where it is: ")) << moved[1];
        EXPECT_EQ(moved[2], "@@@ moveSceneFile -E");
        // The same file, written the system's way.
        EXPECT_EQ(Platform::FromNarrow(session.loadPath), Platform::FromNarrow(session.scenePath));
        EXPECT_TRUE(session.handOverFolder.empty());
        EXPECT_EQ(Delete(session),
                  (std::vector<std::string>{"@@@ deleteSceneFile -S", "@@@ deleteSceneFile -E"}));

        std::map<std::string, std::string> after = Files(Root());
        EXPECT_EQ(after, before);
    }
}

TEST_F(SceneFolderTest, SecondHandOverLeavesTheFirstOneAlone)
{
    ClientSession first;
    ClientSession second;
    first.scenePath = Scene(kPlugin + "/job/model.fbx", "first");
    Move(first);
    // The plug-in exports again, into a folder of the same name, while the viewer reads the first.
    second.scenePath = Scene(kPlugin + "/job/model.fbx", "second");
    Move(second);

    ASSERT_FALSE(first.handOverFolder.empty());
    ASSERT_FALSE(second.handOverFolder.empty());
    EXPECT_NE(first.handOverFolder, second.handOverFolder);
    EXPECT_EQ(ReadFile(Platform::FromNarrow(first.loadPath)), "first");
    EXPECT_EQ(ReadFile(Platform::FromNarrow(second.loadPath)), "second");

    Delete(second);
    EXPECT_EQ(ReadFile(Platform::FromNarrow(first.loadPath)), "first");
    EXPECT_FALSE(fs::exists(Platform::FromNarrow(second.loadPath)));
    Delete(first);
    EXPECT_FALSE(fs::exists(Platform::FromNarrow(first.loadPath)));
}

TEST_F(SceneFolderTest, SceneThatCannotBeHandedOverGivesNoLoadPath)
{
    const std::string scene = Scene(kPlugin + "/job/model.fbx");
    struct Case
    {
        const char* name;
        std::string scenePath;
        fs::path tempFolder;
        std::string error; // the error line, or how it begins
    };
    const Case cases[] = {
        {"missing scene", Platform::ToNarrow(Root() / "nothing.fbx"), settings_.tempFolder,
         "[ERROR] No path to scene file."},
        {"empty scene path", "", settings_.tempFolder, "[ERROR] No path to scene file."},
        {"no temporary folder", scene, {}, "[ERROR] No temporary folder: the variable \"Temp\" is not set."},
        {"temporary folder too long", scene, Root() / std::string(200, 't') / std::string(60, 'u'),
         "[ERROR] The temporary folder's path is too long."},
        {"temporary folder missing", scene, Root() / "NoTemp", "[ERROR] Temporary folder not made: "},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ClientSession session;
        session.scenePath = test.scenePath;
        settings_.tempFolder = test.tempFolder;
        const std::vector<std::string> lines = Move(session);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "@@@ moveSceneFile -S");
        EXPECT_TRUE(StartsWith(lines[1], test.error)) << lines[1];
        EXPECT_TRUE(session.loadPath.empty());
        EXPECT_TRUE(session.handOverFolder.empty());
        EXPECT_EQ(ReadFile(Platform::FromNarrow(scene)), "scene bytes");
    }
}

TEST_F(SceneFolderTest, OnlyAFolderOfTheExportFolderIsEverDeleted)
{
    ClientSession session;
    session.scenePath = Scene("Desktop/model.fbx");
    WriteFile(Root() / "Desktop/notes.txt", "notes");
    session.handOverFolder = Root() / "Desktop";

    const std::vector<std::string> lines = Delete(session);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "[ERROR] Not removed, not an export folder: " + Platform::ToNarrow(Root() / "Desktop"));
    EXPECT_EQ(ReadFile(Root() / "Desktop/notes.txt"), "notes");
    EXPECT_EQ(ReadFile(Root() / "Desktop/model.fbx"), "scene bytes");
}

TEST_F(SceneFolderTest, MissingPluginFolderIsMadeWithAWait)
{
    ClientSession session;
    session.scenePath = Scene("Desktop/model.fbx");
    Move(session);
    EXPECT_TRUE(fs::is_directory(Root() / kPlugin));
    EXPECT_EQ(waits_, (std::vector<int64_t>{1000}));
}

TEST(MoveFolderTest, CopyIsCheckedBeforeTheOriginalGoesAndAFailedOneLeavesItAsItWas)
{
    ScratchFolder scratch("halvo-move-folder");
    const fs::path from = scratch.Path() / "job";
    WriteFile(from / "model.fbx", std::string(200000, 'm'));
    WriteFile(from / "textures/wood.png", "wood");
    fs::create_directories(from / "empty");
    const std::map<std::string, std::string> files = Files(from);

    // The destination's folder is missing: nothing may change.
    EXPECT_TRUE(MoveFolderByCopy(from, scratch.Path() / "missing" / "job"));
    EXPECT_EQ(Files(from), files);
    EXPECT_FALSE(fs::exists(scratch.Path() / "missing"));
    // A destination that exists is never overwritten.
    fs::create_directories(scratch.Path() / "taken");
    EXPECT_EQ(MoveFolder(from, scratch.Path() / "taken"), std::errc::file_exists);
    EXPECT_EQ(Files(from), files);

    const fs::path to = scratch.Path() / "moved";
    EXPECT_FALSE(MoveFolderByCopy(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(Files(to), files);
    EXPECT_TRUE(fs::is_directory(to / "empty"));
}

#ifndef _WIN32
TEST(MoveFolderTest, FolderOnAnotherFileSystemIsMovedWhole)
{
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no second file system (/dev/shm) to move from";
    ScratchFolder source("/dev/shm/halvo-move-source");
    ScratchFolder target("halvo-move-target");
    std::error_code error;
    fs::rename(source.Path(), target.Path() / "probe", error);
    if (error != std::errc::cross_device_link)
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system";

    const fs::path from = source.Path() / "job";
    WriteFile(from / "model.fbx", "scene bytes");
    WriteFile(from / "model.fbm/skin.png", "skin");
    const std::map<std::string, std::string> files = Files(from);
    EXPECT_FALSE(MoveFolder(from, target.Path() / "job"));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(Files(target.Path() / "job"), files);

    // What cannot be copied faithfully stops the move, and the original stays whole.
    const fs::path odd = source.Path() / "odd";
    WriteFile(odd / "model.fbx", "scene bytes");
    ASSERT_EQ(mkfifo((odd / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(MoveFolder(odd, target.Path() / "odd"), std::errc::operation_not_supported);
    EXPECT_EQ(ReadFile(odd / "model.fbx"), "scene bytes");
    EXPECT_TRUE(fs::is_fifo(odd / "pipe"));
    EXPECT_FALSE(fs::exists(target.Path() / "odd"));
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

mode_t Mode(const fs::path& path)
{
    struct stat status
    {
    };
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST_F(SceneFolderTest, FoldersMadeInTheTemporaryFolderArePrivate)
{
    fs::create_directories(Root() / kPlugin);
    fs::permissions(Root() / kPlugin, fs::perms(0755)); // made open by someone: closed again
    ClientSession session;
    session.scenePath = Scene(kPlugin + "/job/model.fbx");
    Move(session);
    ASSERT_FALSE(session.handOverFolder.empty());
    for (const fs::path& folder :
         {Root() / "Temp/Corvane", Root() / kPlugin, Root() / kPlugin / "export", session.handOverFolder})
    {
        SCOPED_TRACE(folder.native());
        EXPECT_EQ(Mode(folder), 0700u);
    }
}

TEST_F(SceneFolderTest, LinkedOrForeignTemporaryFolderIsRefused)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        std::string why;
        bool needsRoot;
    };
    const Case cases[] = {
        {"linked plug-in folder",
         [&]
         {
             fs::create_directories(Root() / "Elsewhere");
             fs::create_directory_symlink(Root() / "Elsewhere", Root() / "Temp/Corvane");
         },
         "/Temp/Corvane: is a symbolic link", false},
        {"a file in the folder's place", [&] { WriteFile(Root() / "Temp/Corvane", "file"); },
         "/Temp/Corvane: is not a folder", false},
        {"folder of another user",
         [&]
         {
             fs::create_directories(Root() / kPlugin);
             ASSERT_EQ(chown((Root() / kPlugin).c_str(), 65534, 65534), 0);
         },
         "/" + kPlugin + ": belongs to another user", true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        if (test.needsRoot && geteuid() != 0)
            continue; // only root can give a folder to another user
        fs::remove_all(Root() / "Temp");
        fs::remove_all(Root() / "Elsewhere");
        fs::create_directories(Root() / "Temp");
        test.prepare();
        ClientSession session;
        session.scenePath = Scene("Desktop/model.fbx");

        const std::vector<std::string> lines = Move(session);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(StartsWith(lines[1], "[ERROR] Temporary folder refused: ")) << lines[1];
        EXPECT_TRUE(EndsWith(lines[1], test.why)) << lines[1];
        EXPECT_TRUE(session.loadPath.empty());
        EXPECT_EQ(ReadFile(Root() / "Desktop/model.fbx"), "scene bytes");
        EXPECT_FALSE(fs::exists(Root() / "Elsewhere/OrvelDisplayPluginZbr"));
    }
}
#endif

} // namespace
