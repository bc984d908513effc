#pragma once

// The process's environment variables, read and written in the system's native character type
// (wide on Windows, UTF-8 on POSIX) so that folder lists such as "PATH" pass through unchanged.

#include <filesystem>
#include <optional>
#include <string_view>

namespace HalvoViewer::Platform
{

using NativeString = std::filesystem::path::string_type;

// The character that separates the folders of a list such as "PATH".
#ifdef _WIN32
inline constexpr std::filesystem::path::value_type kPathListSeparator = L';';
#else
inline constexpr std::filesystem::path::value_type kPathListSeparator = ':';
#endif

// The variable's value; nothing when it is not set.
std::optional<NativeString> ReadEnvironmentVariable(std::string_view name);

// Sets the variable for this process and the processes it starts; false when the system refused.
bool WriteEnvironmentVariable(std::string_view name, const NativeString& value);

} // namespace HalvoViewer::Platform
