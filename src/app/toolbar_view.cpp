/*
 * Draws the toolbar with ImGui: a row of five icon buttons with a separator before Refresh and, in
 * the wide layout, the automatic-fetch row and the sync-state label filling the rest of the row.
 * Each button is an invisible ImGui button; its hover fill, icon, label and badge are painted over
 * it through the window draw list, using data from `toolbar_model`. `toolbar_row` draws every
 * widget first and only then runs the click handlers, so one frame shows one model.
 * `toggle_auto_fetch` draws the switch and interval field, passes their change flags to
 * `apply_auto_fetch_row`, and then places the sync-state label on the line below.
 */
#include "app/toolbar_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <imgui_internal.h>

#include "app/app.hpp"
#include "ui/dialog_text.hpp"
#include "ui/elided_text.hpp"
#include "ui/fonts.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// `kStroke` is the line width of the circle and glyph of every icon except Refresh. `kLabelPoints`
// is the font size of the button labels and the sync-state label, and `kBadgePoints` is the size
// of the badge count.
constexpr float kStroke = 1.6f;
constexpr float kLabelPoints = 12.0f;
constexpr float kBadgePoints = 10.0f;

// Component-wise sum, used to offset icon geometry from the icon's centre.
ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// Measures the text in the font for `points`, with no wrap width, and draws it so that its box is
// centred on `centre`. For example, a 40 × 14 label centred at (100, 39) is drawn from (80, 32).
void centred_text(ImVec2 centre, float points, ImU32 colour, std::string_view text) {
    ImFont* font = font_for_size(points);
    const char* b = text.data();
    const char* e = b + text.size();
    // A string_view need not end in a null, so the begin and end pointers are passed explicitly.
    const ImVec2 size = font->CalcTextSizeA(points, FLT_MAX, 0.0f, b, e);
    ImGui::GetWindowDrawList()->AddText(font, points, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f),
                                        colour, b, e);
}

// Two arcs of radius 10 with a filled arrowhead at the end of each, rotated about `c` by `angle`
// in radians. `at` rotates a local offset by that angle and then moves it to `c`, so a spinning
// refresh turns the whole shape.
void paint_refresh_icon(ImDrawList* list, ImVec2 c, ImU32 colour, float angle) {
    const float cos_a = std::cos(angle);
    const float sin_a = std::sin(angle);
    auto at = [&](float x, float y) { return ImVec2(c.x + x * cos_a - y * sin_a, c.y + x * sin_a + y * cos_a); };
    struct Arc {
        float from_deg, to_deg;
        ImVec2 head_a, head_b;
    };
    // The second arc and its head are the first turned by 180 degrees: both angles move by 180 and
    // the head offsets are negated. Because screen y grows downwards, 180–340 degrees is the upper
    // arc.
    const Arc arcs[] = {{180.0f, 340.0f, {5.1f, -7.3f}, {10.0f, -10.0f}},
                        {0.0f, 160.0f, {-5.1f, 7.3f}, {-10.0f, 10.0f}}};
    constexpr int kPoints = 41;
    constexpr float kRadius = 10.0f;
    for (const Arc& arc : arcs) {
        std::array<ImVec2, kPoints> points;
        for (int i = 0; i < kPoints; ++i) {
            // `i` runs from 0 to 40, so the first point lies at `from_deg`, the last at `to_deg`,
            // and the steps are 160 / 40 = 4 degrees apart.
            const float deg = arc.from_deg + (arc.to_deg - arc.from_deg) * static_cast<float>(i) / (kPoints - 1);
            const float rad = deg * IM_PI / 180.0f;
            points[i] = at(kRadius * std::cos(rad), kRadius * std::sin(rad));
        }
        list->AddPolyline(points.data(), kPoints, colour, 0, 1.9f);
        // The triangle's first corner is the arc's last point, so the arrowhead sits exactly on
        // the end of the stroke.
        list->AddTriangleFilled(points[kPoints - 1], at(arc.head_a.x, arc.head_a.y), at(arc.head_b.x, arc.head_b.y),
                                colour);
    }
}

