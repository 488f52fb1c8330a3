#include "ui/status_bar.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/dialog_rules.hpp"
#include "ui/elided_text.hpp"

namespace tovik::ui {

namespace {

// A turning arc, as tall as a line of text, painted without taking room
// in the layout so the row keeps its height.
void spinner(ImVec2 top_left, float size) {
    const ImVec2 c(top_left.x + size * 0.5f, top_left.y + size * 0.5f);
    const float radius = size * 0.5f - 1.5f;
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PathArcTo(c, radius, start, start + IM_PI * 1.5f, 24);
    list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 1.5f);
}

}  // namespace

void first_line_label(const std::string& status_text, bool busy) {
    const std::string_view line = status_first_line(status_text);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spinner_size = ImGui::GetTextLineHeight();
    float room = ImGui::GetContentRegionAvail().x;
    if (busy) room -= spinner_size + style.ItemSpacing.x;
    const std::string shown = elide_to_width(line, std::max(room, 0.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    if (busy) {
        const ImVec2 text_max = ImGui::GetItemRectMax();
        const ImVec2 text_min = ImGui::GetItemRectMin();
        const float top = (text_min.y + text_max.y - spinner_size) * 0.5f;
        spinner(ImVec2(text_max.x + style.ItemSpacing.x, top), spinner_size);
    }
}

void show_status_bar(const std::string& status_text, bool busy) {
    // One row of the standard height, whatever the text holds.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::PushClipRect(p, ImVec2(p.x + width, p.y + ImGui::GetFrameHeight()), true);
    first_line_label(status_text, busy);
    ImGui::PopClipRect();
}

}  // namespace tovik::ui
