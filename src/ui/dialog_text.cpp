#include "ui/dialog_text.hpp"

#include "ui/palette.hpp"

namespace tovik::ui {

void coloured_wrapped(ImU32 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

void red_wrapped(const std::string& text) { coloured_wrapped(kDeleteRed, text); }

}  // namespace tovik::ui
