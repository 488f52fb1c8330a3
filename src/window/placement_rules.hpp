#pragma once
// Where the main window goes at start: centred on the work area of its
// monitor. Screen coordinates in pixels, rectangles as left/top/right/bottom.

#include <cstdint>
#include <optional>
#include <vector>

namespace tovik {

struct ScreenRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The top-left corner that centres `window` (its outer rectangle) on
// `work_area`; a window larger than the work area goes to the work area's
// top-left corner. None when either rectangle is empty or the result does
// not fit 32 bits, in which case the window stays where it is.
std::optional<ScreenPoint> centred_window_position(const ScreenRect& work_area, const ScreenRect& window);

// The monitor a window belongs to: the one with the largest overlap, else
// the one nearest to the window's centre. None for an empty list.
std::optional<size_t> monitor_for_window(const std::vector<ScreenRect>& monitors, const ScreenRect& window);

}  // namespace tovik
