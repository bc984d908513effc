#include "platform/RegularFile.h"

#include "tests/support/UnusualFiles.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win32/Utf8.h"
#endif

using namespace HalvoViewer::Platform;
namespace fs = std::filesystem;

namespace
{

class RegularFileTest : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(root_); }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    const fs::path root_ =
        fs::temp_directory_path() / ("halvo-regular-file-" + std::to_string(std::random_device()()));
};

// Opens on a thread of its own, so that an open that blocks fails the test instead of hanging it:
// the wait is bounded, and afterwards a FIFO gets a writer for a moment so that the thread ends.
FileOpening OpenBounded(RegularFile& file, const fs::path& path, bool& blocked)
{
    std::future<FileOpening> opening = std::async(std::launch::async, [&] { return file.Open(path); });
    blocked = opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
#ifndef _WIN32
    while (opening.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        HalvoViewer::Testing::ReleaseFifoReader(path);
#endif
    return opening.get();
}

} // namespace

// What the path names is judged on the opened file, and the open never waits: a FIFO without a
// writer, a device, a folder and a link to one are refused, a missing file fails.
TEST_F(RegularFileTest, OnlyRegularFilesOpenAndNothingBlocks)
{
    struct Case
    {
        const char* what;
        std::function<fs::path()> make;
        FileOpening expected;
    };
    std::vector<Case> cases = {
        {"a missing file", [&] { return root_ / "missing.obj"; }, FileOpening::Failed},
        {"a folder",
         [&]
         {
             fs::create_directories(root_ / "folder.obj");
             return root_ / "folder.obj";
         },
         FileOpening::NotRegular},
#ifdef _WIN32
        {"a character device", [] { return fs::path(L"\\\\.\\NUL"); }, FileOpening::NotRegular},
#else
        {"a FIFO without a writer",
         [&]
         {
             EXPECT_TRUE(HalvoViewer::Testing::MakeFifo(root_ / "pipe.obj"));
             return root_ / "pipe.obj";
         },
         FileOpening::NotRegular},
        {"a link to a FIFO",
         [&]
         {
             EXPECT_TRUE(HalvoViewer::Testing::MakeFifo(root_ / "pipe2"));
             fs::create_symlink(root_ / "pipe2", root_ / "pipe-link.fbx");
             return root_ / "pipe-link.fbx";
         },
         FileOpening::NotRegular},
        {"a device without end", [] { return fs::path("/dev/zero"); }, FileOpening::NotRegular},
        {"a link to a folder",
         [&]
         {
             fs::create_directories(root_ / "target");
             fs::create_directory_symlink(root_ / "target", root_ / "folder-link.obj");
             return root_ / "folder-link.obj";
         },
         FileOpening::NotRegular},
#endif
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path path = c.make();
        RegularFile file;
        bool blocked = false;
        EXPECT_EQ(OpenBounded(file, path, blocked), c.expected);
        EXPECT_FALSE(blocked) << "the open blocked";
        char byte = 0;
        EXPECT_EQ(file.Read(&byte, 1), 0u) << "a file that is not opened reads";
    }
}

#ifdef _WIN32
// A named pipe with a server waiting is no file on a disk.
TEST_F(RegularFileTest, NamedPipeIsRefused)
{
    const std::wstring name = L"\\\\.\\pipe\\halvo-regular-file-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    RegularFile file;
    bool blocked = false;
    EXPECT_EQ(OpenBounded(file, fs::path(name), blocked), FileOpening::NotRegular);
    EXPECT_FALSE(blocked) << "the open blocked";
    CloseHandle(server);
}
#endif

// A regular file, also through a link, is read whole through the handle that was judged, even
// when the path is removed after the open; a new open closes the file open before.
TEST_F(RegularFileTest, RegularFileReadsToItsEnd)
{
    const std::string text = "v 0 0 0\n" + std::string(3 << 20, 'x') + "\nend";
    std::ofstream(root_ / "scene.obj", std::ios::binary) << text;
    std::vector<fs::path> paths = {root_ / "scene.obj"};
#ifndef _WIN32
    fs::create_symlink(root_ / "scene.obj", root_ / "link.obj");
    paths.push_back(root_ / "link.obj");
#endif
    RegularFile file;
    for (const fs::path& path : paths)
    {
        SCOPED_TRACE(path.filename().string());
        bool blocked = false;
        ASSERT_EQ(OpenBounded(file, path, blocked), FileOpening::Opened);
        EXPECT_EQ(file.Size(), text.size());
        std::string read(text.size() + 10, '\0');
        EXPECT_EQ(file.Read(read.data(), 5), 5u);
        EXPECT_EQ(file.Read(read.data() + 5, read.size() - 5), text.size() - 5);
        read.resize(text.size());
        EXPECT_EQ(read, text);
        char byte = 0;
        EXPECT_EQ(file.Read(&byte, 1), 0u) << "a read beyond the end";
    }
    ASSERT_EQ(file.Open(root_ / "scene.obj"), FileOpening::Opened);
#ifndef _WIN32
    fs::remove(root_ / "scene.obj");
#endif
    std::string head(7, '\0');
    EXPECT_EQ(file.Read(head.data(), head.size()), head.size());
    EXPECT_EQ(head, "v 0 0 0");
    EXPECT_EQ(file.Open(root_ / "missing"), FileOpening::Failed);
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Read(head.data(), 1), 0u) << "the file open before is still read";
}
