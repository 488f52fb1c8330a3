#pragma once
// Lines of text in a colour, wrapped at the window's width, as the
// confirmation dialogs show their warnings and results.

#include <string>

#include <imgui.h>

namespace tovik::ui {

// `text` wrapped at the window's width, in `colour`.
void coloured_wrapped(ImU32 colour, const std::string& text);
// The same in the red of destructive actions (kDeleteRed).
void red_wrapped(const std::string& text);

}  // namespace tovik::ui
