#pragma once
// Layout helpers shared by every panel and dialog.

#include "ui/window_port.hpp"

namespace tovik::ui {

// The whole window in points, rounded to 1/32 so that panels laid out from
// it land on the same edges every frame.
RectF chrome_screen_rect();

}  // namespace tovik::ui
