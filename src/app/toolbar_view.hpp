#pragma once
// The toolbar's drawing: the row of five icon buttons at the bottom of the
// top panel, the automatic-fetch row with the sync-state label, and the
// switch and interval field of that row. The rules behind them live in
// app/toolbar.hpp.

#include <optional>

#include "app/preferences.hpp"
#include "app/toolbar.hpp"
#include "ui/window_port.hpp"

namespace tovik {
struct App;
}

namespace tovik::ui {

inline constexpr float kToolbarButtonWidth = 62.0f;
inline constexpr float kToolbarButtonHeight = 48.0f;
inline constexpr float kToolbarSeparatorWidth = 10.0f;
// Below this panel width the automatic-fetch row goes on a line of its own.
inline constexpr float kToolbarWideWidth = 598.0f;

// Where the row's pieces went this frame.
struct ToolbarRowRects {
    RectF commit, pull, push, fetch, refresh;
    std::optional<RectF> sync_label;  // only in the wide layout
};

// One 62 × 48 button; true when clicked (never while disabled). The hover
// text shows also while disabled.
bool draw_toolbar_widgets(const ToolbarButton& button);

// The row; starts what a click asks for. With `wide`, the automatic-fetch
// row and the sync-state label fill the rest of the row, right-aligned.
ToolbarRowRects toolbar_row(App& app, WindowPort& port, bool wide);

// The automatic-fetch row and, below it, the sync-state label; saves the
// preferences after a change. `right_edge` lays both out from that x
// leftwards (the wide toolbar); without it they run from the cursor
// rightwards. Returns where the label went.
RectF toggle_auto_fetch(App& app, std::optional<float> right_edge = std::nullopt);

// The switch "自动获取", the label "· 每" and the interval field. A changed
// interval is applied at once; the flags say whether the switch changed and
// whether the interval is to be saved now (not while it is being dragged).
AutoFetchRowChange show_auto_fetch_interval(App& app, Instant now, std::optional<float> right_edge);

}  // namespace tovik::ui
