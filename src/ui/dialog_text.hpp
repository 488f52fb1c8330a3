#pragma once
// Lines of text in a colour, wrapped at the window's width, as the
// confirmation dialogs show their warnings and results, and the check box
// drawn wherever the theme's light surfaces hold one, and the button that
// starts a destructive action.

#include <string>

#include <imgui.h>

namespace tovik::ui {

// `text` wrapped at the window's width, in `colour`.
void coloured_wrapped(ImU32 colour, const std::string& text);
// The same in the red of destructive actions (kDeleteRed).
void red_wrapped(const std::string& text);

// A check box with an outline: the theme's boxes are white, and on the
// light dialogs, panels and toolbar an unticked one would not show without
// it. Every check box is drawn through this. True when it was clicked.
bool outlined_checkbox(const char* label, bool* value);

// The button that carries out a destructive action: white text on `colour`,
// darker while hovered or held. True when it was clicked.
bool danger_button(const char* label, ImU32 colour);

}  // namespace tovik::ui
