#include "engine/core/ResourceManager.h"

#include "engine/core/BinaryFile.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace HalvoViewer::Engine::Core;
using HalvoViewer::Testing::LogCapture;
namespace fs = std::filesystem;

namespace
{

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;

class ResourceManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ =
            fs::temp_directory_path() / ("halvo-resources-" + std::to_string(std::random_device{}()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(First());
        fs::create_directories(Second());
    }

    void TearDown() override { fs::remove_all(root_); }

    fs::path First() const { return root_ / "first"; }
    fs::path Second() const { return root_ / "second"; }

    static void Write(const fs::path& path, const std::string& content)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    static std::string Content(const BinaryFile& file)
    {
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }

    fs::path root_;
};

} // namespace

TEST_F(ResourceManagerTest, WithoutDirectoriesNothingIsFound)
{
    ResourceManager manager;
    LogCapture log;
    EXPECT_TRUE(manager.FindResource("loading.png").empty());
    EXPECT_EQ(manager.LoadFile("loading.png"), nullptr);
    EXPECT_EQ(log.Lines(),
              (std::vector<HalvoViewer::Testing::LogLine>{{kWarning, "Resouce not found. [loading.png]"}}));
}

TEST_F(ResourceManagerTest, SearchesDirectoriesInOrder)
{
    Write(First() / "Shaders" / "Copy.glsl", "first copy");
    Write(Second() / "Shaders" / "Copy.glsl", "second copy");
    Write(Second() / "loading.png", "second loading");

    ResourceManager manager;
    LogCapture log;
    manager.AddSearchDirectory(First());
    manager.AddSearchDirectory(Second());
    EXPECT_EQ(log.Texts(kInfo),
              (std::vector<std::string>{"Add resource search directory. [" + First().string() + "]",
                                        "Add resource search directory. [" + Second().string() + "]"}));

    EXPECT_EQ(manager.FindResource("Shaders/Copy.glsl"), First() / "Shaders/Copy.glsl");
    EXPECT_EQ(manager.FindResource("loading.png"), Second() / "loading.png");
    EXPECT_TRUE(manager.FindResource("missing.png").empty());

    log.Clear();
    auto file = manager.LoadFile("loading.png");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Content(*file), "second loading");
    EXPECT_EQ(file->GetName(), "");
    EXPECT_TRUE(log.Contains(kInfo, "Resource found. [" + (Second() / "loading.png").string() + "]"));
}

TEST_F(ResourceManagerTest, DirectoryIsFoundButNotLoaded)
{
    fs::create_directories(First() / "loading.png");
    Write(Second() / "loading.png", "real image");
    ResourceManager manager;
    manager.AddSearchDirectory(First());
    manager.AddSearchDirectory(Second());

    EXPECT_EQ(manager.FindResource("loading.png"), First() / "loading.png");
    LogCapture log;
    auto file = manager.LoadFile("loading.png");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Content(*file), "real image");
    EXPECT_EQ(log.Texts(kError),
              (std::vector<std::string>{"Failed to open file [" + (First() / "loading.png").string() + "]"}));
}

TEST_F(ResourceManagerTest, ExistingButUnloadableEverywhereWarns)
{
    fs::create_directories(First() / "Shaders");
    ResourceManager manager;
    manager.AddSearchDirectory(First());
    LogCapture log;
    EXPECT_EQ(manager.LoadFile("Shaders"), nullptr);
    EXPECT_EQ(log.Texts(kWarning), (std::vector<std::string>{"Resouce not found. [Shaders]"}));
}

TEST_F(ResourceManagerTest, InitializeAddsResourcesBesideTheExecutable)
{
    ResourceManager manager;
    LogCapture log;
    manager.Initialize();
    const fs::path expected = HalvoViewer::Platform::GetExecutablePath().parent_path() / "Resources";
    EXPECT_EQ(log.Texts(kInfo),
              (std::vector<std::string>{"Add resource search directory. [" + expected.string() + "]"}));
    EXPECT_STREQ(manager.GetType()->GetName(), "ResourceManager");
    EXPECT_EQ(manager.GetName(), "ResourceManger");
}

