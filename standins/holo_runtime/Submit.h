#pragma once

// Showing a submitted side-by-side frame: drawn into the application's back buffer, scaled to fit
// with black bars, and read back when it is to be captured.

#include <cstdint>
#include <string>
#include <vector>

namespace HoloRuntime
{

// 8-bit RGBA, tightly packed, top row first.
struct FrameImage
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

// The largest rectangle of the source's aspect that fits the target, centred: x, y, width, height.
struct FitRectangle
{
    int32_t x = 0, y = 0, width = 0, height = 0;
};
FitRectangle FitInside(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight);

// Draws `source` into `target` (its size already set) scaled to fit: black bars, bilinear filtering.
void ScaleToFit(const FrameImage& source, FrameImage& target);

// Writes a PNG, replacing the file whole (a reader never sees a part of it); false when it cannot be
// written.
bool WritePng(const std::string& utf8Path, const FrameImage& image);

// The result codes of both return 0 on success, -2 for textures that cannot be used and -3 when the
// graphics API fails. `capture` is filled with the frame when not null; `detail` says what went wrong
// or what was drawn, for the call log.
int32_t SubmitOpenglFrame(uint32_t frame, uint32_t backBuffer, FrameImage* capture, std::string& detail);
int32_t SubmitD3d11Frame(void* device, void* frame, void* backBuffer, FrameImage* capture,
                         std::string& detail);

} // namespace HoloRuntime
