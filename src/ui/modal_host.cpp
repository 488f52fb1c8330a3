#include "ui/modal_host.hpp"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

#include "ui/context_memory.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

constexpr ImGuiWindowFlags kLayerFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;

// Which dialogs were shown, in order, in this frame and in the one before;
// the last one shown before is the one the user sees on top.
struct ModalOrder {
    int frame = -1;
    std::vector<ImGuiID> shown;
    int previous_frame = -1;
    std::vector<ImGuiID> previous;
    int escape_used_frame = -1;
};

ModalOrder& modal_order() { return context_value<ModalOrder>(ImHashStr("tovik-modal-order")); }

void note_frame(ModalOrder& order, int frame) {
    if (order.frame == frame) return;
    order.previous_frame = order.frame;
    order.previous = std::move(order.shown);
    order.shown.clear();
    order.frame = frame;
}

bool topmost_last_frame(const ModalOrder& order, ImGuiID id, int frame) {
    return order.previous_frame == frame - 1 && !order.previous.empty() && order.previous.back() == id;
}

bool escape_pressed(const WindowPort& port) {
    const std::vector<WindowInputEvent>& events = port.frame_events();
    return std::any_of(events.begin(), events.end(),
                       [](const WindowInputEvent& e) { return e.kind == WindowInputEvent::Kind::EscapePress; });
}

// A popup opened inside the body lies in a window of its own; the content
// is brought to the front every frame, so its popups must follow it.
void keep_popups_on_top() {
    ImGuiContext& g = *GImGui;
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        if (popup.Window && popup.Window->Active) ImGui::BringWindowToDisplayFront(popup.Window);
    }
}

}  // namespace

ModalOutcome host_modal_dialog(WindowPort& port, std::string_view id, ModalPlacement placement,
                               const std::function<void(ModalFlags&)>& body) {
    ImGuiContext& g = *GImGui;
    const std::string name(id);
    const ImGuiID dialog_id = ImHashStr(name.c_str());
    const int frame = ImGui::GetFrameCount();
    ModalOrder& order = modal_order();
    note_frame(order, frame);
    ModalOutcome outcome;

    // Escape belongs to the dialog the user saw on top. With a popup menu
    // open it closes the menu instead (the toolkit leaves that to keyboard
    // navigation, which the window does not use).
    if (order.escape_used_frame != frame && escape_pressed(port) && topmost_last_frame(order, dialog_id, frame)) {
        order.escape_used_frame = frame;
        if (g.OpenPopupStack.Size > 0) {
            ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
        } else {
            outcome.should_close = true;
        }
    }
    order.shown.push_back(dialog_id);

    // The backdrop: the whole window, dimmed, above every panel.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::Begin(("##" + name + "-backdrop").c_str(), nullptr,
                 kLayerFlags | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(4);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display, kBackdropColour);
    ImGui::SetCursorScreenPos(ImVec2(0.0f, 0.0f));
    if (ImGui::InvisibleButton("backdrop", ImVec2(std::max(display.x, 1.0f), std::max(display.y, 1.0f)))) {
        outcome.should_close = true;
    }
    ImGui::End();

    // The content, in the popup frame of the current style.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 centre = placement.centre ? to_im(*placement.centre) : ImVec2(display.x * 0.5f, display.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    ImGui::Begin(("##" + name).c_str(), nullptr, kLayerFlags | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGuiWindow* content = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(content);
    body(outcome.flags);
    outcome.content_rect =
        RectF{from_im(content->Pos), {content->Pos.x + content->Size.x, content->Pos.y + content->Size.y}};
    ImGui::End();
    keep_popups_on_top();
    return outcome;
}

}  // namespace tovik::ui