TEST_F(ResourceManagerTest, BinaryFileLoadsReplacesAndKeepsOnFailure)
{
    Write(First() / "empty.bin", "");
    Write(First() / "a.bin", std::string("a\0b", 3));
    Write(First() / "b.bin", "bee");
    BinaryFile file("f");

    ASSERT_TRUE(file.Load(First() / "empty.bin"));
    EXPECT_EQ(file.GetSize(), 0u);

    ASSERT_TRUE(file.Load(First() / "a.bin"));
    EXPECT_EQ(Content(file), std::string("a\0b", 3));
    ASSERT_TRUE(file.Load(First() / "b.bin"));
    EXPECT_EQ(Content(file), "bee");

    LogCapture log;
    struct Case
    {
        const char* name;
        fs::path path;
    };
    const Case failures[] = {
        {"missing file", First() / "missing.bin"},
        {"a directory", First()},
        {"a device that is not a regular file", "/dev/null"},
    };
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        EXPECT_FALSE(file.Load(c.path));
        EXPECT_EQ(log.Texts(kError),
                  (std::vector<std::string>{"Failed to open file [" + c.path.string() + "]"}));
        EXPECT_EQ(Content(file), "bee");
    }
}

// Files that open but cannot be read whole: a kernel text under /proc cannot tell its size,
// and a sysfs attribute reports a page but holds a few bytes, as a file that shrank between
// the size query and the read would. Both fail with the read error and keep the data loaded
// before; the resource manager then goes on with the next directory.
TEST_F(ResourceManagerTest, FilesThatCannotBeReadWholeFailWithTheReadError)
{
#ifndef __linux__
    GTEST_SKIP() << "only Linux offers files that report a size they cannot deliver";
#else
    Write(First() / "b.bin", "bee");
    BinaryFile file("f");
    ASSERT_TRUE(file.Load(First() / "b.bin"));

    struct Case
    {
        const char* label;
        fs::path path;
    };
    const Case cases[] = {
        {"size cannot be asked", "/proc/version"},
        {"shorter than it reports", "/sys/devices/system/cpu/online"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(fs::is_regular_file(c.path)) << "this system has no " << c.path;
        LogCapture log;
        EXPECT_FALSE(file.Load(c.path));
        EXPECT_EQ(log.Lines(), (std::vector<HalvoViewer::Testing::LogLine>{
                                   {kInfo, "Resource found. [" + c.path.string() + "]"},
                                   {kError, "Failed: BinaryFile::Load() [Read error]"}}));
        EXPECT_EQ(Content(file), "bee");

        Write(Second() / c.path.filename(), "fallback");
        ResourceManager manager;
        manager.AddSearchDirectory(c.path.parent_path());
        manager.AddSearchDirectory(Second());
        log.Clear();
        const auto loaded = manager.LoadFile(c.path.filename().string());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(Content(*loaded), "fallback");
        EXPECT_EQ(log.Texts(kError), (std::vector<std::string>{"Failed: BinaryFile::Load() [Read error]"}));
    }
#endif
}

TEST_F(ResourceManagerTest, FoldersAndFilesNamedInAnyScript)
{
    using HalvoViewer::Platform::ToNarrow;
    struct Case
    {
        const char* name;
        fs::path folder;
        fs::path file;
    };
    const Case cases[] = {
        {"Latin with marks", fs::path(u8"Müller") / u8"Ünïcödé", u8"ünïcode.bin"},
        {"Cyrillic", fs::path(u8"Пользователь") / u8"Ресурсы", u8"файл.bin"},
        {"Japanese and Chinese", fs::path(u8"モデル") / u8"资源", u8"テクスチャ.bin"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path directory = root_ / c.folder;
        Write(directory / "Shaders" / "Copy.glsl", "copy shader");
        Write(directory / c.file, "wide name");

        ResourceManager manager;
        LogCapture log;
        manager.AddSearchDirectory(First());
        manager.AddSearchDirectory(directory);
        EXPECT_TRUE(log.Contains(kInfo, "Add resource search directory. [" + ToNarrow(directory) + "]"));

        EXPECT_EQ(manager.FindResource("Shaders/Copy.glsl"), directory / "Shaders/Copy.glsl");
        log.Clear();
        auto shader = manager.LoadFile("Shaders/Copy.glsl");
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(Content(*shader), "copy shader");
        EXPECT_EQ(
            log.Texts(kInfo),
            std::vector<std::string>{"Resource found. [" + ToNarrow(directory / "Shaders/Copy.glsl") + "]"});

        BinaryFile file("f");
        ASSERT_TRUE(file.Load(directory / c.file));
        EXPECT_EQ(Content(file), "wide name");
    }
}
