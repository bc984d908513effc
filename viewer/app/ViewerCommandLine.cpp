#include "viewer/app/ViewerCommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace HalvoViewer::Viewer
{

namespace
{

// The same reading as the Windows runtime's _wtol: leading blanks, an optional sign, the digits
// that follow; anything out of the 32-bit range counts as none.
int32_t ReadProcessId(const std::string& text)
{
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace

ViewerOptions ParseViewerCommandLine(const std::vector<std::string>& arguments)
{
    ViewerOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--ogl")
            options.useOpenGL = true;
        else if (argument == "--console")
            options.openConsole = true;
        else if (argument == "--pid")
        {
            if (i + 1 >= arguments.size())
                break;
            options.hostProcessId = ReadProcessId(arguments[++i]);
        }
        else if (argument == "--dccMaya")
            options.dccKind = 1, options.userClipMode = 2;
        else if (argument == "--dcc3dsMax")
            options.dccKind = 2, options.userClipMode = 2;
        else if (argument == "--dccBlender")
            options.dccKind = 3, options.userClipMode = 2;
        else if (argument == "--dccZbrush")
            options.dccKind = 4, options.userClipMode = 0;
    }
    return options;
}

} // namespace HalvoViewer::Viewer
