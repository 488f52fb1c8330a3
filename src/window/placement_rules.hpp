#pragma once
// Where the main window goes at start (centred on the work area of its
// monitor) and when the program maximises it itself. Screen coordinates in
// pixels, rectangles as left/top/right/bottom.

#include <cstdint>
#include <optional>
#include <vector>

namespace tovik {

struct ScreenRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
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

// A maximised state that the program keeps itself, for a window it places
// over its monitor's work area rather than handing the maximise to the
// system: the rectangle it was placed at and the one it came from. The
// state lasts while the window stays where it was placed.
class PlacedMaximize {
public:
    // The rectangle to place the window, now at `window`, at to maximise
    // it; none for an empty work area. A window maximised so already keeps
    // the rectangle it first came from.
    std::optional<ScreenRect> maximize(const ScreenRect& work_area, const ScreenRect& window);
    // The rectangle to put the window back to, and the state ends; none
    // when the window is not maximised so.
    std::optional<ScreenRect> restore();
    // Whether the window, now at `window`, is still maximised so. A move or
    // resize elsewhere ends the state; a minimised window keeps it, since
    // the system brings it back to where it was.
    bool holds(const ScreenRect& window, bool minimised);

private:
    std::optional<ScreenRect> placed_;
    ScreenRect came_from_;
};

}  // namespace tovik
