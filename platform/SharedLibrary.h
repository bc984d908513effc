#pragma once

// Libraries loaded at run time by their full path, and the symbols they export.

#include <filesystem>
#include <string_view>

namespace HalvoViewer::Platform
{

// An opaque handle of a loaded library; null when nothing is loaded.
using SharedLibraryHandle = void*;

// The file name of a library called `stem` on this system: "<stem>.dll" on Windows,
// "lib<stem>.so" on POSIX.
std::filesystem::path SharedLibraryFileName(std::string_view stem);

// Loads the library at `path` (a full path; no search of other folders for the library itself).
// On Windows its dependencies are searched in the system folder and the folders given to
// AddLibraryDirectory; on POSIX every symbol is bound at once. Null on failure.
SharedLibraryHandle LoadSharedLibrary(const std::filesystem::path& path);

// Unloads a library that LoadSharedLibrary loaded; nothing for null. Addresses found in it are
// invalid afterwards.
void UnloadSharedLibrary(SharedLibraryHandle library);

// The address that `library` exports under `name`; null when it exports no such name.
void* FindSharedLibrarySymbol(SharedLibraryHandle library, const char* name);

// Adds a folder in which Windows looks for the dependencies of libraries loaded later. POSIX has no
// such list: the call does nothing there. Returns false when the folder was not added.
bool AddLibraryDirectory(const std::filesystem::path& folder);

} // namespace HalvoViewer::Platform
