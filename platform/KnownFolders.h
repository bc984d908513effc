#pragma once

// Folders that Windows names through environment variables, and their places on POSIX.

#include <filesystem>

namespace HalvoViewer::Platform
{

// The temporary folder: the variable "Temp" on Windows; $TMPDIR, or /tmp when that is not set, on
// POSIX. Empty when the variable is missing.
std::filesystem::path GetTempFolder();

// Where programs are installed: the variable "ProgramFiles" on Windows; on POSIX the same variable
// when it is set, otherwise the install prefix the programs were built for.
std::filesystem::path GetProgramFilesFolder();

} // namespace HalvoViewer::Platform
