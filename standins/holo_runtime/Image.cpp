#include "standins/holo_runtime/Submit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace HoloRuntime
{

FitRectangle FitInside(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight)
{
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return {};
    FitRectangle fit;
    // Compare sourceWidth / sourceHeight with targetWidth / targetHeight without rounding.
    if (int64_t(sourceWidth) * targetHeight >= int64_t(targetWidth) * sourceHeight)
    {
        fit.width = targetWidth;
        fit.height =
            std::max<int32_t>(1, static_cast<int32_t>(int64_t(targetWidth) * sourceHeight / sourceWidth));
    }
    else
    {
        fit.height = targetHeight;
        fit.width =
            std::max<int32_t>(1, static_cast<int32_t>(int64_t(targetHeight) * sourceWidth / sourceHeight));
    }
    fit.x = (targetWidth - fit.width) / 2;
    fit.y = (targetHeight - fit.height) / 2;
    return fit;
}

void ScaleToFit(const FrameImage& source, FrameImage& target)
{
    target.rgba.assign(size_t(target.width) * size_t(target.height) * 4, 0);
    for (size_t i = 3; i < target.rgba.size(); i += 4)
        target.rgba[i] = 255;
    const FitRectangle fit = FitInside(source.width, source.height, target.width, target.height);
    if (fit.width == 0)
        return;
    // Bilinear filtering; the source columns and weights of every target column are found once.
    struct Tap
    {
        size_t first, second; // byte offsets of the two texels in a row
        float weight;         // of the second
    };
    auto taps = [](int32_t count, int32_t sourceCount, bool bytes)
    {
        std::vector<Tap> result(static_cast<size_t>(count));
        const double scale = double(sourceCount) / count;
        for (int32_t i = 0; i < count; ++i)
        {
            const double position = std::max(0.0, (i + 0.5) * scale - 0.5);
            const int32_t a = std::min(static_cast<int32_t>(position), sourceCount - 1);
            const int32_t b = std::min(a + 1, sourceCount - 1);
            const size_t unit = bytes ? 4 : 1;
            result[size_t(i)] = {size_t(a) * unit, size_t(b) * unit, static_cast<float>(position - a)};
        }
        return result;
    };
    const std::vector<Tap> columns = taps(fit.width, source.width, true);
    const std::vector<Tap> rows = taps(fit.height, source.height, false);
    const size_t sourceRow = size_t(source.width) * 4;
    for (int32_t y = 0; y < fit.height; ++y)
    {
        const Tap& r = rows[size_t(y)];
        const uint8_t* top = source.rgba.data() + r.first * sourceRow;
        const uint8_t* bottom = source.rgba.data() + r.second * sourceRow;
        uint8_t* out = target.rgba.data() + (size_t(fit.y + y) * size_t(target.width) + size_t(fit.x)) * 4;
        for (const Tap& c : columns)
        {
            for (size_t k = 0; k < 4; ++k)
            {
                const float upper = top[c.first + k] + (top[c.second + k] - top[c.first + k]) * c.weight;
                const float lower =
                    bottom[c.first + k] + (bottom[c.second + k] - bottom[c.first + k]) * c.weight;
                *out++ = static_cast<uint8_t>(upper + (lower - upper) * r.weight + 0.5f);
            }
        }
    }
}

namespace
{

bool WritePngFile(const std::filesystem::path& path, const FrameImage& image)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    auto write = [](void* context, void* data, int size)
    { static_cast<std::ofstream*>(context)->write(static_cast<const char*>(data), size); };
    const int ok =
        stbi_write_png_to_func(write, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
    out.close();
    return ok != 0 && !out.fail();
}

} // namespace

bool WritePng(const std::string& utf8Path, const FrameImage& image)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    // With every frame captured, a reader may open the file at any moment: each frame is written beside
    // it and renamed over it, so the file is always a whole frame. On Windows the rename is refused while
    // a reader holds the file without delete sharing: it is tried again for a moment, and at last the
    // frame is written in place.
    const std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
    std::filesystem::path part = path;
    part += ".part";
    std::error_code error;
    if (WritePngFile(part, image))
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            std::filesystem::rename(part, path, error);
            if (!error)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    std::filesystem::remove(part, error);
    return WritePngFile(path, image);
}

} // namespace HoloRuntime
