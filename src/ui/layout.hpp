#pragma once
// Layout helpers shared by every panel and dialog.

#include <string_view>

#include "ui/window_port.hpp"

namespace tovik::ui {

// The whole window in points, rounded to 1/32 so that panels laid out from
// it land on the same edges every frame.
RectF chrome_screen_rect();

// The rectangle of the four edges.
RectF make_rect(float left, float top, float right, float bottom);

// The available area of the current window, from the cursor on.
RectF available_rect();

// Takes the whole rectangle as one item that only senses hovering.
void claim(const RectF& rect);

// A tooltip holding `text` as it is, never read as a format.
void tooltip(std::string_view text);

// `points` between the item above and the next, besides one item spacing:
// an empty item `points` tall less the spacing it brings above itself
// (nothing when the spacing alone is as large).
void gap(float points);

// An empty item `points` tall; the style's item spacing still comes above
// and below it.
void spacer(float points);

}  // namespace tovik::ui
