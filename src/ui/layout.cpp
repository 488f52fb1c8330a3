/*
 * Helpers that turn the display and the current ImGui window into RectF areas, and reserve layout
 * space with empty Dummy items, so panels can be placed by absolute rectangles while the toolkit
 * still moves its cursor.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "ui/painted_widgets.hpp"

namespace tovik::ui {

namespace {

// Snaps to the nearest 1/32 point: 800.01 times 32 is 25600.32, which rounds to 25600 and gives
// back 800.
float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

}  // namespace

RectF chrome_screen_rect() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    return RectF{{0.0f, 0.0f}, {round_to_32nd(size.x), round_to_32nd(size.y)}};
}

RectF make_rect(float left, float top, float right, float bottom) { return RectF{{left, top}, {right, bottom}}; }

RectF available_rect() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Negative available space is clamped to zero, so the rectangle is never inverted.
    return make_rect(min.x, min.y, min.x + std::max(avail.x, 0.0f), min.y + std::max(avail.y, 0.0f));
}

void claim(const RectF& rect) {
    ImGui::SetCursorScreenPos(to_im(rect.min));
    ImGui::Dummy(ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
}

void tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

void gap(float points) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0f, std::max(points - spacing, 0.0f)));
}

void spacer(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

}  // namespace tovik::ui
