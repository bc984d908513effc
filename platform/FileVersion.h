#pragma once

// The version number that a library file carries.
//
// Windows reads the file's version resource. POSIX libraries carry none, so there the version
// lives in a small text file beside the library, named after the library without its "lib" prefix
// and ".so" ("holo_runtime.version" for "libholo_runtime.so"), holding the four parts separated by
// "," or "." (for example "0,12,0,0").

#include <array>
#include <cstdint>
#include <filesystem>

namespace HalvoViewer::Platform
{

struct FileVersion
{
    enum class Status
    {
        Ok,
        // The file has no version information (or cannot be read).
        NoVersionInfo,
        // Version information exists but holds no readable version number.
        NoFixedInfo,
    };

    Status status = Status::NoVersionInfo;
    // Most significant part first.
    std::array<uint32_t, 4> parts{};
};

FileVersion QueryFileVersion(const std::filesystem::path& file);

} // namespace HalvoViewer::Platform
