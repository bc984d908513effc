#include "client/SceneFolder.h"

#include "platform/HeldFolder.h"
#include "platform/Platform.h"
#include "tests/client/ClientTestSupport.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

#ifndef _WIN32
#include "tests/support/RenameHook.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace HalvoViewer;
using namespace HalvoViewer::Testing;
namespace fs = std::filesystem;

namespace
{

// Relative path -> contents of every file below `root`, a link's target for a link, and the kind
// of anything else; links are never followed.
std::map<std::string, std::string> Files(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        if (entry.is_symlink())
            files[name] = "link to " + fs::read_symlink(entry.path()).generic_string();
        else if (entry.is_regular_file())
            files[name] = ReadFile(entry.path());
        else if (!entry.is_directory())
            files[name] = "something else";
    }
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
    // Owned by this client while it runs.
    ASSERT_TRUE(session.handOverLock);
    EXPECT_TRUE(session.handOverLock->IsHeld());
    const fs::path lockFile = session.handOverFolder.native() + Platform::FromNarrow(".lock").native();
    EXPECT_TRUE(fs::is_regular_file(lockFile));

    const fs::path handOver = session.handOverFolder;
    EXPECT_EQ(Delete(session),
              (std::vector<std::string>{"@@@ deleteSceneFile -S", "@@@ deleteSceneFile -E"}));
    EXPECT_FALSE(fs::exists(handOver));
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_TRUE(fs::is_empty(ExportFolder(settings_.tempFolder)));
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

// A missing scene gives no load path. Without a usable plug-in folder only a scene that would have
// to be moved out of it goes unopened; any other is opened where it is.
TEST_F(SceneFolderTest, SceneThatCannotBeHandedOverGivesNoLoadPath)
{
    const std::string scene = Scene(kPlugin + "/job/model.fbx");
    const fs::path longTemp = Root() / std::string(200, 't') / std::string(60, 'u');
#ifndef _WIN32
    const std::string longScene = Scene(Platform::ToNarrow(longTemp.lexically_relative(Root()) /
                                                           "Corvane/OrvelDisplayPluginZbr/job/model.fbx"));
#endif
    const std::string desktop = Scene("Desktop/model.fbx");
    struct Case
    {
        const char* name;
        std::string scenePath;
        fs::path tempFolder;
        std::string error; // the error line, or how it begins
        bool inPlace;      // opened where it is, or no load path
    };
    const Case cases[] = {
        {"missing scene", Platform::ToNarrow(Root() / "nothing.fbx"), settings_.tempFolder,
         "[ERROR] No path to scene file.", false},
        {"empty scene path", "", settings_.tempFolder, "[ERROR] No path to scene file.", false},
        {"no temporary folder",
         scene,
         {},
         "[ERROR] No temporary folder: the variable \"Temp\" is not set.",
         true},
        {"temporary folder too long, scene elsewhere", desktop, longTemp,
         "[ERROR] The temporary folder's path is too long.", true},
#ifndef _WIN32 // a path that long cannot be made there
        {"temporary folder too long, scene in its plug-in folder", longScene, longTemp,
         "[ERROR] The temporary folder's path is too long.", false},
#endif
        {"temporary folder missing", desktop, Root() / "NoTemp", "[ERROR] Temporary folder not made: ", true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ClientSession session;
        session.scenePath = test.scenePath;
        settings_.tempFolder = test.tempFolder;
        const std::map<std::string, std::string> before = Files(Root());
        const std::vector<std::string> lines = Move(session);
        ASSERT_EQ(lines.size(), test.inPlace ? 4u : 2u);
        EXPECT_EQ(lines[0], "@@@ moveSceneFile -S");
        EXPECT_TRUE(StartsWith(lines[1], test.error)) << lines[1];
        if (test.inPlace)
        {
            EXPECT_TRUE(StartsWith(lines[2], "Scene is opened where it is: ")) << lines[2];
            EXPECT_EQ(lines[3], "@@@ moveSceneFile -E");
            EXPECT_EQ(session.loadPath, test.scenePath);
        }
        else
            EXPECT_TRUE(session.loadPath.empty());
        EXPECT_TRUE(session.handOverFolder.empty());
        EXPECT_EQ(Files(Root()), before);
    }
}

// What the plug-in exports with a scene (an OBJ's material library and textures, an FBX's texture
// folder) moves with it, whole and unchanged, and goes with the hand-over folder.
TEST_F(SceneFolderTest, ExportWithCompanionFilesMovesWholeAndGoes)
{
    struct Case
    {
        const char* name;
        std::string scene;
        std::vector<std::string> companions;
    };
    const Case cases[] = {
        {"OBJ with material library and textures",
         "model.obj",
         {"model.mtl", "textures/wood.png", "textures/metal/steel.png"}},
        {"FBX with its texture folder", "model.fbx", {"model.fbm/skin.png", "notes.txt"}},
        {"deep job folder", "model.fbx", {"a/b/c/d.png"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string job = kPlugin + "/exports/" + UniqueName("job");
        ClientSession session;
        session.scenePath = Scene(job + "/" + test.scene, "scene of " + std::string(test.name));
        for (const std::string& companion : test.companions)
            WriteFile(Root() / job / companion, std::string(3000, 'c') + companion);
        const std::map<std::string, std::string> exported = Files(Root() / job);

        const std::vector<std::string> lines = Move(session);
        EXPECT_EQ(lines, (std::vector<std::string>{"@@@ moveSceneFile -S", "@@@ moveSceneFile -E"}));
        ASSERT_FALSE(session.handOverFolder.empty());
        const fs::path moved = Platform::FromNarrow(session.loadPath).parent_path();
        EXPECT_EQ(Files(moved), exported);
        EXPECT_FALSE(fs::exists(Root() / job));
        EXPECT_TRUE(fs::is_directory(Root() / kPlugin / "exports")); // only the job folder moves

        Delete(session);
        EXPECT_FALSE(fs::exists(moved));
        EXPECT_TRUE(fs::is_empty(ExportFolder(settings_.tempFolder)));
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

#ifndef _WIN32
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
        for (const bool inPlugin : {false, true})
        {
            SCOPED_TRACE(inPlugin ? "scene in the plug-in's folder" : "scene elsewhere");
            fs::remove_all(Root() / "Temp");
            fs::remove_all(Root() / "Elsewhere");
            fs::create_directories(Root() / "Temp");
            test.prepare();
            ClientSession session;
            session.scenePath = Scene("Desktop/model.fbx");
            if (inPlugin)
            {
                // Exported through the refused folder: it would have to move, and it cannot.
                std::error_code ignored;
                fs::create_directories(Root() / kPlugin / "job", ignored);
                std::ofstream(Root() / kPlugin / "job/model.fbx") << "through the link";
                if (!fs::exists(Root() / kPlugin / "job/model.fbx"))
                    continue; // a file in the folder's place: nothing can be exported there
                session.scenePath = Platform::ToNarrow(Root() / kPlugin / "job/model.fbx");
            }
            const std::map<std::string, std::string> before = Files(Root());

            const std::vector<std::string> lines = Move(session);
            ASSERT_EQ(lines.size(), inPlugin ? 2u : 4u);
            EXPECT_TRUE(StartsWith(lines[1], "[ERROR] Temporary folder refused: ")) << lines[1];
            EXPECT_TRUE(EndsWith(lines[1], test.why)) << lines[1];
            EXPECT_EQ(session.loadPath, inPlugin ? std::string() : session.scenePath);
            EXPECT_TRUE(session.handOverFolder.empty());
            EXPECT_EQ(Files(Root()), before);
            EXPECT_FALSE(fs::exists(Root() / "Elsewhere/OrvelDisplayPluginZbr/export"));
        }
    }
}

// Links wherever they may sit on the way to the scene: a move takes only a folder that really is
// the plug-in's export, and every file outside it survives, byte for byte, links included.
TEST_F(SceneFolderTest, LinksNeverLetAUsersFolderBeMovedOrRemoved)
{
    const fs::path plugin = Root() / kPlugin;
    const fs::path user = Root() / "Home/projects";
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        std::string scene;    // below Root()
        std::string realPath; // below Root(): the file the viewer must open; empty: no load path
        bool moved;
    };
    auto link = [](const fs::path& target, const fs::path& place)
    {
        fs::create_directories(place.parent_path());
        fs::create_symlink(target, place);
    };
    const Case cases[] = {
        {"the plug-in folder itself a link", [&] { link(user, plugin); }, kPlugin + "/job/model.fbx", "",
         false},
        {"a folder between the plug-in folder and the job a link", [&] { link(user, plugin / "ext"); },
         kPlugin + "/ext/job/model.fbx", "Home/projects/job/model.fbx", false},
        {"the job folder a link", [&] { link(user / "job", plugin / "job"); }, kPlugin + "/job/model.fbx",
         "Home/projects/job/model.fbx", false},
        {"the scene file a link",
         [&]
         {
             fs::create_directories(plugin / "job");
             link(user / "job/model.fbx", plugin / "job/model.fbx");
         },
         kPlugin + "/job/model.fbx", "Home/projects/job/model.fbx", false},
        {"'..' after a link",
         [&]
         {
             link(user / "sub", plugin / "ext");
             WriteFile(plugin / "job/model.fbx", "the plug-in's own export, named by the text");
         },
         kPlugin + "/ext/../job/model.fbx", "Home/projects/job/model.fbx", false},
        {"the job folder holding a link",
         [&]
         {
             WriteFile(plugin / "job/model.fbx", "exported");
             link(user, plugin / "job/textures");
         },
         kPlugin + "/job/model.fbx", kPlugin + "/job/model.fbx", false},
        {"a link deep in the job folder",
         [&]
         {
             WriteFile(plugin / "job/model.fbx", "exported");
             link(user / "job/notes.txt", plugin / "job/a/b/notes.txt");
         },
         kPlugin + "/job/model.fbx", kPlugin + "/job/model.fbx", false},
        {"the job folder holding a FIFO",
         [&]
         {
             WriteFile(plugin / "job/model.fbx", "exported");
             ASSERT_EQ(mkfifo((plugin / "job/pipe").c_str(), 0600), 0);
         },
         kPlugin + "/job/model.fbx", kPlugin + "/job/model.fbx", false},
        {"a link inside the plug-in folder to one of its own exports",
         [&]
         {
             WriteFile(plugin / "jobs/job/model.fbx", "exported");
             link(plugin / "jobs", plugin / "alias");
         },
         kPlugin + "/alias/job/model.fbx", "", true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        fs::remove_all(Root() / "Temp");
        fs::remove_all(Root() / "Home");
        fs::create_directories(Root() / "Temp");
        WriteFile(user / "job/model.fbx", "the user's model");
        WriteFile(user / "job/notes.txt", "the user's notes");
        WriteFile(user / "sub/keep.txt", "the user's other work");
        test.prepare();
        const std::map<std::string, std::string> users = Files(Root() / "Home");
        const std::map<std::string, std::string> everything = Files(Root());
        ClientSession session;
        session.scenePath = Platform::ToNarrow(Root() / test.scene);

        const std::vector<std::string> moved = Move(session);
        ASSERT_GE(moved.size(), 2u);
        EXPECT_EQ(!session.handOverFolder.empty(), test.moved) << moved[1];
        if (test.moved)
        {
            EXPECT_EQ(ReadFile(Platform::FromNarrow(session.loadPath)), "exported");
            EXPECT_FALSE(fs::exists(plugin / "jobs/job"));
        }
        else if (test.realPath.empty())
            EXPECT_TRUE(session.loadPath.empty()) << moved[1];
        else
        {
            // The viewer opens the very file that was looked at.
            ASSERT_FALSE(session.loadPath.empty()) << moved[1];
            EXPECT_TRUE(StartsWith(moved[1], "Scene is opened where it is: ")) << moved[1];
            EXPECT_TRUE(fs::equivalent(Platform::FromNarrow(session.loadPath), Root() / test.realPath));
            EXPECT_EQ(Files(Root()), everything);
        }
        Delete(session);
        EXPECT_EQ(Files(Root() / "Home"), users);
        if (!test.moved)
        {
            EXPECT_EQ(Files(Root()), everything);
        }
        EXPECT_TRUE(!fs::exists(ExportFolder(settings_.tempFolder)) ||
                    fs::is_empty(ExportFolder(settings_.tempFolder)));
    }
}

// A removal never goes through a link that turns up inside a hand-over folder after the move: the
// link goes, what it leads to stays.
TEST_F(SceneFolderTest, RemovalRemovesALinkAndNotWhatItLeadsTo)
{
    WriteFile(Root() / "Home/projects/job/model.fbx", "the user's model");
    ClientSession session;
    session.scenePath = Scene(kPlugin + "/job/model.fbx");
    Move(session);
    ASSERT_FALSE(session.handOverFolder.empty());
    const fs::path job = Platform::FromNarrow(session.loadPath).parent_path();
    fs::create_directory_symlink(Root() / "Home/projects", job / "projects");
    fs::create_directory_symlink(Root() / "Home", session.handOverFolder / "home");
    const std::map<std::string, std::string> users = Files(Root() / "Home");

    Delete(session);
    EXPECT_FALSE(fs::exists(fs::symlink_status(session.handOverFolder)));
    EXPECT_EQ(Files(Root() / "Home"), users);
    EXPECT_TRUE(fs::is_empty(ExportFolder(settings_.tempFolder)));
}
#endif

// Leftovers of clients that have gone (killed after their move, or whose removal failed) go at the
// next hand-over; a folder whose client still runs is never touched.
TEST_F(SceneFolderTest, LeftoversOfGoneClientsGoAndOwnedFoldersStay)
{
    ClientSession live;
    live.scenePath = Scene(kPlugin + "/live/model.fbx", "live");
    ClientSession killed;
    killed.scenePath = Scene(kPlugin + "/killed/model.obj", "killed");
    WriteFile(Root() / kPlugin / "killed/model.mtl", "newmtl m\n");
    Move(live);
    Move(killed);
    ASSERT_FALSE(live.handOverFolder.empty());
    ASSERT_FALSE(killed.handOverFolder.empty());
    // The killed client's lock went with its process; the file stays behind.
    killed.handOverLock->Release();
    const fs::path exports = ExportFolder(settings_.tempFolder);
    // An older leftover with its lock file, and a lock file whose folder has gone.
    WriteFile(exports / "handover-0123456789abcdef/job/model.fbx", "old");
    WriteFile(exports / "handover-0123456789abcdef.lock", "");
    WriteFile(exports / "handover-fedcba9876543210.lock", "");
    // Not the client's: left alone.
    WriteFile(exports / "notes.txt", "someone's notes");

    testing::internal::CaptureStdout();
    std::vector<fs::path> removed = RemoveLeftoverHandOvers(settings_);
    testing::internal::GetCapturedStdout();
    std::sort(removed.begin(), removed.end());
    std::vector<fs::path> expected = {killed.handOverFolder, exports / "handover-0123456789abcdef",
                                      exports / "handover-fedcba9876543210"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(exports))
        left.push_back(Platform::ToNarrow(entry.path().filename()));
    std::sort(left.begin(), left.end());
    const std::string liveName = Platform::ToNarrow(live.handOverFolder.filename());
    EXPECT_EQ(left, (std::vector<std::string>{liveName, liveName + ".lock", "notes.txt"}));
    EXPECT_EQ(ReadFile(Platform::FromNarrow(live.loadPath)), "live");

    // The live client ends its hand-over; nothing of it is left for the next one.
    Delete(live);
    EXPECT_TRUE(RemoveLeftoverHandOvers(settings_).empty());
    EXPECT_EQ(Files(exports), (std::map<std::string, std::string>{{"notes.txt", "someone's notes"}}));
}

// The temporary folder may be reached through a link (the variable names one, or a folder below
// one): the plug-in's own export is handed over, removed and swept all the same, however the
// scene's path is spelled, and a link below the real plug-in folder is still never moved.
TEST_F(SceneFolderTest, TemporaryFolderReachedThroughALinkStillHandsOver)
{
    struct Case
    {
        const char* name;
        fs::path link; // below Root(), leading to "Real"
        fs::path temp; // the variable's value, through the link
    };
    const Case cases[] = {
        {"the temporary folder a link", "Linked", "Linked"},
        {"the temporary folder below a linked folder", "Linked", "Linked/Temp"},
    };
    for (const Case& test : cases)
        for (const bool spelledReal : {false, true})
        {
            SCOPED_TRACE(std::string(test.name) +
                         (spelledReal ? ", scene by its real path" : ", scene through the link"));
            for (const char* name : {"Real", "Linked", "Home"})
                fs::remove_all(Root() / name);
            const fs::path real = Root() / "Real" / test.temp.lexically_relative(test.link);
            fs::create_directories(real);
            std::error_code error;
            fs::create_directory_symlink(Root() / "Real", Root() / test.link, error);
            if (error)
                GTEST_SKIP() << "no symbolic link here: " << error.message();
            settings_.tempFolder = Root() / test.temp;
            const fs::path plugin = PluginTempFolder(spelledReal ? real : settings_.tempFolder);
            const fs::path exports = ExportFolder(real);
            const auto exportJob = [&](const std::string& job)
            {
                WriteFile(plugin / job / "model.fbx", "exported " + job);
                WriteFile(plugin / job / "textures/wood.png", "texture");
                ClientSession session;
                session.scenePath = Platform::ToNarrow(plugin / job / "model.fbx");
                return session;
            };

            // Handed over and removed again.
            ClientSession session = exportJob("job");
            EXPECT_EQ(Move(session),
                      (std::vector<std::string>{"@@@ moveSceneFile -S", "@@@ moveSceneFile -E"}));
            EXPECT_EQ(ReadFile(Platform::FromNarrow(session.loadPath)), "exported job");
            EXPECT_FALSE(fs::exists(PluginTempFolder(real) / "job"));
            const fs::path handOver = session.handOverFolder;
            ASSERT_FALSE(handOver.empty());
            Delete(session);
            EXPECT_FALSE(fs::exists(handOver));
            EXPECT_TRUE(fs::is_empty(exports));

            // Left over by a client that has gone, and swept.
            ClientSession gone = exportJob("again");
            Move(gone);
            ASSERT_FALSE(gone.handOverFolder.empty());
            gone.handOverLock->Release();
            testing::internal::CaptureStdout();
            EXPECT_EQ(RemoveLeftoverHandOvers(settings_), std::vector<fs::path>{gone.handOverFolder});
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(fs::is_empty(exports));

            // A job folder that is a link to a user's folder is opened where it is.
            WriteFile(Root() / "Home/projects/job/model.fbx", "the user's model");
            WriteFile(Root() / "Home/projects/job/notes.txt", "the user's notes");
            fs::create_directory_symlink(Root() / "Home/projects/job", PluginTempFolder(real) / "linked-job");
            const std::map<std::string, std::string> users = Files(Root() / "Home");
            ClientSession linked;
            linked.scenePath = Platform::ToNarrow(plugin / "linked-job/model.fbx");
            const std::vector<std::string> lines = Move(linked);
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_TRUE(StartsWith(lines[1], "Scene is opened where it is: ")) << lines[1];
            EXPECT_TRUE(linked.handOverFolder.empty());
            EXPECT_TRUE(fs::equivalent(Platform::FromNarrow(linked.loadPath),
                                       Root() / "Home/projects/job/model.fbx"));
            Delete(linked);
            EXPECT_EQ(Files(Root() / "Home"), users);
            EXPECT_TRUE(fs::is_symlink(PluginTempFolder(real) / "linked-job"));
            EXPECT_TRUE(fs::is_empty(exports));
        }
}

#ifndef _WIN32
// Something of the user's is swapped in for the exported folder just before the move, and the system
// refuses to put it back: the hand-over folder, which now holds the user's folder, stays with
// everything in it and says so; without a lock file, a later sweep leaves it as well. (On Windows the
// move renames the checked folder through a handle of its own: nothing can be swapped in.)
TEST_F(SceneFolderTest, MoveThatCannotPutBackWhatWasSwappedInKeepsTheHandOverFolder)
{
    const fs::path plugin = Root() / kPlugin;
    const fs::path user = Root() / "Home/projects";
    WriteFile(user / "job/model.fbx", "the user's model");
    WriteFile(user / "textures/wood.png", "the user's texture");
    const std::map<std::string, std::string> users = Files(user);
    ClientSession session;
    session.scenePath = Scene(kPlugin + "/job/model.fbx", "exported");

    std::vector<std::string> lines;
    {
        const ScopedRenameHook hook(
            [&](int call)
            {
                if (call > 1)
                    return EACCES;
                fs::rename(plugin / "job", plugin / "job-away");
                fs::rename(user, plugin / "job");
                return 0;
            });
        lines = Move(session);
    }
    ASSERT_GE(lines.size(), 2u);
    const std::string kept = "Export folder kept: ";
    ASSERT_TRUE(StartsWith(lines.back(), kept)) << lines.back();
    const fs::path handOver = Platform::FromNarrow(lines.back().substr(kept.size(), lines.back().size() - kept.size() - 1));
    EXPECT_EQ(handOver.parent_path(), ExportFolder(settings_.tempFolder));
    EXPECT_TRUE(StartsWith(Platform::ToNarrow(handOver.filename()), "handover-")) << handOver;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(handOver))) << handOver;
    EXPECT_TRUE(session.loadPath.empty());
    EXPECT_TRUE(session.handOverFolder.empty());
    // The user's folder whole in the kept folder; the export untouched where it was moved aside.
    EXPECT_EQ(Files(handOver / "job"), users);
    EXPECT_EQ(ReadFile(plugin / "job-away/model.fbx"), "exported");
    EXPECT_FALSE(fs::exists(handOver.native() + ".lock"));

    testing::internal::CaptureStdout();
    const std::vector<fs::path> swept = RemoveLeftoverHandOvers(settings_);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(swept.empty());
    EXPECT_EQ(Files(handOver / "job"), users);
}

// The locks that the sweep takes pass through here, so that a test can have the system refuse one.
bool g_refuseLocks = false;
} // namespace

extern "C" int flock(int descriptor, int operation)
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (g_refuseLocks)
    {
        errno = ENOLCK;
        return -1;
    }
    return real(descriptor, operation);
}

