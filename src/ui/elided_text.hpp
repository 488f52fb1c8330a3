#pragma once
// The user's own text on a line it may not fit: cut with "…" to the room it
// has, the whole text on hover, and drawn as data (a "##" or "%" in it shows
// as typed). The buttons after such a text measure their room first, so no
// text pushes them out of the window.

#include <initializer_list>
#include <string>
#include <string_view>

#include <imgui.h>

namespace tovik::ui {

// `text` when it fits in `width` points of the current font, else its
// longest prefix (whole characters) followed by "…" that does.
std::string elide_to_width(std::string_view text, float width);

// `text` as one line of at most `width` points, cut with "…" where it is
// longer; hovering a cut line shows the whole text. True when it was cut.
bool elided_text(std::string_view text, float width);

// The room a row of buttons with these labels takes on the line after
// another item: each button and the item spacing before it.
float buttons_width(std::initializer_list<const char*> labels);

// A selectable under the id-only label `id` (such as "##row") whose text is
// drawn as data: as wide as the text (at most half the window), its
// highlight across the row, cut with "…" where the row is narrower and then
// whole on hover. True when it was clicked.
bool text_selectable(const char* id, std::string_view text, bool selected, ImGuiSelectableFlags flags = 0);

// A combo under the id-only label `id` whose closed frame shows `text` as
// data, cut with "…" before the arrow. Returns what ImGui::BeginCombo does
// (pair a true with ImGui::EndCombo).
bool begin_text_combo(const char* id, std::string_view text);

}  // namespace tovik::ui