// Refresh is drawn on its own, with no ring. Every other icon is a ring of radius 10.5 with a
// glyph of straight lines offset from `c`. `angle` only affects Refresh.
void paint_icon(ImDrawList* list, ImVec2 c, ToolbarIcon icon, ImU32 colour, float angle) {
    if (icon == ToolbarIcon::Refresh) {
        paint_refresh_icon(list, c, colour, angle);
        return;
    }
    auto line = [&](float x0, float y0, float x1, float y1) {
        list->AddLine(add(c, ImVec2(x0, y0)), add(c, ImVec2(x1, y1)), colour, kStroke);
    };
    list->AddCircle(c, 10.5f, colour, 32, kStroke);
    switch (icon) {
        case ToolbarIcon::Commit:
            line(-4.5f, 0.0f, 4.5f, 0.0f);
            line(0.0f, -4.5f, 0.0f, 4.5f);
            break;
        case ToolbarIcon::Pull:
            line(0.0f, -5.0f, 0.0f, 5.0f);
            line(-4.0f, 1.0f, 0.0f, 5.0f);
            line(4.0f, 1.0f, 0.0f, 5.0f);
            break;
        case ToolbarIcon::Push:
            line(0.0f, 5.0f, 0.0f, -5.0f);
            line(-4.0f, -1.0f, 0.0f, -5.0f);
            line(4.0f, -1.0f, 0.0f, -5.0f);
            break;
        case ToolbarIcon::Fetch: {
            line(0.0f, -5.5f, 0.0f, 2.0f);
            line(-3.0f, -1.0f, 0.0f, 2.0f);
            line(3.0f, -1.0f, 0.0f, 2.0f);
            const ImVec2 tray[] = {add(c, ImVec2(-4.5f, 3.5f)), add(c, ImVec2(-4.5f, 6.0f)), add(c, ImVec2(4.5f, 6.0f)),
                                   add(c, ImVec2(4.5f, 3.5f))};
            list->AddPolyline(tray, 4, colour, 0, kStroke);
            break;
        }
        // Refresh has already returned above; this case only keeps the switch covering every
        // enumerator.
        case ToolbarIcon::Refresh: break;
    }
}

// A rounded pill in the button's top-right corner, 16 high and at least 16 wide, with 4 points of
// padding on each side of the text. For example, a count text 14 wide gives a width of 22, so the
// pill spans from `Max.x − 24` to `Max.x − 2` and from `Min.y + 1` to `Min.y + 17`.
void paint_badge(ImDrawList* list, const ImRect& area, uint32_t count, bool enabled) {
    const std::string text = toolbar_badge_text(count);
    ImFont* font = font_for_size(kBadgePoints);
    const ImVec2 text_size = font->CalcTextSizeA(kBadgePoints, FLT_MAX, 0.0f, text.c_str());
    const float width = std::max(text_size.x + 8.0f, 16.0f);
    const ImVec2 max(area.Max.x - 2.0f, area.Min.y + 1.0f + 16.0f);
    const ImVec2 min(max.x - width, area.Min.y + 1.0f);
    list->AddRectFilled(min, max, enabled ? kAccent : kBadgeDisabled, 5.0f);
    list->AddText(font, kBadgePoints,
                  ImVec2((min.x + max.x - text_size.x) * 0.5f, (min.y + max.y - text_size.y) * 0.5f),
                  kWhite, text.c_str());
}

// Reads the last submitted item, so it must be called right after the item it is meant to measure.
RectF item_rect() { return RectF{from_im(ImGui::GetItemRectMin()), from_im(ImGui::GetItemRectMax())}; }

