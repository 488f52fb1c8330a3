#pragma once
// The chrome of the frameless window, drawn first every frame: the title
// bar panel, the eight resize zones and the manual move-and-resize fallback.

#include <string_view>
#include <utility>
#include <vector>

#include "ui/layout.hpp"
#include "ui/window_port.hpp"
#include "window/title_bar.hpp"

namespace tovik::ui {

inline constexpr char kTitleBarPanelId[] = "##tovik-title-bar";

// Draws the chrome. A client area below the minimum size (a window manager
// that ignores it, a small screen) is drawn all the same: the panels shrink,
// scroll or clip, and the title bar's buttons still answer.
void show_window_chrome(WindowPort& port, std::string_view repo_name);

// The resize zones (only drawn when neither maximised nor full screen).
void show_resize_edges(WindowPort& port, const RectF& screen);

// Puts the resize zones drawn this frame back above every other window.
void keep_resize_edges_on_top();

// The layer on top at each press of this frame, taken before the chrome
// changes the order of the layers.
struct PressLayers {
    std::vector<std::pair<Vec2f, ImGuiID>> tops;
    ImGuiID at(Vec2f p) const;
};
PressLayers layers_under_presses(const std::vector<WindowInputEvent>& events);

// Moves or resizes the window on release when the system's own move or
// resize did not happen.
void apply_manual_window_drag(WindowPort& port, const WindowFacts& facts, const TitleBarResult& title,
                              const PressLayers& layers);

}  // namespace tovik::ui
