/*
 * Tests the window chrome rules. edge_zones splits a window rectangle into eight resize zones.
 * step_manual_window_drag runs once per frame with the window facts, input events and hit tests. A
 * primary press over a zone or the title drag area arms a drag, ManualDragState carries it across
 * frames, and the release returns move and resize commands. Some window states prevent arming, and
 * events between press and release can cancel an armed drag.
 */
#include "window/chrome_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovik {
namespace {

const RectF kScreen{{0, 0}, {1440, 900}};

TEST(EdgeZones, TableOfRectanglesDirectionsAndCursors) {
    const auto zones = edge_zones(kScreen);
    struct Expected {
        RectF rect;
        ResizeDirection direction;
        EdgeCursor cursor;
    };
    // Corners are 11-point squares and edges are 5-point strips between them. On the 1440 x 900
    // screen the east strip runs from x 1435 to 1440 and from y 11 to 889.
    const Expected expected[8] = {
        {{{0, 0}, {11, 11}}, ResizeDirection::NorthWest, EdgeCursor::ResizeNwSe},
        {{{1429, 0}, {1440, 11}}, ResizeDirection::NorthEast, EdgeCursor::ResizeNeSw},
        {{{0, 889}, {11, 900}}, ResizeDirection::SouthWest, EdgeCursor::ResizeNeSw},
        {{{1429, 889}, {1440, 900}}, ResizeDirection::SouthEast, EdgeCursor::ResizeNwSe},
        {{{11, 0}, {1429, 5}}, ResizeDirection::North, EdgeCursor::ResizeVertical},
        {{{11, 895}, {1429, 900}}, ResizeDirection::South, EdgeCursor::ResizeVertical},
        {{{0, 11}, {5, 889}}, ResizeDirection::West, EdgeCursor::ResizeHorizontal},
        {{{1435, 11}, {1440, 889}}, ResizeDirection::East, EdgeCursor::ResizeHorizontal},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(zones[i].index, i);
        EXPECT_EQ(zones[i].rect, expected[i].rect);
        EXPECT_EQ(zones[i].direction, expected[i].direction);
        EXPECT_EQ(zones[i].cursor, expected[i].cursor);
    }
}

// Drives the fallback frame by frame against a window that lies at
// (100, 50) with the size of kScreen; every point is on top of whatever
// the test says.
struct DragHarness {
    // Drag state carried between frames; empty when no drag is armed.
    std::optional<ManualDragState> state;
    WindowFacts facts;
    bool zones_on_top = true;
    bool title_on_top = true;
    // Title drag area in window-local points, so a press below y 38 or right of x 1291 misses it.
    RectF title_drag{{11, 5}, {1291, 38}};

    DragHarness() {
        facts.focused = true;
        facts.inner_rect = RectF{{100, 50}, {1540, 950}};
        facts.outer_rect = facts.inner_rect;
    }

    // Runs one frame of the fallback. Event points are window-local, matching the screen rectangle
    // built from the inner size. The events vector lives only for this call, so f.events must not
    // be kept past it.
    std::vector<WindowCommand> frame(std::vector<WindowInputEvent> events, bool primary_down) {
        ChromeHitTest hit;
        // The hit tests report every point as on top unless the test clears these flags.
        hit.zone_on_top = [this](uint8_t, Vec2f) { return zones_on_top; };
        hit.title_drag_rect = title_drag;
        hit.title_on_top = [this](Vec2f) { return title_on_top; };
        ManualDragFrame f;
        f.facts = facts;
        f.events = &events;
        f.screen = {{0, 0}, {facts.inner_rect->width(), facts.inner_rect->height()}};
        f.click_distance = 6.0f;
        f.primary_down = primary_down;
        return step_manual_window_drag(state, f, hit);
    }