// The 10 × 48 gap between fetch and refresh, with its thin line.
void toolbar_separator() {
    // The Dummy takes up the separator's space, so the following `SameLine` places Refresh after
    // the gap.
    ImGui::Dummy(ImVec2(kToolbarSeparatorWidth, kToolbarButtonHeight));
    const ImVec2 min = ImGui::GetItemRectMin();
    // Flooring and adding 0.5 puts the 1-pixel line on a pixel centre so that it draws sharp. For
    // example, `min.x` 300.3 gives floor(305.3) + 0.5 = 305.5. The line runs from 11 below the top
    // to 9 above the bottom.
    const float x = std::floor(min.x + kToolbarSeparatorWidth * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, min.y + 11.0f), ImVec2(x, min.y + kToolbarButtonHeight - 9.0f),
                                        kSeparatorLine, 1.0f);
}

// The sync-state label at `pos` in at most `max_width`; clickable only with
// a failure or a hint.
RectF sync_state_label_widget(App& app, ImVec2 pos, float max_width, bool right_aligned) {
    // The text is elided to the available width, with a negative width treated as 0. It is
    // measured while the label font is pushed, so the size matches the font used to draw it.
    const SyncStateLabel label = sync_state_label(app);
    ImFont* font = font_for_size(kLabelPoints);
    ImGui::PushFont(font);
    const std::string shown = elide_to_width(label.text, std::max(max_width, 0.0f));
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    ImGui::PopFont();
    // When right-aligned, `pos.x` is the right edge, so the text starts its own width to the left
    // of it.
    const ImVec2 at(right_aligned ? pos.x - size.x : pos.x, pos.y);
    ImGui::SetCursorScreenPos(at);
    // The invisible button over the text receives the hover and the click. Each side is at least 1
    // because ImGui does not accept a zero-sized invisible button, which an empty elided text
    // would otherwise produce.
    const bool clicked = ImGui::InvisibleButton("##sync-state", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    ImGui::GetWindowDrawList()->AddText(font, kLabelPoints, at,
                                        label.attention ? kSyncLabelAttention : kSyncLabelNormal, shown.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label.hover.c_str());
    // The rectangle is read before the click handler runs, so it is the label's button and not any
    // item the handler might submit.
    const RectF rect = item_rect();
    if (clicked) sync_state_label_click(app);
    return rect;
}

}  // namespace

