#pragma once
// The bottom bar: the first line of the status text, cut to the bar's width,
// and a spinner while an operation runs.

#include <string>
#include <string_view>

namespace tovik::ui {

// The bar's content: one row as wide as the bar, one line high.
void show_status_bar(const std::string& status_text, bool busy);
// The first line of `status_text`, elided to the room left, and the spinner.
void first_line_label(const std::string& status_text, bool busy);

// `text` when it fits in `width` points of the current font, else its
// longest prefix (whole characters) followed by "…" that does.
std::string elide_to_width(std::string_view text, float width);

}  // namespace tovik::ui
