#include "platform/FileVersion.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <vector>
#include <windows.h>

namespace HalvoViewer::Platform
{

FileVersion QueryFileVersion(const std::filesystem::path& file)
{
    FileVersion result;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
    if (size == 0)
        return result;
    std::vector<unsigned char> buffer(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, buffer.data()))
        return result;
    result.status = FileVersion::Status::NoFixedInfo;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(buffer.data(), L"\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return result;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    result.parts = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                    HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
    result.status = FileVersion::Status::Ok;
    return result;
}

} // namespace HalvoViewer::Platform
