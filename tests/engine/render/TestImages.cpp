#include "tests/engine/render/TestImages.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace HalvoViewer::Testing
{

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
