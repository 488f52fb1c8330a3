/*
 * Lays out the main window as fixed toolkit windows on each frame, each placed from the rectangles
 * of those drawn before it. The top panel's height comes from auto-resize, then the side panel and
 * its drag strip follow, the status bar is anchored at the bottom, and the central panel fills
 * what is left.
 */
#include "window/main_panels.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>

#include "window/chrome.hpp"
#include "ui/context_memory.hpp"
#include "ui/painted_widgets.hpp"

namespace tovik::ui {

namespace {

// No title, moving, saved layout or mouse-wheel scrolling, and focus never raises a panel over the
// others, so the panels keep their stacking.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;
// The side and top panels keep a small margin, the central one a wider one.
const ImVec2 kBarPadding(8.0f, 2.0f);
const ImVec2 kCentralPadding(8.0f, 8.0f);
// Half the width of the invisible strip, centred on the side panel's right edge, that takes the
// drag.
constexpr float kSideResizeGrab = 3.0f;

float& stored_side_width() {
    // Created empty on first use under a fixed hash and filled with the default once; later calls
    // return the same stored float, which show_main_panels reads and writes by reference.
    auto& width = context_value<std::optional<float>>(ImHashStr("tovik-side-panel-width"));
    if (!width) width = kSidePanelDefaultWidth;
    return *width;
}

RectF window_rect() {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    return RectF{{pos.x, pos.y}, {pos.x + size.x, pos.y + size.y}};
}

// A panel's separator line lies on its outer edge, outside the clip
// rectangle of its content.
void separator_line(ImVec2 a, ImVec2 b) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // The clip rectangle is widened to the whole window, not intersected with the current one, for
    // this line only.
    list->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
    list->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    list->PopClipRect();
}

void begin_panel(const char* id, ImVec2 padding, ImGuiWindowFlags extra = 0) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::Begin(id, nullptr, kPanelFlags | extra);
    ImGui::PopStyleVar(4);
}

void run(const std::function<void()>& f) {
    if (f) f();
}

}  // namespace

float side_panel_width() { return stored_side_width(); }

MainPanelRects show_main_panels(float top_y, const MainPanelContent& content) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    MainPanelRects rects;

    // 1. Top panel: full width, as high as its content, at least 20 points.
    ImGui::SetNextWindowPos(ImVec2(0.0f, top_y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(display.x, kPanelMinHeight), ImVec2(display.x, FLT_MAX));
    begin_panel("##tovik-top-panel", kBarPadding, ImGuiWindowFlags_AlwaysAutoResize);
    run(content.top);
    rects.top = window_rect();
    // Drawn half a point inside the bottom edge so that the 1-point line falls within the window's
    // pixels.
    separator_line(ImVec2(rects.top.min.x, rects.top.max.y - 0.5f), ImVec2(rects.top.max.x, rects.top.max.y - 0.5f));
    ImGui::End();

    // 2. Side panel: from below the top panel to the bottom edge.
    float& width = stored_side_width();
    // Clamped every frame, so a stored width outside 96 to 320 never reaches the layout; a
    // narrower display then shrinks it further, e.g. 220 on a 150-wide display gives 150.
    width = std::clamp(width, kSidePanelMinWidth, kSidePanelMaxWidth);
    const float side_width = std::max(1.0f, std::min(width, display.x));
    const float side_top = rects.top.max.y;
    // The top panel may reach past the display's bottom; the height then stays at 1.
    const float side_height = std::max(1.0f, display.y - side_top);
    ImGui::SetNextWindowPos(ImVec2(0.0f, side_top));
    ImGui::SetNextWindowSize(ImVec2(side_width, side_height));
    begin_panel("##tovik-side-panel", ImVec2(8.0f, 8.0f), ImGuiWindowFlags_NoScrollbar);
    rects.side = window_rect();
    {
        // The scrolling area fills the panel's inner size.
        const ImVec2 inner = ImGui::GetContentRegionAvail();
        ImGui::BeginChild("##tovik-sidebar-scroll", ImVec2(std::max(inner.x, 1.0f), std::max(inner.y, 1.0f)), false);
        run(content.sidebar);
        ImGui::EndChild();
    }
    separator_line(ImVec2(rects.side.max.x - 0.5f, rects.side.min.y), ImVec2(rects.side.max.x - 0.5f, rects.side.max.y));
    ImGui::End();

    // The side panel's right border is dragged to change its width.
    ImGui::SetNextWindowPos(ImVec2(rects.side.max.x - kSideResizeGrab, side_top));
    ImGui::SetNextWindowSize(ImVec2(2 * kSideResizeGrab, side_height));
    begin_panel("##tovik-side-panel-border", ImVec2(0, 0),
                ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Above the central panel, below the window's resize zones.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    keep_resize_edges_on_top();
    ImGui::SetCursorScreenPos(ImVec2(rects.side.max.x - kSideResizeGrab, side_top));
    ImGui::InvisibleButton("border", ImVec2(2 * kSideResizeGrab, side_height));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive() && ImGui::IsMousePosValid()) {
        // The width becomes the pointer's distance from the panel's left edge, so dragging
        // anywhere in the 6-point strip moves the edge to the pointer; the new width takes effect
        // in the next frame's layout.
        width = std::clamp(ImGui::GetIO().MousePos.x - rects.side.min.x, kSidePanelMinWidth, kSidePanelMaxWidth);
    }
    ImGui::End();

    // 3. Status bar: bottom, right of the side panel, at least 20 points.
    const float rest_x = rects.side.max.x;
    const float rest_width = std::max(1.0f, display.x - rest_x);
    // Pivot (0,1) anchors the window's bottom-left corner at the display's bottom, so its
    // auto-resized height grows upwards.
    ImGui::SetNextWindowPos(ImVec2(rest_x, display.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(rest_width, kPanelMinHeight), ImVec2(rest_width, FLT_MAX));
    begin_panel("##tovik-status-bar", kBarPadding, ImGuiWindowFlags_AlwaysAutoResize);
    run(content.status_bar);
    rects.status = window_rect();
    separator_line(ImVec2(rects.status.min.x, rects.status.min.y + 0.5f),
                   ImVec2(rects.status.max.x, rects.status.min.y + 0.5f));
    ImGui::End();

    // 4. Central panel: the rest.
    const float central_top = rects.top.max.y;
    // Keeps the central panel at least 1 point high even when the status bar reaches above the top
    // panel's lower edge.
    const float central_bottom = std::max(central_top + 1.0f, rects.status.min.y);
    ImGui::SetNextWindowPos(ImVec2(rest_x, central_top));
    ImGui::SetNextWindowSize(ImVec2(rest_width, central_bottom - central_top));
    begin_panel("##tovik-central-panel", kCentralPadding, ImGuiWindowFlags_NoScrollbar);
    rects.central = window_rect();
    run(content.workspace);
    ImGui::End();
    return rects;
}

}  // namespace tovik::ui
