/*
 * Checks the placement rules on plain rectangles, with no window involved. It covers where a
 * window sits when centred in a work area and which monitor a window belongs to. It also covers
 * how PlacedMaximize remembers the rectangle a window came from, keeps it while the window stays
 * where it was placed or is minimised, and drops it once the window is moved or resized.
 * Rectangles are left, top, right, bottom, so a width is right minus left.
 */
#include "window/placement_rules.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(CentredWindowPosition, Cases) {
    struct Case {
        ScreenRect work;
        ScreenRect window;
        std::optional<ScreenPoint> expected;
    };
    // Each expected point is the work area's corner plus half the spare room. A 1920 by 1040 area
    // less a 1440 by 900 window leaves 480 and 140, giving 240, 70. On the second monitor, 1920 +
    // 240 and 40 + 70 give 2160, 110. With 1921, the spare 481 halves to 240.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {10, 10, 1450, 910}, ScreenPoint{240, 70}},
        {{0, 0, 1921, 1040}, {0, 0, 1440, 900}, ScreenPoint{240, 70}},     // remainder dropped
        {{0, 0, 1280, 720}, {300, 200, 1740, 1100}, ScreenPoint{0, 0}},    // larger: top-left
        {{1920, 40, 3840, 1080}, {0, 0, 1440, 900}, ScreenPoint{2160, 110}},
        {{-1280, 0, 0, 1024}, {0, 0, 1050, 680}, ScreenPoint{-1165, 172}},
        {{0, 0, 0, 1040}, {0, 0, 1440, 900}, std::nullopt},                // empty work area
        {{0, 0, 1920, 1040}, {5, 5, 5, 900}, std::nullopt},                // empty window
        {{4000000000LL, 0, 4000001000LL, 1000}, {0, 0, 100, 100}, std::nullopt},  // beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.work.left << "," << c.work.right);
        EXPECT_EQ(centred_window_position(c.work, c.window), c.expected);
    }
}

TEST(MonitorForWindow, LargestOverlapElseNearest) {
    const std::vector<ScreenRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    // This window covers 120 pixels of monitor 0 and 1320 of monitor 1, so the larger overlap
    // wins. The next window lies wholly on monitor 0. One touching no monitor takes the nearest,
    // monitor 1.
    EXPECT_EQ(monitor_for_window(monitors, {1800, 100, 3240, 1000}), 1u);
    EXPECT_EQ(monitor_for_window(monitors, {100, 100, 1540, 1000}), 0u);
    EXPECT_EQ(monitor_for_window(monitors, {5000, 100, 6000, 900}), 1u);
    EXPECT_EQ(monitor_for_window({}, {0, 0, 10, 10}), std::nullopt);
}

constexpr ScreenRect kWork{0, 40, 1920, 1080};
constexpr ScreenRect kWindow{240, 110, 1680, 1010};

TEST(PlacedMaximize, PlacesOverTheWorkAreaAndRestoresWhereTheWindowCameFrom) {
    PlacedMaximize state;
    EXPECT_FALSE(state.holds(kWindow, false));
    EXPECT_EQ(state.maximize(kWork, kWindow), kWork);
    EXPECT_TRUE(state.holds(kWork, false));
    // Asked again while maximised: the rectangle it first came from stays.
    EXPECT_EQ(state.maximize(kWork, kWork), kWork);
    EXPECT_EQ(state.restore(), kWindow);
    EXPECT_FALSE(state.holds(kWork, false));
    // Once restored nothing is held, so a second restore has nowhere to go.
    EXPECT_EQ(state.restore(), std::nullopt);
}

TEST(PlacedMaximize, MinimisedKeepsTheStateAndAMoveOrResizeEndsIt) {
    const ScreenRect minimised{-32000, -32000, -31840, -31976};
    struct Case {
        const char* name;
        ScreenRect now;
        bool minimised;
        bool holds;
    };
    const Case cases[] = {
        {"where it was placed", kWork, false, true},
        {"minimised", minimised, true, true},
        {"moved", {10, 40, 1930, 1080}, false, false},
        {"resized", {0, 40, 1900, 1080}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacedMaximize state;
        ASSERT_EQ(state.maximize(kWork, kWindow), kWork);
        EXPECT_EQ(state.holds(c.now, c.minimised), c.holds);
        // Back at the work area afterwards, the window is what that step left.
        EXPECT_EQ(state.holds(kWork, false), c.holds);
        // Restore hands back the first rectangle only while the state still holds. A move or
        // resize ends it for good, even if the window later returns to the exact work area.
        EXPECT_EQ(state.restore(), c.holds ? std::optional<ScreenRect>(kWindow) : std::nullopt);
    }
    // A window maximised again after a move goes back to where it was then.
    PlacedMaximize state;
    ASSERT_EQ(state.maximize(kWork, kWindow), kWork);
    EXPECT_FALSE(state.holds({100, 100, 900, 700}, false));
    ASSERT_EQ(state.maximize(kWork, {100, 100, 900, 700}), kWork);
    EXPECT_EQ(state.restore(), (ScreenRect{100, 100, 900, 700}));
}

TEST(PlacedMaximize, AnEmptyWorkAreaLeavesTheWindowAlone) {
    PlacedMaximize state;
    // A work area of zero width yields no placement and leaves no state behind.
    EXPECT_EQ(state.maximize({0, 0, 0, 1080}, kWindow), std::nullopt);
    EXPECT_FALSE(state.holds(kWindow, false));
    EXPECT_EQ(state.restore(), std::nullopt);
}

}  // namespace
}  // namespace tovik