bool draw_toolbar_widgets(const ToolbarButton& button) {
    // Each button's IDs are scoped by its label, so the five buttons need distinct labels.
    ImGui::PushID(button.label.c_str());
    // Only the invisible button is disabled. Hover is then queried with `AllowWhenDisabled`, which
    // keeps the tooltip working on a disabled button.
    ImGui::BeginDisabled(!button.enabled);
    const bool clicked = ImGui::InvisibleButton("##toolbar-button", ImVec2(kToolbarButtonWidth, kToolbarButtonHeight));
    ImGui::EndDisabled();
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool held = ImGui::IsItemActive();
    const bool focused = ImGui::IsItemFocused();
    const ImRect area(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImDrawList* list = ImGui::GetWindowDrawList();

    // The fill appears only on an enabled button that is hovered, held or focused by keyboard. The
    // pressed colour is used only while it is held with the left mouse button down.
    if (button.enabled && (hovered || held || focused)) {
        const bool down = held && ImGui::IsMouseDown(ImGuiMouseButton_Left);
        list->AddRectFilled(ImVec2(area.Min.x + 1.0f, area.Min.y + 1.0f), ImVec2(area.Max.x - 1.0f, area.Max.y - 1.0f),
                            down ? kPressedFill : kHoverFill, 5.0f);
    }
    // A spinning Refresh keeps the accent colours even while disabled, so a refresh in progress
    // still looks live.
    const bool active = button.enabled || (button.icon == ToolbarIcon::Refresh && button.spinning);
    // The icon centre is 16 below the top and the label centre 9 above the bottom, which is y 39
    // on a 48-high button.
    const ImVec2 icon_centre((area.Min.x + area.Max.x) * 0.5f, area.Min.y + 16.0f);
    // The rotation angle is used only while spinning, so a stopped icon is always drawn upright.
    paint_icon(list, icon_centre, button.icon, active ? kAccent : kIconDisabled, button.spinning ? button.angle : 0.0f);
    centred_text(ImVec2(icon_centre.x, area.Max.y - 9.0f), kLabelPoints,
                 active ? ImGui::GetColorU32(ImGuiCol_Text) : kLabelDisabled, button.label);
    // The badge needs both the flag and a nonzero count; its colour follows `enabled`, not
    // `active`.
    if (button.badge && button.count != 0) paint_badge(list, area, button.count, button.enabled);
    if (hovered) ImGui::SetTooltip("%s", button.hover.c_str());
    ImGui::PopID();
    // `enabled` is checked again, so a click can never report a disabled button.
    return clicked && button.enabled;
}

AutoFetchRowChange show_auto_fetch_interval(App& app, Instant now, std::optional<float> right_edge) {
    RemoteMonitor& monitor = app.sync.monitor;
    const ImGuiStyle& style = ImGui::GetStyle();
    AutoFetchRowChange change;

    const char* switch_label = "自动获取";
    const char* every_label = "· 每";
    // The switch is its square box (one frame height), the inner spacing and its label. The field
    // is sized for its widest text, "3600 秒", plus frame padding and 4 points.
    const float switch_width =
        ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(switch_label).x;
    const float every_width = ImGui::CalcTextSize(every_label).x;
    const float field_width = ImGui::CalcTextSize("3600 秒").x + 2 * style.FramePadding.x + 4.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Left to right, or from the right edge leftwards with the switch rightmost.
    float x = right_edge ? *right_edge : start.x;
    // Right to left, `x` first moves left by the width so that the item's right edge lands on the
    // previous `x`, and then past the spacing. For example, with right edge 800, spacing 8 and a
    // switch 90 wide, the switch starts at 710 and the next `x` is 702. Left to right, the item is
    // placed first and `x` then advances. The calls run switch, label, field, so the field ends up
    // leftmost in the right-to-left layout.
    auto place = [&](float width) {
        if (right_edge) {
            x -= width;
            ImGui::SetCursorScreenPos(ImVec2(x, start.y));
            x -= style.ItemSpacing.x;
        } else {
            ImGui::SetCursorScreenPos(ImVec2(x, start.y));
            x += width + style.ItemSpacing.x;
        }
    };

    place(switch_width);
    // The checkbox edits a copy, and the monitor is written only when the checkbox reports a
    // change, which also raises the flag.
    bool on = monitor.auto_fetch;
    if (ui::outlined_checkbox(switch_label, &on)) {
        monitor.auto_fetch = on;
        change.switch_changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("后台更新远程引用和同步角标，不会自动拉取或推送。");

    place(every_width);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(every_label);

    place(field_width);
    // DragInt works on an `int`, so the interval's count is narrowed for the widget and widened
    // again below.
    int seconds = static_cast<int>(monitor.fetch_interval_secs.count());
    ImGui::SetNextItemWidth(field_width);
    // A plain click on the number starts typing, as its hover text says.
    ImGuiIO& io = ImGui::GetIO();
    // The global IO setting is saved and restored around this one widget, so other drag fields
    // keep their own click behaviour.
    const bool click_to_type = io.ConfigDragClickToInputText;
    io.ConfigDragClickToInputText = true;
    // `AlwaysClamp` also holds typed input within the minimum and maximum; the `%d` format shows
    // the value with its unit.
    const bool changed = ImGui::DragInt("##auto-fetch-interval", &seconds, 1.0f, static_cast<int>(kMinFetchIntervalSecs),
                                        static_cast<int>(kMaxFetchIntervalSecs), "%d 秒", ImGuiSliderFlags_AlwaysClamp);
    io.ConfigDragClickToInputText = click_to_type;
    // A change is applied on every frame it happens, even in the middle of a drag. The clamp at 0
    // keeps a negative value from wrapping when it is cast to unsigned.
    if (changed) set_auto_fetch_interval(app, static_cast<uint64_t>(std::max(seconds, 0)), now);
    // Saving waits until an edit ends (the field deactivates after an edit), or takes a change
    // made while the field is not left active, so a drag does not save on every frame.
    change.interval_to_save = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("点击数字可直接输入自动获取间隔（5–3600 秒）。");

    // The next line starts below the row, at the row's left edge.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + ImGui::GetFrameHeight() + style.ItemSpacing.y));
    return change;
}

RectF toggle_auto_fetch(App& app, std::optional<float> right_edge) {
    // One instant is used for both drawing and applying, so they agree on the time.
    const Instant now = std::chrono::steady_clock::now();
    // The ID scope keeps this row's widget IDs apart from other widgets with the same labels.
    ImGui::PushID("auto-fetch-row");
    const AutoFetchRowChange change = show_auto_fetch_interval(app, now, right_edge);
    apply_auto_fetch_row(app, change, now);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Right-aligned, the room runs from the cursor to the right edge; otherwise it is the content
    // region's free width.
    const float room = right_edge ? *right_edge - pos.x : ImGui::GetContentRegionAvail().x;
    // The cursor is already on the line below the row, where `show_auto_fetch_interval` left it.
    // Right-aligned, the label is anchored at `right_edge` on that line.
    const RectF rect = sync_state_label_widget(app, right_edge ? ImVec2(*right_edge, pos.y) : pos, room, right_edge.has_value());
    ImGui::PopID();
    return rect;
}

ToolbarRowRects toolbar_row(App& app, WindowPort& port, bool wide) {
    // The model is built once with one instant, so every button in the row reads the same state.
    const Instant now = std::chrono::steady_clock::now();
    const ToolbarModel model = toolbar_model(app, now);
    ToolbarRowRects rects;
    ImGui::PushID("toolbar");
    ImGui::BeginGroup();

    const bool commit = draw_toolbar_widgets(model.commit);
    // Each rectangle is taken right after its button, before `SameLine` or the next item replaces
    // the last item.
    rects.commit = item_rect();
    ImGui::SameLine();
    const bool pull = draw_toolbar_widgets(model.pull);
    rects.pull = item_rect();
    ImGui::SameLine();
    const bool push = draw_toolbar_widgets(model.push);
    rects.push = item_rect();
    ImGui::SameLine();
    const bool fetch = draw_toolbar_widgets(model.fetch);
    rects.fetch = item_rect();
    ImGui::SameLine();
    toolbar_separator();
    ImGui::SameLine();
    const bool refresh = draw_toolbar_widgets(model.refresh);
    rects.refresh = item_rect();

    // The auto-fetch area takes whatever width is left to the right of Refresh.
    if (wide) {
        ImGui::SameLine();
        const ImVec2 area_min = ImGui::GetCursorScreenPos();
        const float right = area_min.x + ImGui::GetContentRegionAvail().x;
        // The rows start 5 points lower, inside the button-height area.
        ImGui::SetCursorScreenPos(ImVec2(area_min.x, area_min.y + 5.0f));
        rects.sync_label = toggle_auto_fetch(app, right);
        // The area is as high as the buttons.
        ImGui::SetCursorScreenPos(area_min);
        ImGui::Dummy(ImVec2(std::max(right - area_min.x, 0.0f), kToolbarButtonHeight));
    }
    ImGui::EndGroup();
    ImGui::PopID();

    // The clicks, after the drawing, so the whole row shows one state.
    if (commit) toolbar_commit_click(app);
    if (pull) toolbar_pull_click(app);
    if (push) toolbar_push_click(app);
    if (fetch) toolbar_fetch_click(app, now);
    // When the refresh handler returns true, a repaint is asked for with no delay, so the next
    // frame does not wait for input.
    if (refresh && toolbar_refresh_click(app, now)) port.request_repaint_after(std::chrono::milliseconds(0));
    return rects;
}

}  // namespace tovik::ui
