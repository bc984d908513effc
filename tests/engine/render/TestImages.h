#pragma once

// Image files written by tests, shared by the harnesses of both graphics backends.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace HalvoViewer::Testing
{

// Writes an image file (PNG) of `width` x `height`, rows top-down, with 3 or 4 channels.
void WritePng(const std::filesystem::path& path, int width, int height, int channels,
              const std::vector<uint8_t>& bytes);

} // namespace HalvoViewer::Testing
