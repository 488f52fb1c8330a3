#pragma once
// Lines of text in a colour, wrapped at the window's width, as the
// confirmation dialogs show their warnings and results, and their check boxes.

#include <string>

#include <imgui.h>

namespace tovik::ui {

// `text` wrapped at the window's width, in `colour`.
void coloured_wrapped(ImU32 colour, const std::string& text);
// The same in the red of destructive actions (kDeleteRed).
void red_wrapped(const std::string& text);

// A check box with an outline: the theme's boxes are white like the
// dialogs, and without one they do not show. True when it was clicked.
bool outlined_checkbox(const char* label, bool* value);

}  // namespace tovik::ui
