#pragma once

// The keyboard as Windows reports it to any thread: the active window's title and the
// asynchronous key state. POSIX systems have neither (their keys come from the window's own
// events): there the title is empty and no key is ever pressed.

#include <cstdint>
#include <string>

namespace HalvoViewer::Platform
{

// Title of this thread's active window, at most 999 characters; empty when there is none.
std::string GetActiveWindowTitle();

// True when the key (a virtual-key code) was pressed since the previous query of it and is
// still down or was pressed again when asked once more right after.
bool WasKeyPressedSinceLastQuery(int32_t virtualKey);

} // namespace HalvoViewer::Platform
