#pragma once
// Pieces painted by the program itself rather than taken from the toolkit's
// widgets: labels inside a rectangle, file-change icons, count badges,
// framed panels with a header band and split handles. Each paints into the
// current window, clipped to its rectangle and the window's clip rectangle.
// Rectangles are in points, in screen coordinates of the GUI.

#include <cstdint>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "ui/painted_widget_rules.hpp"
#include "ui/window_port.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

enum class FontFamily : uint8_t { Proportional, Monospace };

inline ImVec2 to_im(Vec2f v) { return ImVec2(v.x, v.y); }
inline Vec2f from_im(ImVec2 v) { return Vec2f{v.x, v.y}; }

inline constexpr float kPanelBandHeight = 23.0f;
// The minimum height of interactive widgets.
inline constexpr float kInteractHeight = 20.0f;

ImU32 file_icon_background(FileIconKind kind);

// One line of 12-point proportional text from the rectangle's left edge,
// vertically centred, in (40, 49, 61).
void paint_centered_text(const RectF& rect, std::string_view text);
// The same 6 points right of the left edge, in a colour and family.
void paint_text(const RectF& rect, std::string_view text, ImU32 colour, FontFamily family);
// The icon of a file-change kind filling a (square) rectangle.
void paint_icon(const RectF& rect, FileIconKind kind);
// A turning arc in the text colour, `side` points square, placed in the
// current layout: the sign that a job is running.
void spinner(float side);
// A pill with the count ("99+" from 100) placed in the current layout; the
// hover text shows as a tooltip. Returns the allocated rectangle.
RectF paint_count_badge(uint32_t count, ImU32 fill, ImU32 text_colour, const char* hover_text);

// The content area of a framed panel: a child region below the header band,
// inset by one point, items without vertical spacing. Ends the region when
// it goes out of scope.
class PanelArea {
public:
    PanelArea(const RectF& content, const char* id);
    ~PanelArea();
    PanelArea(const PanelArea&) = delete;
    PanelArea& operator=(const PanelArea&) = delete;
    // Whether the region is visible (drawing into it is pointless otherwise).
    bool visible() const { return visible_; }
    RectF rect() const { return rect_; }

private:
    RectF rect_;
    ImVec2 parent_cursor_;
    bool visible_ = false;
};

// Paints the panel's frame and header with `title` and opens its content
// area under `id`.
[[nodiscard]] PanelArea paint_panel_header(const RectF& rect, const char* id, std::string_view title);

// A handle splitting `rect` into two panes, side by side or stacked, each
// keeping its minimum length where there is room. While dragged it writes
// the new ratio (0.25..0.75) to `ratio`; this frame still uses the old one.
// Returns the first and second pane.
std::pair<RectF, RectF> split_handle(const RectF& rect, float& ratio, bool stacked, const char* id, bool interactive,
                                     SplitMinimums minimums = {});

}  // namespace tovik::ui
