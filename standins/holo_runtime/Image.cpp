#include "standins/holo_runtime/Submit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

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
    const double sx = double(source.width) / fit.width;
    const double sy = double(source.height) / fit.height;
    auto texel = [&](int32_t x, int32_t y, int c)
    {
        x = std::clamp(x, 0, source.width - 1);
        y = std::clamp(y, 0, source.height - 1);
        return double(source.rgba[(size_t(y) * size_t(source.width) + size_t(x)) * 4 + size_t(c)]);
    };
    for (int32_t y = 0; y < fit.height; ++y)
    {
        const double fy = (y + 0.5) * sy - 0.5;
        const int32_t y0 = static_cast<int32_t>(std::floor(fy));
        const double wy = fy - y0;
        uint8_t* row = target.rgba.data() + (size_t(fit.y + y) * size_t(target.width) + size_t(fit.x)) * 4;
        for (int32_t x = 0; x < fit.width; ++x)
        {
            const double fx = (x + 0.5) * sx - 0.5;
            const int32_t x0 = static_cast<int32_t>(std::floor(fx));
            const double wx = fx - x0;
            for (int c = 0; c < 4; ++c)
            {
                const double top = texel(x0, y0, c) * (1 - wx) + texel(x0 + 1, y0, c) * wx;
                const double bottom = texel(x0, y0 + 1, c) * (1 - wx) + texel(x0 + 1, y0 + 1, c) * wx;
                row[size_t(x) * 4 + size_t(c)] =
                    static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
            }
        }
    }
}

bool WritePng(const std::string& utf8Path, const FrameImage& image)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    std::ofstream out(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())),
                      std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    auto write = [](void* context, void* data, int size)
    { static_cast<std::ofstream*>(context)->write(static_cast<const char*>(data), size); };
    const int ok =
        stbi_write_png_to_func(write, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
    out.flush();
    return ok != 0 && out.good();
}

} // namespace HoloRuntime
