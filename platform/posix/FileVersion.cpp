#include "platform/FileVersion.h"

#include <charconv>
#include <fstream>
#include <string>

namespace HalvoViewer::Platform
{

namespace
{

// "libholo_runtime.so" -> "holo_runtime.version" in the same folder.
std::filesystem::path VersionFilePath(const std::filesystem::path& library)
{
    std::string name = library.stem().string();
    if (name.starts_with("lib"))
        name.erase(0, 3);
    return library.parent_path() / (name + ".version");
}

} // namespace

FileVersion QueryFileVersion(const std::filesystem::path& file)
{
    FileVersion result;
    std::error_code error;
    const std::filesystem::path versionFile = VersionFilePath(file);
    if (!std::filesystem::is_regular_file(file, error) ||
        !std::filesystem::is_regular_file(versionFile, error))
        return result;
    std::ifstream in(versionFile);
    std::string text;
    if (!in || !std::getline(in, text))
        return result;

    result.status = FileVersion::Status::NoFixedInfo;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (size_t i = 0; i < result.parts.size(); ++i)
    {
        if (i > 0)
        {
            if (at == end || (*at != ',' && *at != '.'))
                return result;
            ++at;
        }
        auto [next, status] = std::from_chars(at, end, result.parts[i]);
        if (status != std::errc() || next == at)
            return result;
        at = next;
    }
    if (at != end)
        return result;
    result.status = FileVersion::Status::Ok;
    return result;
}

} // namespace HalvoViewer::Platform
