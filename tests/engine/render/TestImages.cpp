#include "tests/engine/render/TestImages.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace HalvoViewer::Testing
{

std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance)
{
    const int channels[4][2] = {
        {actual.r, expected.r}, {actual.g, expected.g}, {actual.b, expected.b}, {actual.a, expected.a}};
    for (const auto& channel : channels)
    {
        if (std::abs(channel[0] - channel[1]) > tolerance)
            return ::testing::AssertionFailure() << actual << " is not " << expected;
    }
    return ::testing::AssertionSuccess();
}

std::filesystem::path MakeTestTempDir(const char* prefix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      (std::string(prefix) + info->test_suite_name() + "-" + info->name() +
                                       "-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void WritePng(const std::filesystem::path& path, int width, int height, int channels,
              const std::vector<uint8_t>& bytes)
{
    // Encoded in memory and written through a stream, which opens any path the platform can name.
    std::string encoded;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    ASSERT_NE(
        stbi_write_png_to_func(append, &encoded, width, height, channels, bytes.data(), width * channels), 0);
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(out.write(encoded.data(), static_cast<std::streamsize>(encoded.size())));
}

} // namespace HalvoViewer::Testing
