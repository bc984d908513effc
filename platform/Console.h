#pragma once

namespace HalvoViewer::Platform
{

// Gives a windowed program a console for its standard output, in UTF-8 (Windows: AllocConsole,
// standard output reopened on "CONOUT$", output code page 65001). True when one was opened.
// Elsewhere standard output is already the terminal and nothing happens.
bool OpenConsole();

} // namespace HalvoViewer::Platform