namespace
{
#endif

// A hand-over folder goes only when its lock file is there and is taken. A folder without one (a
// failed move keeps it so when what was swapped in for the scene's folder may be in it), one whose
// client still runs, and one whose lock cannot be taken for any other reason stay whole.
TEST_F(SceneFolderTest, SweepRemovesOnlyAFolderWhoseLockItTakes)
{
    const fs::path exports = ExportFolder(settings_.tempFolder);
    const std::string name = "handover-00112233aabbccdd";
    const fs::path lockFile = exports / (name + ".lock");
    Platform::HeldLock held;
    struct Case
    {
        const char* name;
        std::function<std::string()> prepare; // why the row cannot run here; empty when it can
        bool removed;
    };
    const auto link = [&](const fs::path& target)
    {
        std::error_code error;
        fs::create_symlink(target, lockFile, error);
        return error ? "no symbolic link here: " + error.message() : std::string();
    };
    const Case cases[] = {
        {"lock file of a client that has gone",
         [&]
         {
             WriteFile(lockFile, "");
             return std::string();
         },
         true},
        {"no lock file: kept by a failed move", [] { return std::string(); }, false},
        {"lock held by a running client",
         [&]
         {
             std::error_code error;
             Platform::HeldLock::Result result = Platform::HeldLock::Result::Failed;
             held = Platform::HeldLock::Take(Platform::HeldFolder::Open(exports, error), lockFile.filename(),
                                             Platform::HeldLock::Opening::MakeNew, result, error);
             return held.IsHeld() ? std::string() : "lock not taken: " + error.message();
         },
         false},
        {"a folder in the lock's place",
         [&]
         {
             fs::create_directory(lockFile);
             return std::string();
         },
         false},
        {"a link in the lock's place to a lock nobody holds",
         [&]
         {
             WriteFile(Root() / "Home/other.lock", "");
             return link(Root() / "Home/other.lock");
         },
         false},
        {"a link in the lock's place to a user's file", [&] { return link(Root() / "Home/notes.txt"); },
         false},
#ifndef _WIN32
        {"a pipe in the lock's place",
         [&] { return mkfifo(lockFile.c_str(), 0600) == 0 ? std::string() : std::string("no pipe made"); },
         false},
        {"locks refused by the system",
         [&]
         {
             WriteFile(lockFile, "");
             g_refuseLocks = true;
             return std::string();
         },
         false},
#endif
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        fs::remove_all(Root() / "Home");
        fs::remove_all(exports);
        WriteFile(Root() / "Home/notes.txt", "the user's notes");
        WriteFile(exports / name / "job/model.fbx", "swapped in");
        WriteFile(exports / name / "job/textures/wood.png", "texture");
        if (const std::string why = test.prepare(); !why.empty())
        {
            std::cout << "[ SKIPPED  ] " << test.name << ": " << why << "\n";
            continue;
        }
        const std::map<std::string, std::string> users = Files(Root() / "Home");
        const std::map<std::string, std::string> kept = Files(exports / name);

        testing::internal::CaptureStdout();
        const std::vector<fs::path> removed = RemoveLeftoverHandOvers(settings_);
        testing::internal::GetCapturedStdout();
#ifndef _WIN32
        g_refuseLocks = false;
#endif
        held.RemoveAndRelease();
        EXPECT_EQ(removed, test.removed ? std::vector<fs::path>{exports / name} : std::vector<fs::path>{});
        EXPECT_EQ(fs::exists(exports / name), !test.removed);
        if (!test.removed && fs::exists(exports / name))
        {
            EXPECT_EQ(Files(exports / name), kept);
        }
        EXPECT_EQ(Files(Root() / "Home"), users);
    }
}

} // namespace
