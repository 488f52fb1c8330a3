#include "ui/layout.hpp"

#include <cmath>

#include <imgui.h>

namespace tovik::ui {

namespace {

float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

}  // namespace

RectF chrome_screen_rect() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    return RectF{{0.0f, 0.0f}, {round_to_32nd(size.x), round_to_32nd(size.y)}};
}

}  // namespace tovik::ui
