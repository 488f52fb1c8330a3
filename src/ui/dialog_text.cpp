/*
 * Draws single ImGui widgets between a style push and its matching pop, so the colour or border
 * reaches only that widget.
 */
#include "ui/dialog_text.hpp"

#include "ui/palette.hpp"

namespace tovik::ui {

void coloured_wrapped(ImU32 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
    // Passing the text through "%s" keeps any % in it from being read as a format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

void red_wrapped(const std::string& text) { coloured_wrapped(kDeleteRed, text); }

bool outlined_checkbox(const char* label, bool* value) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool changed = ImGui::Checkbox(label, value);
    ImGui::PopStyleVar();
    return changed;
}

bool danger_button(const char* label, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(colour));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, danger_button_hovered());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, danger_button_active());
    ImGui::PushStyleColor(ImGuiCol_Text, button_text_white());
    const bool clicked = ImGui::Button(label);
    // Pops the four colours pushed above; the count must match them.
    ImGui::PopStyleColor(4);
    return clicked;
}

}  // namespace tovik::ui
