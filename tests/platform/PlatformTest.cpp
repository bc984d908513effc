#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace HalvoViewer;

TEST(PlatformTest, ExecutablePathNamesThisTestProgram)
{
    const std::filesystem::path path = Platform::GetExecutablePath();
    ASSERT_TRUE(path.is_absolute());
    EXPECT_EQ(path.stem().string(), "halvo_platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(PlatformTest, PerformanceCounterIsMonotonic)
{
    const Platform::PerformanceCounterReading first = Platform::ReadPerformanceCounter();
    const Platform::PerformanceCounterReading second = Platform::ReadPerformanceCounter();
    EXPECT_GT(first.frequency, 0);
    EXPECT_EQ(first.frequency, second.frequency);
    EXPECT_LE(first.count, second.count);
}

TEST(PlatformTest, NarrowConversionsRoundTrip)
{
    const std::string text = "Resources/Shaders/Copy.glsl";
    EXPECT_EQ(Platform::ToNarrow(Platform::FromNarrow(text)), text);
    EXPECT_TRUE(Platform::FromNarrow("").empty());
}
