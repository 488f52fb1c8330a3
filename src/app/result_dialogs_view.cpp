/*
 * Draws the result and notice modal windows each frame and applies what their buttons asked for to
 * App. Each show_ function returns at once when App holds no text, hosts its content through
 * host_modal_dialog, and collects the button presses in local flags that the content callback
 * writes; App's fields are changed only after the host returns. Both windows share one layout:
 * heading, separator, body text, separator, buttons, with widths taken from the chrome screen
 * rectangle.
 */
#include "app/result_dialogs_view.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "ui/layout.hpp"
#include "ui/fonts.hpp"
#include "ui/modal_host.hpp"

namespace tovik::ui {

namespace {

// Height of the blank band around each separator line, half above and half below it.
constexpr float kSeparatorSpacing = 6.0f;

// A full-width separator line in the middle of `spacing` points of space.
void separator(float width, float spacing) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The Dummy reserves the band so the cursor moves past it; the line is then drawn over the
    // reserved space.
    ImGui::Dummy(ImVec2(width, spacing));
    // Flooring and adding 0.5 puts the 1-point line on a pixel centre so it draws sharp: with p.y
    // 100.3 and spacing 6, y is floor(103.3) + 0.5 = 103.5.
    const float y = std::floor(p.y + spacing * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, y), ImVec2(p.x + width, y), ImGui::GetColorU32(ImGuiCol_Separator),
                                        1.0f);
}

void heading(std::string_view text) {
    ImGui::PushFont(font_for(TextStyle::Heading));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopFont();
}

void wrapped_body_text(std::string_view text, float width) {
    ImGui::PushFont(font_for(TextStyle::Body));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
}

RectF screen() { return chrome_screen_rect(); }

}  // namespace

void error_dialog_text(const ErrorDialogInputs& inputs, float width, float max_height) {
    const std::string_view text = error_dialog_body(inputs);
    ImGui::PushFont(font_for(TextStyle::Body));
    float wrap = width;
    // Measured first at the full width; when the text fits within max_height no scroll bar appears
    // and this wrap is kept.
    float height = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y;
    if (height > max_height) {
        // The scroll bar takes its width from the text.
        wrap = std::max(1.0f, width - ImGui::GetStyle().ScrollbarSize);
        // The text is measured again at the narrower wrap, since it may now need more lines: with
        // width 400 and a 14-point scroll bar it wraps at 386.
        height = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y;
    }
    ImGui::PopFont();
    // The area is never taller than max_height and never below 1, so empty text still gets a small
    // child instead of a zero size, which ImGui reads as the remaining space.
    const float area_height = std::max(1.0f, std::min(height, max_height));
    // No padding and a transparent background make the child look like plain text inside the
    // dialog.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("##result-text", ImVec2(width, area_height), false);
    wrapped_body_text(text, wrap);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void error_dialog_buttons(const ErrorDialogInputs& inputs, ErrorDialogFlags& flags) {
    if (ImGui::Button("关闭")) flags.close = true;
    if (inputs.offer_init) {
        ImGui::SameLine();
        if (ImGui::Button("初始化 Git 仓库")) flags.initialise = true;
    }
    if (inputs.not_a_repository) {
        ImGui::SameLine();
        if (ImGui::Button("克隆远程仓库")) flags.clone = true;
    }
}

void error_dialog(const ErrorDialogInputs& inputs, ErrorDialogFlags& flags) {
    const RectF s = screen();
    const float width = error_dialog_width(s.width());
    heading(error_dialog_heading(inputs));
    separator(width, kSeparatorSpacing);
    error_dialog_text(inputs, width, error_dialog_max_text_height(s.height()));
    separator(width, kSeparatorSpacing);
    error_dialog_buttons(inputs, flags);
}

void notice_dialog(const std::string& hint, bool& close) {
    const float width = notice_dialog_width(screen().width());
    heading("操作提示");
    separator(width, kSeparatorSpacing);
    wrapped_body_text(hint, width);
    separator(width, kSeparatorSpacing);
    if (ImGui::Button("知道了")) close = true;
}

void notice_window(const std::string& hint, bool& close) { notice_dialog(hint, close); }

void show_notice_window(App& app, WindowPort& port) {
    if (!app.status.push_hint) return;
    bool close = false;
    const ModalOutcome outcome = host_modal_dialog(port, kNoticeDialogId, ModalPlacement::centred(),
                                                   [&](ModalFlags&) { notice_window(*app.status.push_hint, close); });
    // The notice ends on its own button or when the host closes the window; either way the hint is
    // dropped and the status line reset.
    if (close || outcome.should_close) {
        app.status.push_hint.reset();
        app.status.status_text = "就绪";
    }
}

void show_result_window(App& app, WindowPort& port) {
    if (!app.status.result_message) return;
    const ErrorDialogInputs inputs = error_dialog_inputs(*app.status.result_message, app.status.init_candidate.has_value());
    ErrorDialogFlags flags;
    const ModalOutcome outcome = host_modal_dialog(port, kResultDialogId, ModalPlacement::centred(),
                                                   [&](ModalFlags&) { error_dialog(inputs, flags); });
    // Any button, or the host closing the window, ends the result window; clone and initialise
    // then do their own work below.
    if (flags.close || flags.clone || flags.initialise || outcome.should_close) app.status.result_message.reset();
    if (flags.clone) app.clone.clone_panel_open = true;
    if (flags.initialise) {
        // The offer is used up even when the job cannot start now.
        std::optional<std::string> folder = std::move(app.status.init_candidate);
        app.status.init_candidate.reset();
        if (folder && !app.op.busy) start_init_repository(app, *folder);
    }
}

}  // namespace tovik::ui
