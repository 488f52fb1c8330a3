/*
 * Pure geometry and input rules for the chrome, with no toolkit calls: the eight resize zones of a
 * client rectangle, and a small state machine that turns a primary press and release into move or
 * resize commands. step_manual_window_drag arms on a press over a topmost zone or the title drag
 * area. It disarms as soon as the window's rectangles or scale change. On release it sends
 * commands computed from the rectangles remembered at the press. The caller keeps the state
 * between frames and supplies the hit test.
 */
#include "window/chrome_rules.hpp"

#include <algorithm>
#include <cmath>

namespace tovik {

// Corners are c square, and strips are t thick between them. For a screen of 0..1200 by 0..800,
// zone 0 is (0,0)-(11,11), zone 4 is (11,0)-(1189,5) and zone 7 is (1195,11)-(1200,789).
std::array<EdgeZone, 8> edge_zones(const RectF& s) {
    const float c = kEdgeCornerSize;
    const float t = kEdgeStripThickness;
    using D = ResizeDirection;
    using C = EdgeCursor;
    return {{
        {0, {{s.min.x, s.min.y}, {s.min.x + c, s.min.y + c}}, D::NorthWest, C::ResizeNwSe},
        {1, {{s.max.x - c, s.min.y}, {s.max.x, s.min.y + c}}, D::NorthEast, C::ResizeNeSw},
        {2, {{s.min.x, s.max.y - c}, {s.min.x + c, s.max.y}}, D::SouthWest, C::ResizeNeSw},
        {3, {{s.max.x - c, s.max.y - c}, {s.max.x, s.max.y}}, D::SouthEast, C::ResizeNwSe},
        {4, {{s.min.x + c, s.min.y}, {s.max.x - c, s.min.y + t}}, D::North, C::ResizeVertical},
        {5, {{s.min.x + c, s.max.y - t}, {s.max.x - c, s.max.y}}, D::South, C::ResizeVertical},
        {6, {{s.min.x, s.min.y + c}, {s.min.x + t, s.max.y - c}}, D::West, C::ResizeHorizontal},
        {7, {{s.max.x - t, s.min.y + c}, {s.max.x, s.max.y - c}}, D::East, C::ResizeHorizontal},
    }};
}

namespace {

bool finite(Vec2f v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(const RectF& r) { return finite(r.min) && finite(r.max); }

bool moves_west_edge(ResizeDirection d) {
    return d == ResizeDirection::West || d == ResizeDirection::NorthWest || d == ResizeDirection::SouthWest;
}
bool moves_east_edge(ResizeDirection d) {
    return d == ResizeDirection::East || d == ResizeDirection::NorthEast || d == ResizeDirection::SouthEast;
}
bool moves_north_edge(ResizeDirection d) {
    return d == ResizeDirection::North || d == ResizeDirection::NorthEast || d == ResizeDirection::NorthWest;
}
bool moves_south_edge(ResizeDirection d) {
    return d == ResizeDirection::South || d == ResizeDirection::SouthEast || d == ResizeDirection::SouthWest;
}

// Raises to the minimum; a value that is not a number stays as it is.
float at_least(float value, float minimum) { return value < minimum ? minimum : value; }

// Zones are tried before the title, so a corner over the title's drag area resizes. The press
// point is in window coordinates; adding inner.min gives a screen position that stays comparable
// at release.
std::optional<ManualDragState> arm_at(Vec2f p, const ManualDragFrame& frame, const ChromeHitTest& hit) {
    std::optional<uint8_t> zone;
    for (const EdgeZone& z : edge_zones(frame.screen)) {
        if (z.rect.contains(p) && hit.zone_on_top && hit.zone_on_top(z.index, p)) {
            // Stores the direction's value, not the zone index; kMoveZone follows the eight
            // directions.
            zone = static_cast<uint8_t>(z.direction);
            break;
        }
    }
    if (!zone && hit.title_drag_rect && hit.title_drag_rect->contains(p) && hit.title_on_top &&
        hit.title_on_top(p)) {
        zone = kMoveZone;
    }
    if (!zone) return std::nullopt;
    // step_manual_window_drag returns before calling this when either rectangle is absent.
    const RectF inner = *frame.facts.inner_rect;
    ManualDragState state;
    state.outer_rect = *frame.facts.outer_rect;
    state.inner_min = inner.min;
    state.inner_max = inner.max;
    state.press_screen_pos = {p.x + inner.min.x, p.y + inner.min.y};
    state.scale = frame.facts.points_per_pixel;
    state.zone = *zone;
    state.disarmed = false;
    return state;
}

}  // namespace

// For a west or north edge the size grows as d goes negative, and the position moves by the size
// actually taken, so the opposite edge stays put. With width 1200, West and d.x = 300, new_w is
// 900, raised to 1050, and x moves by 150.
std::vector<WindowCommand> manual_resize_commands(const ManualDragState& state, Vec2f d) {
    std::vector<WindowCommand> out;
    const Vec2f outer_min = state.outer_rect.min;
    if (state.zone == kMoveZone) {
        out.emplace_back(window_command::SetOuterPosition{{outer_min.x + d.x, outer_min.y + d.y}});
        return out;
    }
    const auto dir = static_cast<ResizeDirection>(state.zone);
    const float w = state.inner_max.x - state.inner_min.x;
    const float h = state.inner_max.y - state.inner_min.y;
    float new_w = w;
    float new_h = h;
    if (moves_west_edge(dir)) new_w = w - d.x;
    if (moves_east_edge(dir)) new_w = w + d.x;
    if (moves_north_edge(dir)) new_h = h - d.y;
    if (moves_south_edge(dir)) new_h = h + d.y;
    new_w = at_least(new_w, kMinWindowWidth);
    new_h = at_least(new_h, kMinWindowHeight);
    const Vec2f new_pos{outer_min.x + (moves_west_edge(dir) ? w - new_w : 0.0f),
                        outer_min.y + (moves_north_edge(dir) ? h - new_h : 0.0f)};
    // Only what changes is sent, so an east or south drag sends only SetInnerSize.
    if (!(new_pos == outer_min)) out.emplace_back(window_command::SetOuterPosition{new_pos});
    if (!(new_w == w && new_h == h)) out.emplace_back(window_command::SetInnerSize{{new_w, new_h}});
    return out;
}

std::vector<WindowCommand> step_manual_window_drag(std::optional<ManualDragState>& state,
                                                   const ManualDragFrame& frame,
                                                   const ChromeHitTest& hit) {
    // Used when the frame carries no event list.
    static const std::vector<WindowInputEvent> no_events;
    const std::vector<WindowInputEvent>& events = frame.events ? *frame.events : no_events;
    const WindowFacts& facts = frame.facts;

    const bool escape = std::any_of(events.begin(), events.end(), [](const WindowInputEvent& e) {
        return e.kind == WindowInputEvent::Kind::EscapePress;
    });
    // Any of these drops the press and sends nothing, including a press already armed.
    if (!facts.outer_rect || !facts.inner_rect || !facts.focused || escape || facts.fullscreen ||
        !finite(*facts.outer_rect) || !finite(*facts.inner_rect) || facts.maximized) {
        state.reset();
        return {};
    }
    const RectF outer = *facts.outer_rect;
    const RectF inner = *facts.inner_rect;

    // Any change of the window since the press means the system's own move
    // or resize took effect, so the release must not act a second time.
    if (state && (state->disarmed || !(state->outer_rect == outer) || !(state->inner_min == inner.min) ||
                  !(state->inner_max == inner.max) || state->scale != facts.points_per_pixel)) {
        // Stays set until the release resets the state.
        state->disarmed = true;
    }

    std::vector<WindowCommand> out;
    for (const WindowInputEvent& e : events) {
        if (e.kind == WindowInputEvent::Kind::PrimaryPress) {
            // A later press in the same frame replaces the earlier one, and a press over nothing
            // clears it.
            state = arm_at(e.position, frame, hit);
        } else if (e.kind == WindowInputEvent::Kind::PrimaryRelease && state) {
            const ManualDragState pressed = *state;
            // Cleared before the checks so that every release ends the press.
            state.reset();
            if (pressed.disarmed) continue;
            // Travel in screen coordinates. A press at (100,10) with inner.min (50,50) is
            // remembered as (150,60); a release at (400,10) gives d = (250,0).
            const Vec2f d{e.position.x + inner.min.x - pressed.press_screen_pos.x,
                          e.position.y + inner.min.y - pressed.press_screen_pos.y};
            // Travel of exactly click_distance still counts as a click.
            if (!finite(d) || std::hypot(d.x, d.y) <= frame.click_distance) continue;
            auto commands = manual_resize_commands(pressed, d);
            out.insert(out.end(), commands.begin(), commands.end());
        }
    }
    // A press whose release this frame's events did not carry is dropped once the button is up, so
    // no later release can act on it.
    if (!frame.primary_down) state.reset();
    return out;
}

}  // namespace tovik
