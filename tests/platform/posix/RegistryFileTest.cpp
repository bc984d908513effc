// The file-backed registry stand-in: lookup rules, the file it reads, and every way a read fails.
#include "platform/Platform.h"
#include "platform/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace HalvoViewer::Platform;

namespace
{

constexpr const char* kKey = "SOFTWARE\\Corvane Corporation\\Orvel Display";

class RegistryFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("halvo_registry_" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        const char* previous = std::getenv(kRegistryFileVariable);
        if (previous != nullptr)
            previous_ = previous;
        hadPrevious_ = previous != nullptr;
    }
    void TearDown() override
    {
        if (hadPrevious_)
            setenv(kRegistryFileVariable, previous_.c_str(), 1);
        else
            unsetenv(kRegistryFileVariable);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes `text` to a file and points the environment variable at it.
    void UseFile(const std::string& text)
    {
        const std::filesystem::path file = dir_ / "registry.ini";
        std::ofstream(file, std::ios::binary) << text;
        setenv(kRegistryFileVariable, file.c_str(), 1);
    }

    std::filesystem::path dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};

TEST_F(RegistryFileTest, FindsTheValueOfAKeyAndName)
{
    UseFile("# the display runtime\n"
            "\n"
            "SOFTWARE\\Other\tPath\t/wrong/\n"
            "SOFTWARE\\Corvane Corporation\\Orvel Display\tVersion\t0.12\r\n"
            "SOFTWARE\\Corvane Corporation\\Orvel Display\tPath\t/opt/Corvane Corporation/Orvel Display/\r\n"
            "SOFTWARE\\Corvane Corporation\\Orvel Display\tPath\t/second/\n");
    EXPECT_EQ(ReadRegistryString(kKey, "Path"), "/opt/Corvane Corporation/Orvel Display/");
    EXPECT_EQ(ReadRegistryString(kKey, "Version"), "0.12");
    // Keys and value names ignore the case of ASCII letters, as the registry does.
    EXPECT_EQ(ReadRegistryString("software\\CORVANE corporation\\orvel display", "PATH"),
              "/opt/Corvane Corporation/Orvel Display/");
}

TEST_F(RegistryFileTest, KeepsTabsAndUtf8InsideTheValue)
{
    UseFile("K\tV\tC:\\Programme\\Ærø\twith tab\n");
    EXPECT_EQ(ReadRegistryString("K", "V"), "C:\\Programme\\Ærø\twith tab");
}

TEST_F(RegistryFileTest, EveryFailureGivesTheEmptyString)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"no such key", "K\tV\tx\n", "L", "V"},
        {"no such value", "K\tV\tx\n", "K", "W"},
        {"key is only a prefix", "K\\Sub\tV\tx\n", "K", "V"},
        {"line without a value name", "K\tx\n", "K", "x"},
        {"commented out", "#K\tV\tx\n", "#K", "V"},
        {"empty file", "", "K", "V"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UseFile(c.text);
        EXPECT_EQ(ReadRegistryString(c.key, c.value), "");
    }
}

TEST_F(RegistryFileTest, MissingOrUnreadableFileGivesTheEmptyString)
{
    setenv(kRegistryFileVariable, (dir_ / "absent.ini").c_str(), 1);
    EXPECT_EQ(ReadRegistryString(kKey, "Path"), "");
    // A folder is not a registry file.
    setenv(kRegistryFileVariable, dir_.c_str(), 1);
    EXPECT_EQ(ReadRegistryString(kKey, "Path"), "");
}

TEST_F(RegistryFileTest, DefaultFileIsTheOneBesideTheExecutable)
{
    unsetenv(kRegistryFileVariable);
    const std::filesystem::path beside = GetExecutablePath().parent_path() / kRegistryFileName;
    std::string expected;
    if (std::ifstream in{beside})
    {
        // The build writes this file beside the test programs; it names the simulated runtime.
        expected = ReadRegistryString(kKey, "Path");
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(expected) / "lib")) << expected;
    }
    // An empty variable counts as absent.
    setenv(kRegistryFileVariable, "", 1);
    EXPECT_EQ(ReadRegistryString(kKey, "Path"), expected);
}

} // namespace
