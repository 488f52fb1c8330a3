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
    EXPECT_EQ(monitor_for_window(monitors, {1800, 100, 3240, 1000}), 1u);
    EXPECT_EQ(monitor_for_window(monitors, {100, 100, 1540, 1000}), 0u);
    EXPECT_EQ(monitor_for_window(monitors, {5000, 100, 6000, 900}), 1u);
    EXPECT_EQ(monitor_for_window({}, {0, 0, 10, 10}), std::nullopt);
}

}  // namespace
}  // namespace tovik
