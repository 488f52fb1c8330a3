#pragma once
// The bottom bar: the first line of the status text, cut to the bar's width,
// and a spinner while an operation runs.

#include <string>

namespace tovik::ui {

// The bar's content: one row as wide as the bar, one line high.
void show_status_bar(const std::string& status_text, bool busy);
// The first line of `status_text`, elided to the room left, and the spinner.
void first_line_label(const std::string& status_text, bool busy);

}  // namespace tovik::ui
