#include "platform/IpcChannel.h"

#include <cstdlib>
#include <system_error>

namespace HalvoViewer::Platform
{

namespace
{

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

std::string GetViewerIpcAddress(std::string*)
{
    const char* address = std::getenv(kIpcAddressVariable);
    if (address && *address)
        return address;
    return "ipc://halvoViewer";
}

std::filesystem::path GetUserRuntimeFolder(std::string* error)
{
    SetError(error, "Windows has no per-user runtime folder");
    return {};
}

bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error)
{
    std::error_code code;
    std::filesystem::create_directory(folder, code);
    if (code)
    {
        SetError(error, "cannot make " + folder.string() + ": " + code.message());
        return false;
    }
    if (std::filesystem::is_symlink(folder, code) || !std::filesystem::is_directory(folder, code))
    {
        SetError(error, folder.string() + " is not a folder (a link or a file is in its place)");
        return false;
    }
    return true;
}

std::optional<uint64_t> GetLocalChannelUserId()
{
    return std::nullopt;
}

std::optional<int> GetLocalChannelPermissions()
{
    return std::nullopt;
}

} // namespace HalvoViewer::Platform
