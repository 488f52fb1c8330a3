#pragma once
// The window's own title bar: logo, product name, the open repository's
// name, a drag region that moves the window (a double click toggles
// maximised) and the minimise, maximise/restore and close buttons.

#include <string_view>

#include <imgui.h>

#include "ui/window_port.hpp"

namespace tovik::ui {

inline constexpr char kMinimiseHoverText[] = "最小化";
inline constexpr char kMaximiseHoverText[] = "最大化";
inline constexpr char kRestoreHoverText[] = "还原窗口";
inline constexpr char kCloseHoverText[] = "关闭 tovik";

struct TitleBarResult {
    RectF drag_rect;   // the drag region
    ImGuiID layer = 0; // the window (layer) it was drawn on
};

// Draws into the current window, which is the title bar's panel; window
// actions go to `port` as commands.
TitleBarResult show_title_bar(bool maximized, bool fullscreen, WindowPort& port, std::string_view repo_name);

}  // namespace tovik::ui
