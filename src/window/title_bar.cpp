/*
 * Draws the title bar into the current Dear ImGui window: an invisible drag button over most of
 * the bar, the logo and names painted straight onto the draw list, then three fixed-width window
 * buttons at the right end. Window actions leave only as commands sent through the port. The drag
 * button keeps a flag in the window's state storage so that each press sends at most one
 * start-move command. The caller gets back the drag rectangle and the ID of the root window it was
 * drawn on.
 */
#include "window/title_bar.hpp"

#include <string>

#include <imgui_internal.h>

#include "ui/fonts.hpp"
#include "ui/logo.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// The three buttons together take 138 points from the right end of the bar.
constexpr float kButtonWidth = 46.0f;
constexpr float kButtonsWidth = 3 * kButtonWidth;

enum class ButtonIcon { Minimise, Maximise, Restore, Close };

// Each icon is about ten points across, centred on `c`, drawn with white 1.3-point strokes.
void paint_button_icon(ImDrawList* list, ImVec2 c, ButtonIcon icon) {
    const float w = 1.3f;
    switch (icon) {
        case ButtonIcon::Minimise:
            list->AddLine(ImVec2(c.x - 5, c.y), ImVec2(c.x + 5, c.y), kWhite, w);
            break;
        case ButtonIcon::Maximise:
            list->AddRect(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), kWhite, 0.0f, 0, w);
            break;
        case ButtonIcon::Restore: {
            list->AddRect(ImVec2(c.x - 5.5f, c.y - 2.5f), ImVec2(c.x + 2.5f, c.y + 5.5f), kWhite, 0.0f, 0, w);
            // The front square sits down and to the left; this open polyline draws only the top
            // and right edges of the square behind it, which the front one does not cover.
            const ImVec2 back[] = {{c.x - 2.5f, c.y - 2.5f}, {c.x - 2.5f, c.y - 5.5f}, {c.x + 5.5f, c.y - 5.5f},
                                   {c.x + 5.5f, c.y + 2.5f}, {c.x + 2.5f, c.y + 2.5f}};
            list->AddPolyline(back, 5, kWhite, 0, w);
            break;
        }
        case ButtonIcon::Close:
            list->AddLine(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), kWhite, w);
            list->AddLine(ImVec2(c.x - 5, c.y + 5), ImVec2(c.x + 5, c.y - 5), kWhite, w);
            break;
    }
}

// One window button; true when clicked.
bool window_button(const ImRect& r, const char* hover_text, ButtonIcon icon, bool is_close) {
    ImGui::SetCursorScreenPos(r.Min);
    const bool clicked = ImGui::InvisibleButton(hover_text, r.GetSize());
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    ImGuiContext& g = *GImGui;
    // A focus ring shows only while navigation highlighting is on, so it does not appear after a
    // mouse click.
    const bool focused = ImGui::IsItemFocused() && !g.NavDisableHighlight;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (hovered || held || focused) {
        ImU32 fill = kTitleCloseHover;
        // The close button keeps its hover colour while held; only the other buttons have a
        // separate held colour.
        if (!is_close) fill = held ? kTitleButtonHeld : kTitleButtonHover;
        list->AddRectFilled(r.Min, r.Max, fill);
    }
    if (focused) {
        list->AddRect(ImVec2(r.Min.x + 3, r.Min.y + 3), ImVec2(r.Max.x - 3, r.Max.y - 3), kWhite, 2.0f, 0, 1.0f);
    }
    paint_button_icon(list, r.GetCenter(), icon);
    if (hovered) ImGui::SetTooltip("%s", hover_text);
    return clicked;
}

}  // namespace

