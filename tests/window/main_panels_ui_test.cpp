/*
 * Tests the layout below the chrome on the headless 1440x900 display. show_main_panels gets a top
 * offset of 38 and four content callbacks, each recording its name. The tests check the order the
 * callbacks run, the rectangles returned, and the side panel border's limits when dragged. They
 * also check that a width set by dragging is kept and reported by side_panel_width.
 */
#include "window/main_panels.hpp"

#include <gtest/gtest.h>

#include "window/chrome.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

// drawn is cleared at the start of each draw, so after a frame it holds only that frame's calls.
// rects holds that frame's layout.
struct PanelsFixture : testing::Test {
    HeadlessGui gui;
    ui::MainPanelRects rects;
    std::vector<std::string> drawn;

    std::function<void()> draw() {
        return [this] {
            drawn.clear();
            ui::show_window_chrome(gui.port, "");
            ui::MainPanelContent content;
            content.top = [this] { drawn.push_back("top"); };
            content.sidebar = [this] { drawn.push_back("sidebar"); };
            content.status_bar = [this] { drawn.push_back("status"); };
            content.workspace = [this] { drawn.push_back("workspace"); };
            // The top panel's min.y equals the 38 passed here.
            rects = ui::show_main_panels(38.0f, content);
        };
    }
};

TEST_F(PanelsFixture, PanelsTakeTheirSpaceInOrder) {
    gui.frame(draw());
    gui.frame(draw());
    EXPECT_EQ(drawn, (std::vector<std::string>{"top", "sidebar", "status", "workspace"}));
    EXPECT_EQ(rects.top.min.y, 38.0f);
    EXPECT_EQ(rects.top.width(), 1440.0f);
    EXPECT_GE(rects.top.height(), 20.0f);
    EXPECT_EQ(rects.side.min.y, rects.top.max.y);
    EXPECT_EQ(rects.side.max.y, 900.0f);
    EXPECT_EQ(rects.side.width(), 220.0f);
    // The status bar lies right of the side panel only.
    EXPECT_EQ(rects.status.min.x, 220.0f);
    EXPECT_EQ(rects.status.max.x, 1440.0f);
    EXPECT_EQ(rects.status.max.y, 900.0f);
    EXPECT_GE(rects.status.height(), 20.0f);
    EXPECT_EQ(rects.central, (RectF{{220, rects.top.max.y}, {1440, rects.status.min.y}}));
}

// Dragging from 220 to 40 stops at 96, and from 96 to 700 stops at 320. A drag to 250, inside both
// limits, stays after three more frames, and side_panel_width reports the same 250.
TEST_F(PanelsFixture, DraggingTheSidePanelBorderStopsAt96And320AndIsKept) {
    gui.frame(draw());
    gui.frame(draw());
    gui.drag(ImVec2(220, 500), ImVec2(40, 500), draw());
    gui.frame(draw());
    EXPECT_EQ(rects.side.width(), 96.0f);
    gui.drag(ImVec2(96, 500), ImVec2(700, 500), draw());
    gui.frame(draw());
    EXPECT_EQ(rects.side.width(), 320.0f);
    gui.drag(ImVec2(320, 500), ImVec2(250, 500), draw());
    for (int i = 0; i < 3; ++i) gui.frame(draw());
    EXPECT_EQ(rects.side.width(), 250.0f);
    EXPECT_EQ(ui::side_panel_width(), 250.0f);
}

}  // namespace
}  // namespace tovik