    std::vector<WindowCommand> press(Vec2f p) {
        return frame({{WindowInputEvent::Kind::PrimaryPress, p}}, true);
    }
    std::vector<WindowCommand> release(Vec2f p) {
        return frame({{WindowInputEvent::Kind::PrimaryRelease, p}}, false);
    }
};

// std::get throws if the command holds the other alternative, so callers must already know its
// kind.
Vec2f position_of(const WindowCommand& c) { return std::get<window_command::SetOuterPosition>(c).position; }
Vec2f size_of(const WindowCommand& c) { return std::get<window_command::SetInnerSize>(c).size; }

TEST(ManualDrag, TitleBarPressDragReleaseMovesByTheTravel) {
    DragHarness h;
    EXPECT_TRUE(h.press({500, 20}).empty());
    EXPECT_TRUE(h.frame({}, true).empty());
    // The travel is (700 - 500, 120 - 20) = (200, 100); added to the window's (100, 50) it gives
    // (300, 150). Only a position is sent.
    const auto commands = h.release({700, 120});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(position_of(commands[0]), (Vec2f{300, 150}));
    EXPECT_FALSE(h.state.has_value());
}

TEST(ManualDrag, BottomRightCornerGrowsWithoutMoving) {
    DragHarness h;
    h.press({1435, 895});
    ASSERT_TRUE(h.state.has_value());
    EXPECT_EQ(h.state->zone, static_cast<uint8_t>(ResizeDirection::SouthEast));
    const auto commands = h.release({1635, 995});
    ASSERT_EQ(commands.size(), 1u);
    // The press at (1435, 895) lies in the south-east corner. A travel of (200, 100) grows 1440 x
    // 900 to 1640 x 1000, and no position is sent.
    EXPECT_EQ(size_of(commands[0]), (Vec2f{1640, 1000}));
}

TEST(ManualDrag, TopLeftCornerShrinkIsClampedAndMovesByWhatTheSizeLost) {
    DragHarness h;
    h.facts.inner_rect = RectF{{100, 50}, {1200, 750}};  // 1100 x 700
    h.facts.outer_rect = h.facts.inner_rect;
    h.press({3, 5});
    // A travel of (100, 100) would shrink 1100 x 700 to 1000 x 600. The size is clamped to 1050 x
    // 680, so the window loses only (50, 20) and its top-left moves from (100, 50) to (150, 70).
    // The position command comes before the size.
    const auto commands = h.release({103, 105});
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(position_of(commands[0]), (Vec2f{150, 70}));
    EXPECT_EQ(size_of(commands[1]), (Vec2f{1050, 680}));
}

TEST(ManualDrag, EachDirectionChangesOnlyItsEdges) {
    struct Case {
        Vec2f press;
        Vec2f position;  // expected outer position; equal to (100, 50) means none sent
        Vec2f size;
    };
    // Travel is (+40, +30) everywhere; the window is 1440 x 900 at (100, 50).
    const Case cases[] = {
        {{720, 2}, {100, 80}, {1440, 870}},      // north
        {{720, 898}, {100, 50}, {1440, 930}},    // south
        {{1438, 450}, {100, 50}, {1480, 900}},   // east
        {{2, 450}, {140, 50}, {1400, 900}},      // west
        {{1438, 3}, {100, 80}, {1480, 870}},     // north-east
        {{3, 898}, {140, 50}, {1400, 930}},      // south-west
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.press.x << "," << c.press.y);
        DragHarness h;
        h.press(c.press);
        const auto commands = h.release({c.press.x + 40, c.press.y + 30});
        Vec2f position{100, 50};
        Vec2f size{1440, 900};
        for (const auto& command : commands) {
            if (std::holds_alternative<window_command::SetOuterPosition>(command)) position = position_of(command);
            if (std::holds_alternative<window_command::SetInnerSize>(command)) size = size_of(command);
        }
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(size, c.size);
    }
}

TEST(ManualDrag, CornerWinsOverTheEdgeStripBesideIt) {
    DragHarness h;
    h.press({3, 5});
    ASSERT_TRUE(h.state.has_value());
    EXPECT_EQ(h.state->zone, static_cast<uint8_t>(ResizeDirection::NorthWest));
}

