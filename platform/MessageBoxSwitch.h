#pragma once

// Shared by the platform implementations of ShowMessageBox: the test hook and the environment
// switch, and the text written to standard error in place of a box.

#include "platform/Platform.h"

#include <optional>

namespace HalvoViewer::Platform
{

// The answer when the box must not be shown (the hook or the switch is set, or `forced`), after
// writing caption and text to standard error; nothing when the box is to be shown.
std::optional<MessageBoxAnswer> AnswerWithoutShowing(std::string_view caption, std::string_view text,
                                                     MessageBoxKind kind, bool forced);

} // namespace HalvoViewer::Platform
