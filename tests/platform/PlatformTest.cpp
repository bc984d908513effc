#include "platform/Platform.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace HalvoViewer::Platform;

TEST(PlatformTest, ExecutablePathNamesThisTestProgram)
{
    const std::filesystem::path path = GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute()) << ToNarrow(path);
    EXPECT_EQ(path.stem(), std::filesystem::path("halvo_platform_tests"));
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << ToNarrow(path);
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path())) << ToNarrow(path);
}

TEST(PlatformTest, PerformanceCounterAdvancesAtItsFrequency)
{
    const PerformanceCounterReading first = ReadPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const PerformanceCounterReading second = ReadPerformanceCounter();

    ASSERT_GT(first.frequency, 0);
    EXPECT_EQ(first.frequency, second.frequency);
    // At least the time slept has passed, counted in the reported frequency.
    EXPECT_GE(second.count - first.count, first.frequency / 50);
}

TEST(PlatformTest, NarrowConversionsKeepAsciiPaths)
{
    for (const char* text : {"", "Resources", "Resources/Shaders/quad.hlsl", "a b.c"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(ToNarrow(FromNarrow(text)), text);
        EXPECT_EQ(FromNarrow(text), std::filesystem::path(text));
    }
}
