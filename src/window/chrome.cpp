/*
 * Draws the frameless window's chrome each frame with the immediate-mode toolkit: the title bar
 * panel, then eight invisible resize-zone windows, then the manual drag fallback.
 * show_window_chrome first records which root window lay on top at each primary press of the
 * frame, because drawing the zones reorders the windows. A press on a zone asks the port for the
 * system's own resize. The remembered press, kept in the toolkit context, carries the fallback
 * from frame to frame. keep_resize_edges_on_top raises the zones again for a caller that drew
 * windows after them.
 */
#include "window/chrome.hpp"

#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <imgui_internal.h>

#include "window/chrome_rules.hpp"
#include "ui/context_memory.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// Panels stay fixed, undecorated and out of the settings file, and are never raised on focus;
// keyboard navigation and wheel scrolling are off.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;

// The "##" prefix keeps the name from being shown while still making it the window's identity;
// each index from 0 to 7 gets its own window.
std::string zone_window_name(uint8_t index) {
    return "##" + std::string(kEdgeZoneIdText) + "-" + std::to_string(index);
}

// Hashes exactly the string given to Begin, so the result matches the id the toolkit gave that
// root window.
ImGuiID zone_window_id(uint8_t index) { return ImHashStr(zone_window_name(index).c_str()); }

ImGuiMouseCursor cursor_of(EdgeCursor cursor) {
    switch (cursor) {
        case EdgeCursor::ResizeNwSe: return ImGuiMouseCursor_ResizeNWSE;
        case EdgeCursor::ResizeNeSw: return ImGuiMouseCursor_ResizeNESW;
        case EdgeCursor::ResizeVertical: return ImGuiMouseCursor_ResizeNS;
        case EdgeCursor::ResizeHorizontal: return ImGuiMouseCursor_ResizeEW;
    }
    // Reached only for a value outside the four enumerators.
    return ImGuiMouseCursor_Arrow;
}

// A resize starts only on the frame the button went down, not on every frame a held button keeps
// the item active.
bool frame_has_primary_press(const std::vector<WindowInputEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const WindowInputEvent& e) {
        return e.kind == WindowInputEvent::Kind::PrimaryPress;
    });
}

// The layer on top at `p`: the root window that the pointer reaches there,
// as the previous frame laid the windows out (the toolkit's own hover rule).
ImGuiWindow* topmost_layer_at(ImVec2 p) {
    // g.Windows runs back to front, so walking from the end finds the frontmost window first.
    ImGuiContext& g = *GImGui;
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* window = g.Windows[i];
        if (!window->WasActive || window->Hidden) continue;
        if (window->Flags & ImGuiWindowFlags_NoMouseInputs) continue;
        if (!window->Rect().Contains(p)) continue;
        return window->RootWindow;
    }
    return nullptr;
}

// One slot per toolkit context under a fixed hashed key, so the press outlives the frame.
std::optional<ManualDragState>& remembered_press() {
    return context_value<std::optional<ManualDragState>>(ImHashStr("tovik-manual-window-drag"));
}

}  // namespace

void show_resize_edges(WindowPort& port, const RectF& screen) {
    const bool pressed_now = frame_has_primary_press(port.frame_events());
    for (const EdgeZone& zone : edge_zones(screen)) {
        // A client area narrower than two corners gives negative strip sizes; they become zero
        // here.
        const ImVec2 size(std::max(zone.rect.width(), 0.0f), std::max(zone.rect.height(), 0.0f));
        ImGui::SetNextWindowPos(to_im(zone.rect.min));
        ImGui::SetNextWindowSize(size);
        // A zero minimum size keeps the 5-pixel strips from growing, and zero padding and border
        // make the button cover the zone exactly.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin(zone_window_name(zone.index).c_str(), nullptr,
                     kPanelFlags | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing);
        ImGui::PopStyleVar(3);
        // The zones lie above the panels; dialogs drawn later lie above them.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::SetCursorScreenPos(to_im(zone.rect.min));
        // The button needs a size of at least one pixel, so a zero-sized zone still gets one.
        ImGui::InvisibleButton("zone", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(cursor_of(zone.cursor));
        if (ImGui::IsItemActive() && pressed_now) port.send(window_command::BeginResize{zone.direction});
        ImGui::End();
    }
}

// Eight matches the count edge_zones returns. Only windows active this frame are raised, so zones
// skipped while maximised are left alone.
void keep_resize_edges_on_top() {
    for (uint8_t i = 0; i < 8; ++i) {
        ImGuiWindow* window = ImGui::FindWindowByID(zone_window_id(i));
        if (window && window->Active) ImGui::BringWindowToDisplayFront(window);
    }
}

// Exact match: the positions come from the same events the fallback reads, so each press finds its
// own entry. 0 means no window was there.
ImGuiID PressLayers::at(Vec2f p) const {
    for (const auto& [position, id] : tops) {
        if (position == p) return id;
    }
    return 0;
}

// Must run before any Begin of this frame, because BringWindowToDisplayFront changes g.Windows.
PressLayers layers_under_presses(const std::vector<WindowInputEvent>& events) {
    PressLayers layers;
    for (const WindowInputEvent& e : events) {
        if (e.kind != WindowInputEvent::Kind::PrimaryPress) continue;
        ImGuiWindow* top = topmost_layer_at(to_im(e.position));
        layers.tops.emplace_back(e.position, top ? top->ID : 0);
    }
    return layers;
}

void apply_manual_window_drag(WindowPort& port, const WindowFacts& facts, const TitleBarResult& title,
                              const PressLayers& layers) {
    ChromeHitTest hit;
    // A zone counts only if its own window was frontmost at the press, so a dialog over an edge
    // keeps the press.
    hit.zone_on_top = [&layers](uint8_t index, Vec2f p) { return layers.at(p) == zone_window_id(index); };
    hit.title_drag_rect = title.drag_rect;
    // A layer of 0 would match presses over no window at all, so it never counts as the title.
    hit.title_on_top = [&layers, &title](Vec2f p) { return title.layer != 0 && layers.at(p) == title.layer; };
    ManualDragFrame frame;
    frame.facts = facts;
    frame.events = &port.frame_events();
    frame.screen = chrome_screen_rect();
    // A release within the toolkit's drag threshold of its press is a click and moves nothing.
    frame.click_distance = ImGui::GetIO().MouseDragThreshold;
    frame.primary_down = ImGui::GetIO().MouseDown[ImGuiMouseButton_Left];
    for (WindowCommand& command : step_manual_window_drag(remembered_press(), frame, hit)) {
        port.send(std::move(command));
    }
}

void show_window_chrome(WindowPort& port, std::string_view repo_name) {
    const RectF screen = chrome_screen_rect();
    const WindowFacts facts = port.facts();
    const PressLayers layers = layers_under_presses(port.frame_events());

    ImGui::SetNextWindowPos(ImVec2(screen.min.x, screen.min.y));
    ImGui::SetNextWindowSize(ImVec2(screen.width(), kTitleBarHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // Begin takes the colour when the window is created, so it is popped right after.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, facts.focused ? kTitleBarFocused : kTitleBarUnfocused);
    ImGui::Begin(kTitleBarPanelId, nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    const TitleBarResult title = show_title_bar(facts.maximized, facts.fullscreen, port, repo_name);
    ImGui::End();

    if (!facts.maximized && !facts.fullscreen) show_resize_edges(port, screen);
    // Runs even when maximised or full screen, so the fallback can drop its remembered press.
    apply_manual_window_drag(port, facts, title, layers);
}

}  // namespace tovik::ui
