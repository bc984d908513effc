#include "platform/PrivateFolder.h"

#include "platform/Platform.h"

#include <system_error>

namespace HalvoViewer::Platform
{

namespace
{

FolderOutcome Failure(const std::filesystem::path& path, const std::error_code& error)
{
    return {FolderResult::Failed, ToNarrow(path) + ": " + error.message()};
}

} // namespace

FolderOutcome MakePrivateFolders(const std::filesystem::path& base, const std::filesystem::path& relative)
{
    std::error_code error;
    if (!std::filesystem::is_directory(base, error))
        return Failure(base, error ? error : std::make_error_code(std::errc::not_a_directory));
    FolderOutcome outcome{FolderResult::Existing, {}};
    std::filesystem::path path = base;
    for (const std::filesystem::path& part : relative)
    {
        if (part.empty() || part == ".")
            continue;
        path /= part;
        if (part == "..")
            return {FolderResult::Refused, ToNarrow(path) + ": leaves its parent folder"};
        const bool created = std::filesystem::create_directory(path, error);
        if (error)
            return Failure(path, error);
        outcome.result = created ? FolderResult::Created : FolderResult::Existing;
    }
    return outcome;
}

FolderOutcome MakeNewPrivateFolder(const std::filesystem::path& parent, const std::string& name)
{
    const std::filesystem::path path = parent / FromNarrow(name);
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return {FolderResult::Existing, {}};
    const bool created = std::filesystem::create_directory(path, error);
    if (error)
        return Failure(path, error);
    return {created ? FolderResult::Created : FolderResult::Existing, {}};
}

} // namespace HalvoViewer::Platform
