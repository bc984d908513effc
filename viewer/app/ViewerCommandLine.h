#pragma once

// The viewer's command line, as the client and the user write it.

#include <cstdint>
#include <string>
#include <vector>

namespace HalvoViewer::Viewer
{

// What the command line chose. The host kind and the user's clip mode start the process-wide
// adjustment state; the rest is read by start-up.
struct ViewerOptions
{
    bool useOpenGL = false;    // "--ogl"
    bool openConsole = false;  // "--console"
    int32_t hostProcessId = 0; // "--pid", 0 = no host process is watched
    int32_t dccKind = 0;       // 1 "--dccMaya", 2 "--dcc3dsMax", 3 "--dccBlender", 4 "--dccZbrush"
    int32_t userClipMode = 2;  // 0 for hosts whose user may switch clipping, 2 when it is fixed
};

// The arguments after the program path, each compared whole and case-sensitive; anything else is
// ignored and the last of repeated options wins. "--pid" takes the next argument as a decimal id
// (0, a non-number or an out-of-range value mean none); as the last argument it ends the parsing.
ViewerOptions ParseViewerCommandLine(const std::vector<std::string>& arguments);

} // namespace HalvoViewer::Viewer
