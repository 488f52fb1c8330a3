/*
 * Draws the discard confirmation and hands its answer on. show_discard_dialog copies the pending
 * path list and counts how many of those paths are untracked in the current snapshot. It then
 * hosts a centred modal whose body writes the cancel and confirm clicks of this frame into the
 * modal's flags. After the frame, those flags, or the host's own close request, go to
 * settle_discard_confirmation.
 */
#include "app/discard_dialog_view.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/workspace_view.hpp"
#include "app/worktree_actions.hpp"
#include "ui/dialog_text.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/modal_host.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"
#include "worktree/discard.hpp"
#include "worktree/worktree.hpp"

namespace tovik {

namespace {


// The confirm button is disabled while an operation is busy, so confirm can only be set when none
// runs; cancel stays clickable either way.
void discard_dialog_buttons(bool busy, bool& cancel, bool& confirm) {
    if (ImGui::Button("取消")) cancel = true;
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (ui::danger_button("放弃更改", ui::kDangerColour)) confirm = true;
    ImGui::EndDisabled();
}

}  // namespace

void discard_dialog_body(size_t paths, size_t untracked, bool busy, float width, bool& cancel, bool& confirm) {
    const DiscardDialogTexts texts = discard_dialog_texts(paths, untracked);
    // Fixes the content width; every line wraps at it.
    ImGui::Dummy(ImVec2(width, 0.0f));
    // The wrap position is taken from the cursor after the dummy, so every text line wraps `width`
    // points from the content's left edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted(texts.heading.c_str());
    ImGui::PopFont();
    ui::gap(6.0f);
    ImGui::Separator();
    ui::gap(6.0f);
    ImGui::TextWrapped("%s", texts.summary.c_str());
    if (texts.warning) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kDangerColour));
        ImGui::TextWrapped("%s", texts.warning->c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", texts.note.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    discard_dialog_buttons(busy, cancel, confirm);
}

void show_discard_dialog(App& app, WindowPort& port) {
    if (!app.worktree.worktree_selection.pending_discard) return;
    const std::vector<std::string> paths = *app.worktree.worktree_selection.pending_discard;
    const size_t untracked = discard_untracked_count(app.current_snapshot(), paths);
    const bool busy = app.op.busy;
    const float width = discard_dialog_width(ImGui::GetIO().DisplaySize.x);
    const ui::ModalOutcome outcome =
        ui::host_modal_dialog(port, "discard-changes", ui::ModalPlacement::centred(), [&](ui::ModalFlags& flags) {
            discard_dialog_body(paths.size(), untracked, busy, width, flags.close, flags.confirm);
        });
    // A cancel click and a close from the host (should_close) both count as closing; confirm is
    // passed on separately, so both may arrive set in one call.
    settle_discard_confirmation(app, outcome.flags.close || outcome.should_close, outcome.flags.confirm);
}

}  // namespace tovik
