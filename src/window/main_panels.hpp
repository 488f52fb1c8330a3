#pragma once
// The four panels of the main window below the title bar, always in this
// order, each taking its space from what the ones before it left: the top
// panel (full width), the side panel on the left (down to the window's
// bottom edge), the status bar (bottom, right of the side panel) and the
// central panel (the rest).

#include <functional>

#include "ui/window_port.hpp"

namespace tovik::ui {

inline constexpr float kSidePanelDefaultWidth = 220.0f;
inline constexpr float kSidePanelMinWidth = 96.0f;
inline constexpr float kSidePanelMaxWidth = 320.0f;
inline constexpr float kPanelMinHeight = 20.0f;

// What each panel holds; an empty function draws nothing there.
struct MainPanelContent {
    std::function<void()> top;
    std::function<void()> sidebar;     // inside the side panel's scrolling area
    std::function<void()> status_bar;
    std::function<void()> workspace;   // the selected tab
};

struct MainPanelRects {
    RectF top;
    RectF side;
    RectF status;
    RectF central;
};

// Draws the panels below `top_y` (the title bar's lower edge) and returns
// where they went.
MainPanelRects show_main_panels(float top_y, const MainPanelContent& content);

// The side panel's width: 220 until dragged, kept for the run.
float side_panel_width();

}  // namespace tovik::ui