TEST(ManualDrag, NothingHappensWhenTheReleaseShouldNotAct) {
    struct Case {
        const char* name;
        std::function<void(DragHarness&)> between;  // runs after the press
        Vec2f release;
    };
    // In the first row a travel of (4, 4), about 5.66 points, stays under the click distance of 6.
    // In every other row the travel is far past it, but an event between press and release cancels
    // the drag. In the native-move row the window already sits at the travelled position, and the
    // fallback sends nothing.
    const Case cases[] = {
        {"within the click distance", [](DragHarness&) {}, {504, 24}},
        {"escape while held",
         [](DragHarness& h) { h.frame({{WindowInputEvent::Kind::EscapePress, {}}}, true); },
         {700, 120}},
        {"focus lost while held", [](DragHarness& h) { h.facts.focused = false; h.frame({}, true); h.facts.focused = true; },
         {700, 120}},
        {"maximised while held", [](DragHarness& h) { h.facts.maximized = true; h.frame({}, true); h.facts.maximized = false; },
         {700, 120}},
        {"native move happened",
         [](DragHarness& h) {
             h.facts.inner_rect = RectF{{300, 150}, {1740, 1050}};
             h.facts.outer_rect = h.facts.inner_rect;
             h.frame({}, true);
         },
         {500, 20}},
        {"scale changed", [](DragHarness& h) { h.facts.points_per_pixel = 0.5f; h.frame({}, true); }, {700, 120}},
        {"button no longer held", [](DragHarness& h) { h.frame({}, false); }, {700, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragHarness h;
        h.press({500, 20});
        c.between(h);
        EXPECT_TRUE(h.release(c.release).empty());
    }
}

TEST(ManualDrag, SkipConditionsArmNothing) {
    struct Case {
        const char* name;
        std::function<void(DragHarness&)> set;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row breaks one condition for arming: a maximised, full-screen or unfocused window, a
    // missing rectangle, or a coordinate that is not finite.
    const Case cases[] = {
        {"maximised", [](DragHarness& h) { h.facts.maximized = true; }},
        {"full screen", [](DragHarness& h) { h.facts.fullscreen = true; }},
        {"not focused", [](DragHarness& h) { h.facts.focused = false; }},
        {"outer rectangle unknown", [](DragHarness& h) { h.facts.outer_rect.reset(); }},
        {"inner rectangle unknown", [](DragHarness& h) { h.facts.inner_rect.reset(); }},
        {"not finite", [nan](DragHarness& h) { h.facts.outer_rect->min.x = nan; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragHarness h;
        c.set(h);
        h.press({500, 20});
        EXPECT_FALSE(h.state.has_value());
        EXPECT_TRUE(h.release({700, 120}).empty());
    }
}

TEST(ManualDrag, APressOnACoveredZoneOrOutsideArmsNothingAndDropsThePrevious) {
    DragHarness covered;
    covered.zones_on_top = false;
    covered.title_on_top = false;
    // With both hit tests reporting the point covered, a press in the south-east corner arms
    // nothing.
    covered.press({1435, 895});
    EXPECT_FALSE(covered.state.has_value());

    DragHarness h;
    h.press({500, 20});
    ASSERT_TRUE(h.state.has_value());
    // A second press (its release went elsewhere) in the middle of the
    // window drops the tracked one.
    h.press({700, 500});
    // The point (700, 500) is in no zone and outside the title drag area, so the press clears the
    // drag armed at (500, 20) and the later release does nothing.
    EXPECT_FALSE(h.state.has_value());
    EXPECT_TRUE(h.release({900, 600}).empty());
}

TEST(ManualDrag, PressAndReleaseInOneFrameStillAct) {
    DragHarness h;
    // Both events arrive in one frame and the button is already up at its end. The release is
    // still acted on: a travel of (100, 0) gives position (200, 50).
    const auto commands = h.frame(
        {{WindowInputEvent::Kind::PrimaryPress, {500, 20}}, {WindowInputEvent::Kind::PrimaryRelease, {600, 20}}}, false);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(position_of(commands[0]), (Vec2f{200, 50}));
}

}  // namespace
}  // namespace tovik