TitleBarResult show_title_bar(bool maximized, bool fullscreen, WindowPort& port, std::string_view repo_name) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect area = window->Rect();
    // A maximised or fullscreen bar fills the window's edge; otherwise the drag region and buttons
    // start 11 points from the sides and 5 from the top.
    const ImVec2 inset = (maximized || fullscreen) ? ImVec2(0, 0) : ImVec2(11, 5);
    const float cy = (area.Min.y + area.Max.y) * 0.5f;
    ImDrawList* list = ImGui::GetWindowDrawList();

    // Drag region.
    const ImRect drag(area.Min.x + inset.x, area.Min.y + inset.y, area.Max.x - inset.x - kButtonsWidth, area.Max.y);
    ImGui::SetCursorScreenPos(drag.Min);
    // Dear ImGui rejects a zero-sized item, so a bar narrower than the buttons still gets a
    // one-point drag button.
    ImGui::InvisibleButton("##title-drag", ImVec2(std::max(drag.GetWidth(), 1.0f), std::max(drag.GetHeight(), 1.0f)));
    const ImGuiID drag_id = ImGui::GetItemID();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A new press clears the flag, so each press may start one move.
    if (ImGui::IsItemActivated()) storage->SetBool(drag_id, false);
    // A double click toggles maximised and, in that frame, takes the place of a move.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        port.send(window_command::SetMaximized{!maximized});
    } else if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
               ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !storage->GetBool(drag_id, false)) {
        // Once per press: the windowing layer moves the window until release.
        storage->SetBool(drag_id, true);
        port.send(window_command::StartMove{});
    }

    // Logo, product name and repository name.
    if (const std::optional<LogoTexture> logo = load_logo_texture()) {
        const ImVec2 c(area.Min.x + 23.0f, cy);
        // The logo is 25 points square, centred 23 points from the bar's left edge.
        list->AddImage(logo->id, ImVec2(c.x - 12.5f, c.y - 12.5f), ImVec2(c.x + 12.5f, c.y + 12.5f));
    }
    ImFont* title_font = font_for_size(16.0f);
    const char* product = "tovik";
    const ImVec2 product_size = title_font->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, product);
    const float product_x = area.Min.x + 45.5f;
    list->AddText(title_font, 16.0f, ImVec2(product_x, cy - product_size.y * 0.5f), kWhite, product);
    if (!repo_name.empty()) {
        // The separator stands 14 points right of the product name and spans the bar's height less
        // 12 points at each end.
        const float line_x = product_x + product_size.x + 14.0f;
        list->AddLine(ImVec2(line_x, area.Min.y + 12.0f), ImVec2(line_x, area.Max.y - 12.0f), kTitleSeparator,
                      1.0f);
        ImFont* repo_font = font_for_size(14.0f);
        const char* begin = repo_name.data();
        const char* end = begin + repo_name.size();
        const ImVec2 size = repo_font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, begin, end);
        // Clipping to the drag region keeps a long repository name from painting over the window
        // buttons.
        list->PushClipRect(drag.Min, drag.Max, true);
        list->AddText(repo_font, 14.0f, ImVec2(line_x + 15.0f, cy - size.y * 0.5f), kTitleRepoText, begin, end);
        list->PopClipRect();
    }

    // Window buttons.
    const float right = area.Max.x - inset.x;
    const float top = area.Min.y + inset.y;
    // With `right` at 1000, minimise spans 862 to 908, maximise 908 to 954 and close 954 to 1000.
    const ImRect minimise(right - kButtonsWidth, top, right - 2 * kButtonWidth, area.Max.y);
    const ImRect maximise(right - 2 * kButtonWidth, top, right - kButtonWidth, area.Max.y);
    const ImRect close(right - kButtonWidth, top, right, area.Max.y);
    if (window_button(minimise, kMinimiseHoverText, ButtonIcon::Minimise, false)) {
        port.send(window_command::SetMinimized{});
    }
    if (window_button(maximise, maximized ? kRestoreHoverText : kMaximiseHoverText,
                      maximized ? ButtonIcon::Restore : ButtonIcon::Maximise, false)) {
        port.send(window_command::SetMaximized{!maximized});
    }
    if (window_button(close, kCloseHoverText, ButtonIcon::Close, true)) port.send(window_command::Close{});

    // The caller uses the drag rectangle and the root window's ID to know where a press on the bar
    // means a window move.
    return TitleBarResult{RectF{from_im(drag.Min), from_im(drag.Max)}, window->RootWindow->ID};
}

}  // namespace tovik::ui
