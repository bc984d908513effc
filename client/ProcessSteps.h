#pragma once

// The client's steps that look for other programs.

#include <cstdint>
#include <string_view>

namespace HalvoViewer
{

// The id of the first running process whose executable path contains `substring` (UTF-8,
// case-sensitive), for example "ZBrush.exe" for the host or "HalvoViewer" for the viewer; 0 when
// none does. The client itself never counts, and on POSIX only the user's own processes do.
uint32_t findProcessByName(std::string_view substring);

} // namespace HalvoViewer
