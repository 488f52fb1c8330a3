/*
 * Geometry on 64-bit rectangles for the window's placement: centring with a 32-bit range check,
 * and picking a monitor by overlap, then by distance. It also holds PlacedMaximize, whose state
 * ends as soon as holds sees the window off its placed rectangle.
 */
#include "window/placement_rules.hpp"

#include <algorithm>
#include <limits>

namespace tovik {

std::optional<ScreenPoint> centred_window_position(const ScreenRect& work, const ScreenRect& window) {
    const int64_t ww = work.right - work.left;
    const int64_t wh = work.bottom - work.top;
    const int64_t rw = window.right - window.left;
    const int64_t rh = window.bottom - window.top;
    if (ww <= 0 || wh <= 0 || rw <= 0 || rh <= 0) return std::nullopt;
    // An oversized window gives 0 here, so it lands on the work area's corner; e.g. a work area
    // from 0 to 1920 and a window 800 wide give x = 560.
    const int64_t x = work.left + std::max<int64_t>(0, ww - rw) / 2;
    const int64_t y = work.top + std::max<int64_t>(0, wh - rh) / 2;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    if (x < lo || x > hi || y < lo || y > hi) return std::nullopt;
    return ScreenPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

std::optional<size_t> monitor_for_window(const std::vector<ScreenRect>& monitors, const ScreenRect& window) {
    if (monitors.empty()) return std::nullopt;
    std::optional<size_t> best;
    int64_t best_area = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const ScreenRect& m = monitors[i];
        const int64_t w = std::min(m.right, window.right) - std::max(m.left, window.left);
        const int64_t h = std::min(m.bottom, window.bottom) - std::max(m.top, window.top);
        // Strictly larger, so on a tie the first monitor in the list wins.
        if (w > 0 && h > 0 && w * h > best_area) {
            best_area = w * h;
            best = i;
        }
    }
    if (best) return best;
    // No overlap: the monitor whose rectangle lies closest to the centre.
    const int64_t cx = (window.left + window.right) / 2;
    const int64_t cy = (window.top + window.bottom) / 2;
    int64_t best_distance = std::numeric_limits<int64_t>::max();
    size_t nearest = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const ScreenRect& m = monitors[i];
        // The distance from the centre to the nearest point of the rectangle, zero along an axis
        // where the centre lies within it.
        const int64_t dx = cx < m.left ? m.left - cx : (cx > m.right ? cx - m.right : 0);
        const int64_t dy = cy < m.top ? m.top - cy : (cy > m.bottom ? cy - m.bottom : 0);
        const int64_t distance = dx * dx + dy * dy;
        if (distance < best_distance) {
            best_distance = distance;
            nearest = i;
        }
    }
    return nearest;
}

std::optional<ScreenRect> PlacedMaximize::maximize(const ScreenRect& work_area, const ScreenRect& window) {
    if (work_area.right <= work_area.left || work_area.bottom <= work_area.top) return std::nullopt;
    // A window still at the placed rectangle keeps the earlier origin, so maximising twice never
    // records the maximised rectangle as the place to restore to.
    if (!holds(window, false)) came_from_ = window;
    placed_ = work_area;
    return placed_;
}

std::optional<ScreenRect> PlacedMaximize::restore() {
    if (!placed_) return std::nullopt;
    placed_.reset();
    return came_from_;
}

bool PlacedMaximize::holds(const ScreenRect& window, bool minimised) {
    // Any difference from the placed rectangle, even one pixel, ends the state; while the window
    // is minimised, its reported rectangle is ignored.
    if (placed_ && !minimised && window != *placed_) placed_.reset();
    return placed_.has_value();
}

}  // namespace tovik
