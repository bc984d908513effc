#pragma once

namespace HalvoViewer::Platform
{

// Gives a windowed program a console for its standard output, in UTF-8 (Windows: AllocConsole,
// standard output reopened on "CONOUT$", output code page 65001). True when one was opened.
// Elsewhere standard output is already the terminal and nothing happens.
bool OpenConsole();

// The variable that names a file for a program's standard output and error, so that what a program
// started without a console or terminal says (for example why it ended at start) can be read.
inline constexpr const char* kOutputFileVariable = "HALVO_VIEWER_OUTPUT";

// When the variable above names a file, standard output and standard error are appended to it from
// now on (the file is made when missing; on POSIX a link in its place is refused). True when they
// were; false, with nothing changed, when the variable is not set or the file cannot be opened.
bool SendOutputToFileFromEnvironment();

} // namespace HalvoViewer::Platform
