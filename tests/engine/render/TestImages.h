#pragma once

// Image files written by tests, shared by the harnesses of both graphics backends.

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace HalvoViewer::Testing
{

struct Rgba
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c);

// Equal within `tolerance` per channel (blending and filtering round differently by driver).
::testing::AssertionResult Near(const Rgba& actual, const Rgba& expected, int tolerance = 1);

// A fresh folder under the system's temporary folder, named after the running test with a random
// suffix.
std::filesystem::path MakeTestTempDir(const char* prefix);

// Writes an image file (PNG) of `width` x `height`, rows top-down, with 3 or 4 channels.
void WritePng(const std::filesystem::path& path, int width, int height, int channels,
              const std::vector<uint8_t>& bytes);

} // namespace HalvoViewer::Testing
