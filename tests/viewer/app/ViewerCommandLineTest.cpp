// The viewer's command line as the client and a user write it.
#include "viewer/app/ViewerCommandLine.h"

#include <gtest/gtest.h>

using HalvoViewer::Viewer::ParseViewerCommandLine;
using HalvoViewer::Viewer::ViewerOptions;

TEST(ViewerCommandLineTest, OptionsAreReadInOrderAndTheLastOneWins)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool ogl, console;
        int32_t pid, dcc, clipMode;
    };
    const Case cases[] = {
        {{}, false, false, 0, 0, 2},
        // What the client writes.
        {{"--dccZbrush", "--pid", "4242"}, false, false, 4242, 4, 0},
        {{"--ogl", "--console", "--dccBlender"}, true, true, 0, 3, 2},
        {{"--dcc3dsMax"}, false, false, 0, 2, 2},
        // The last host option wins, with its clip mode.
        {{"--dccZbrush", "--dccMaya"}, false, false, 0, 1, 2},
        {{"--dccMaya", "--dccZbrush"}, false, false, 0, 4, 0},
        {{"--pid", "5", "--pid", "6"}, false, false, 6, 0, 2},
        // "--pid" as the last element ends the parsing; before it everything counts.
        {{"--ogl", "--dccZbrush", "--pid"}, true, false, 0, 4, 0},
        // The element after "--pid" is its value, even when it looks like an option.
        {{"--pid", "--ogl", "--console"}, false, true, 0, 0, 2},
        // Ids read the way the Windows runtime's _wtol reads them: leading blanks and digits.
        {{"--pid", "abc"}, false, false, 0, 0, 2},
        {{"--pid", "12abc"}, false, false, 12, 0, 2},
        {{"--pid", "  42"}, false, false, 42, 0, 2},
        {{"--pid", "0"}, false, false, 0, 0, 2},
        {{"--pid", "99999999999"}, false, false, 0, 0, 2},
        {{"--pid", "-99999999999"}, false, false, 0, 0, 2},
        // Whole, case-sensitive matches only.
        {{"--OGL", "--dcczbrush", "--ogl=1", "-pid", "7"}, false, false, 0, 0, 2},
    };
    for (const Case& c : cases)
    {
        std::string line;
        for (const std::string& argument : c.arguments)
            line += " [" + argument + "]";
        SCOPED_TRACE(line);
        const ViewerOptions options = ParseViewerCommandLine(c.arguments);
        EXPECT_EQ(options.useOpenGL, c.ogl);
        EXPECT_EQ(options.openConsole, c.console);
        EXPECT_EQ(options.hostProcessId, c.pid);
        EXPECT_EQ(options.dccKind, c.dcc);
        EXPECT_EQ(options.userClipMode, c.clipMode);
    }
}
