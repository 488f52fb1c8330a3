/*
 * Draws the hunk-rollback confirmation through the modal host each frame a request is pending and
 * hands the result to settle_hunk_rollback_confirmation, which starts the job or drops the
 * request.
 */
#include "app/hunk_rollback_view.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "ui/fonts.hpp"
#include "ui/modal_host.hpp"
#include "app/hunk_rollback_actions.hpp"

namespace tovik {

void show_hunk_rollback_confirm(const HunkRollbackConfirmTexts& texts, bool busy, float width, bool& cancel,
                                bool& confirm) {
    // Fixes the content width; every line wraps at it.
    ImGui::Dummy(ImVec2(width, 0.0f));
    // The wrap position is relative to the cursor, so every line wraps at the fixed width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted(texts.heading.c_str());
    ImGui::PopFont();
    ImGui::Separator();
    ImGui::TextWrapped("%s", texts.file_line.c_str());
    ImGui::PushFont(ui::font_for(ui::TextStyle::Monospace));
    ImGui::TextWrapped("%s", texts.label.c_str());
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::TextWrapped("%s", texts.source_line.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", texts.warning.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    // Only the confirm button is disabled while an operation runs; cancel stays clickable.
    ImGui::BeginDisabled(busy);
    if (ImGui::Button(texts.confirm_button.c_str())) confirm = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("取消")) cancel = true;
}

void host_hunk_rollback_confirm(App& app, WindowPort& port) {
    if (!app.worktree.hunk_rollback_request) return;
    const HunkRollbackConfirmTexts texts = hunk_rollback_confirm_texts(*app.worktree.hunk_rollback_request);
    const bool busy = app.op.busy;
    // The window width is derived from the display width.
    const float width = hunk_rollback_confirm_width(ImGui::GetIO().DisplaySize.x);
    const ui::ModalOutcome outcome =
        ui::host_modal_dialog(port, "hunk-rollback", ui::ModalPlacement::centred(), [&](ui::ModalFlags& flags) {
            show_hunk_rollback_confirm(texts, busy, width, flags.close, flags.confirm);
        });
    // The cancel button and any close the host reports both count as cancel.
    settle_hunk_rollback_confirmation(app, outcome.flags.close || outcome.should_close, outcome.flags.confirm);
}

}  // namespace tovik
