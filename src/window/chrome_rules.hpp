#pragma once
// Geometry and input rules of the frameless window's own chrome: the title
// bar height, the minimum size, the eight resize zones and the fallback that
// moves or resizes the window itself on release when the operating system's
// move or resize did not happen (for example with no window manager).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/window_port.hpp"

namespace tovik {

inline constexpr float kTitleBarHeight = 38.0f;
inline constexpr float kMinWindowWidth = 1050.0f;
inline constexpr float kMinWindowHeight = 680.0f;

inline constexpr float kEdgeCornerSize = 11.0f;
inline constexpr float kEdgeStripThickness = 5.0f;
inline constexpr char kEdgeZoneIdText[] = "tovik-window-edge";

// `ManualDragState::zone` for a move of the whole window.
inline constexpr uint8_t kMoveZone = 8;

enum class EdgeCursor : uint8_t { ResizeNwSe, ResizeNeSw, ResizeVertical, ResizeHorizontal };

struct EdgeZone {
    uint8_t index = 0;
    RectF rect;
    ResizeDirection direction = ResizeDirection::North;
    EdgeCursor cursor = EdgeCursor::ResizeVertical;
};

// The eight zones of a client area `screen` (window coordinates), corners
// first so that a corner wins over the strips beside it.
std::array<EdgeZone, 8> edge_zones(const RectF& screen);

struct ManualDragState {
    RectF outer_rect;
    Vec2f inner_min;
    Vec2f inner_max;
    Vec2f press_screen_pos;
    float scale = 1.0f;
    uint8_t zone = kMoveZone;  // a ResizeDirection value, or kMoveZone
    bool disarmed = false;
};

// What lies on top at a point, as the toolkit's layers say.
struct ChromeHitTest {
    // Whether the topmost layer at `p` is zone `index`'s own area.
    std::function<bool(uint8_t index, Vec2f p)> zone_on_top;
    // The title bar's drag region and whether its layer is topmost at `p`.
    std::optional<RectF> title_drag_rect;
    std::function<bool(Vec2f p)> title_on_top;
};

struct ManualDragFrame {
    WindowFacts facts;
    const std::vector<WindowInputEvent>* events = nullptr;
    RectF screen;            // client area in window coordinates
    float click_distance = 6.0f;
    bool primary_down = false;  // the primary button is held at the end of the frame
};

// One frame of the fallback. `state` is the remembered press (kept between
// frames by the caller); returns the commands to send, in order.
std::vector<WindowCommand> step_manual_window_drag(std::optional<ManualDragState>& state,
                                                   const ManualDragFrame& frame,
                                                   const ChromeHitTest& hit);

// The commands that resize from the press-time rectangles by travel `d`.
std::vector<WindowCommand> manual_resize_commands(const ManualDragState& state, Vec2f d);

}  // namespace tovik
