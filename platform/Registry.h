#pragma once

// Reading one string value from the system registry.
//
// Windows: HKEY_LOCAL_MACHINE\<key>, value <valueName>, read as REG_SZ with RegGetValueW.
// POSIX: a file-backed stand-in with the same lookup. The file is "registry.ini" beside the running
// executable, or the file named by the environment variable "HALVO_REGISTRY_FILE" when that is set
// and not empty. It is UTF-8 text, one value a line: key, a tab, value name, a tab, the value (the
// rest of the line). Lines starting with '#' and blank lines are ignored; a line ending in "\r\n"
// counts as ending in "\n". Keys and value names compare as the registry compares them: ASCII
// letters without regard to case. The first matching line wins.

#include <string>
#include <string_view>

namespace HalvoViewer::Platform
{

inline constexpr const char* kRegistryFileVariable = "HALVO_REGISTRY_FILE";
inline constexpr const char* kRegistryFileName = "registry.ini";

// The value as UTF-8; empty on any failure (no such key or value, not a string, unreadable file).
std::string ReadRegistryString(std::string_view key, std::string_view valueName);

} // namespace HalvoViewer::Platform
