/*
 * Draws the push dialog with Dear ImGui each frame and hands its answer back to App.
 * host_selective_push_window first polls background work. While a plan is still being built it
 * shows the waiting dialog. Once a plan is held, it moves the plan out of app.sync.push_plan, lets
 * selective_push_dialog edit it for one frame, and passes the plan and one action to
 * settle_push_dialog, which puts the plan back, drops it or starts a job. selective_push_dialog
 * picks a view from the plan's state: a pending take-back first, then the push confirmation, else
 * the main view. The views only change plan fields or set the action; nothing is pushed from here.
 */
#include "app/selective_push_view.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/selective_push_actions.hpp"
#include "sync/push_dialog_rules.hpp"
#include "sync/push_plan.hpp"
#include "ui/dialog_text.hpp"
#include "ui/elided_text.hpp"
#include "ui/fonts.hpp"
#include "ui/modal_host.hpp"
#include "ui/palette.hpp"

namespace tovik {

namespace {

constexpr ImU32 kWarningColour = ui::rgb(176, 94, 29);
constexpr ImU32 kStrongText = ui::rgb(35, 44, 56);
constexpr float kTargetListMaxHeight = 180.0f;
constexpr float kCommitListMaxHeight = 260.0f;
constexpr const char* kDialogId = "selective-push";

// First seven characters of the id; substr returns shorter ids whole.
std::string short_id(const std::string& id) { return id.substr(0, 7); }

void heading(float width) {
    // Fixes the content width; every line wraps at it.
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted("推送");
    ImGui::PopFont();
}

// Text drawn twice, a fraction of a point apart, reads as bold.
void strong(const char* text) {
    // The position is read before the first draw so the second copy lands on the same baseline,
    // 0.6 points to the right.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, kStrongText);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    // Drawn straight into the draw list, this copy takes no layout space, so only the first one
    // moves the cursor.
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + 0.6f, pos.y), kStrongText, text);
}

void warning(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// The result is also gated on `enabled`, so a disabled button never reports a click to its caller.
bool button(const char* label, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    return clicked && enabled;
}

// A scroll area just tall enough for `rows` rows, at most `max_height`.
bool begin_list(const char* id, size_t rows, float width, float max_height) {
    // For example, 3 rows at a frame height with spacing of 27 plus a padding of 8 give 3*27+8 =
    // 89, under the target list's 180 cap; longer lists stop at the cap and scroll.
    const float wanted = static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y;
    return ImGui::BeginChild(id, ImVec2(width, std::min(wanted, max_height)), false);
}

void target_checkboxes(PushPlan& plan, float width) {
    begin_list("targets", plan.targets.size(), width, kTargetListMaxHeight);
    for (size_t i = 0; i < plan.targets.size(); ++i) {
        // Every row uses the same "##target" label, so the index pushed here keeps their ids
        // apart.
        ImGui::PushID(static_cast<int>(i));
        // The box has an id of its own and the branch name is drawn as data,
        // cut to the list's width: a name may hold "##" or be long.
        PushTarget& target = plan.targets[i];
        ui::outlined_checkbox("##target", &target.checked);
        ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
        ui::elided_text(target.tracking_name, ImGui::GetContentRegionAvail().x);
        // The name is the last item drawn, so clicking it toggles the box as well.
        if (ImGui::IsItemClicked()) target.checked = !target.checked;
        ImGui::PopID();
    }
    // EndChild runs whatever begin_list's BeginChild returned, as ImGui requires for child
    // windows.
    ImGui::EndChild();
}

// One pre-push row; returns whether its check box changed.
bool commit_row(PushPlan& plan, size_t index, bool with_check, SelectivePushAction&) {
    PrepushCommit& commit = plan.prepush_commits[index];
    bool changed = false;
    if (with_check) {
        changed = ui::outlined_checkbox("##pick", &commit.checked);
        ImGui::SameLine();
    }
    ImGui::PushFont(ui::font_for(ui::TextStyle::Monospace));
    ImGui::TextUnformatted(short_id(commit.id).c_str());
    ImGui::PopFont();
    ImGui::SameLine();
    // The subject box gets whatever the row leaves after the take-back button's width, but never
    // less than 70 points.
    const float box = std::max(70.0f, ImGui::GetContentRegionAvail().x - ui::buttons_width({"撤销提交"}));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    // The Dummy reserves the box in the layout; the subject is then drawn over it, cut with an
    // ellipsis at the box's right edge. It is centred vertically: a frame height of 23 and a line
    // height of 15 put the text 4 points down.
    ImGui::Dummy(ImVec2(box, height));
    const float y = min.y + (height - ImGui::GetTextLineHeight()) * 0.5f;
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(min.x, y), ImVec2(min.x + box, y + height),
                              min.x + box, min.x + box, commit.subject.c_str(), nullptr, nullptr);
    ImGui::SameLine();
    // Whether a commit can be taken back depends on the whole list. A click only records
    // pending_undo, which makes the next frame show the take-back confirmation instead of this
    // view.
    const bool eligible = can_undo_prepush_commit(plan.prepush_commits, index);
    if (button("撤销提交", eligible)) plan.pending_undo = commit.id;
    // Disabled items report no hover unless this flag is passed, and without it the tooltip
    // explaining the refusal would never show.
    if (!eligible && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", "此项之后包含合并或分叉提交，无法安全地单独撤销。");
    }
    return changed;
}

void commit_list(PushPlan& plan, App& app, bool offer_selective, float width, SelectivePushAction& action) {
    if (offer_selective) ImGui::TextWrapped("%s", "勾选提交可选择性推送；每条右侧可单独撤销该本地提交。");
    bool changed = false;
    begin_list("commits", plan.prepush_commits.size(), width, kCommitListMaxHeight);
    for (size_t i = 0; i < plan.prepush_commits.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The row is drawn before `|| changed` is tested, so a change in one row never stops later
        // rows from being drawn by short-circuiting.
        changed = commit_row(plan, i, offer_selective, action) || changed;
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The stored check result belongs to the old marks; selection_changed drops it and forgets any
    // check that is still running.
    if (changed && plan.selective) selection_changed(app, plan);
}

void main_view(PushPlan& plan, SelectivePushAction& action, App& app, float width) {
    // Worked out before any check box of this frame changes: a target
    // ticked in this frame shows its effect from the next one.
    const bool offer_selective = upstream_only(plan) && plan.selective.has_value();
    strong("目标远程分支");
    if (!plan.targets.empty()) {
        target_checkboxes(plan, width);
    } else {
        ImGui::TextWrapped("%s", "尚无已获取的远程分支。请先获取变更，或在分支菜单创建远程分支。");
    }
    if (chosen_targets_have_head(plan)) ImGui::TextWrapped("%s", "所选分支已包含当前提交，无需重复推送。");
    ImGui::Separator();
    strong("预推送提交：");
    if (!plan.prepush_commits.empty()) {
        commit_list(plan, app, offer_selective, width, action);
    } else {
        ImGui::TextWrapped("%s", "当前跟踪分支没有待推送提交。若尚未设置跟踪分支，请先在分支菜单中设置。");
    }
    ImGui::Separator();

    // The main button row.
    if (button("取消")) action = selective_push_action::Close{};
    ImGui::SameLine();
    // The targets are checked on the click. Success only sets confirming, so the confirmation view
    // appears next frame; a failure goes to the status line and the dialog stays as it is.
    if (button("推送到所选分支", !selected_push_targets(plan.targets).empty())) {
        Result<std::string> remote = check_push_targets(plan.targets);
        if (remote) {
            plan.confirming = true;
        } else {
            set_status(app, remote.take_error());
        }
    }
    if (offer_selective) {
        ImGui::SameLine();
        const bool any_checked = !checked_commit_ids(plan.prepush_commits).empty();
        // Kept disabled while a check runs, so a second check cannot start over the first.
        if (button("仅推送勾选提交", any_checked && !selective_range_checking(app))) {
            start_selective_range_check(app, plan);
        }
    }
    if (!offer_selective) return;
    if (selective_range_checking(app)) {
        ImGui::TextWrapped("%s", "正在检查所选提交…");
        return;
    }
    const SelectivePushPlan& part = *plan.selective;
    // No answer from a check yet, so nothing is shown below the buttons.
    if (std::holds_alternative<selective_range::Unchecked>(part.range)) return;
    ImGui::Separator();
    ImGui::TextWrapped("%s",
                       fmt::format("仅推送勾选的 {} 个提交到 {}。", selective_checked_count(part), part.upstream).c_str());
    // A Copy answer leads to this warning that the pushed commits get new remote ids.
    if (std::holds_alternative<selective_range::Copy>(part.range)) {
        warning("跳过中间提交会生成新的远程提交 ID，本地分支保持原样，之后可能出现分叉。");
    }
    // Back to Unchecked hides the answer and re-enables the list flow without touching the check
    // marks.
    if (button("返回提交列表")) plan.selective->range = selective_range::Unchecked{};
    ImGui::SameLine();
    if (button("确认选择性推送")) action = selective_push_action::PushCheckedCommits{};
}

void push_confirmation(PushPlan& plan, SelectivePushAction& action) {
    ImGui::TextWrapped("%s", fmt::format("确认将当前本地提交推送到：{}", chosen_target_names(plan)).c_str());
    if (selected_push_targets(plan.targets).size() > 1) {
        ImGui::TextWrapped("%s",
                           "多个分支会在同一远程仓库中原子推送；若服务器不支持原子推送，本次不会修改任何分支。");
    }
    if (button("返回选择")) plan.confirming = false;
    ImGui::SameLine();
    if (button("确认推送")) action = selective_push_action::PushToSelectedBranches{};
}

void take_back_confirmation(PushPlan& plan, SelectivePushAction& action) {
    // A copy, so the TakeBack action still carries the id if "返回" resets pending_undo in the same
    // frame.
    const std::string id = *plan.pending_undo;
    std::string subject;
    size_t later = 0;
    const std::vector<PrepushCommit>& rows = plan.prepush_commits;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const PrepushCommit& c) { return c.id == id; });
    if (found != rows.end()) {
        subject = found->subject;
        // Counts the rows after the found commit: with 5 rows and the match at index 1, end -
        // found is 4, so 3 later commits would be rewritten. If no row matches, the subject stays
        // empty and the count stays 0.
        later = static_cast<size_t>(rows.end() - found) - 1;
    }
    warning("确认撤销这项预推送提交？");
    ImGui::TextWrapped("%s", fmt::format("{}  {}", short_id(id), subject).c_str());
    ImGui::TextWrapped("%s", "此提交会从本地历史中移除，仍存在于工作区的改动会进入暂存区；远程不会修改。");
    if (later > 0) {
        ImGui::TextWrapped(
            "%s",
            fmt::format("后续 {} 个本地提交会重新生成，提交 ID 将改变。若提交之间有冲突，操作会取消并保持原样。", later)
                .c_str());
    }
    if (button("返回")) plan.pending_undo.reset();
    ImGui::SameLine();
    if (button("确认撤销此提交")) action = selective_push_action::TakeBack{id};
}

}  // namespace

void selective_push_dialog(PushPlan& plan, SelectivePushAction& action, App& app, float width) {
    heading(width);
    // Wrapping is measured from the current cursor, so text wraps at the width that heading fixed
    // with its Dummy.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextWrapped("%s",
                       fmt::format("本地分支：{}  ·  当前提交：{}", plan.branch, short_id(plan.head_oid)).c_str());
    ImGui::Separator();
    if (plan.pending_undo) {
        take_back_confirmation(plan, action);
    } else if (plan.confirming) {
        push_confirmation(plan, action);
    } else {
        main_view(plan, action, app, width);
    }
    ImGui::PopTextWrapPos();
}

void push_plan_waiting(float width, bool& cancel) {
    heading(width);
    ImGui::Separator();
    ImGui::TextUnformatted("正在准备推送…");
    if (button("取消")) cancel = true;
}

void host_selective_push_window(App& app, WindowPort& port) {
    poll_push_dialog_work(app);
    const float width = push_dialog_width(ImGui::GetIO().DisplaySize.x);
    // With no plan there is either a build in progress, which gets the waiting dialog, or nothing
    // at all, which gets no window.
    if (!app.sync.push_plan) {
        if (!push_plan_building(app)) return;
        const ui::ModalOutcome outcome = ui::host_modal_dialog(
            port, kDialogId, ui::ModalPlacement::centred(), [&](ui::ModalFlags& flags) { push_plan_waiting(width, flags.close); });
        // A cancel click, Escape or a click outside all end in close_push_dialog, which drops the
        // build.
        if (outcome.flags.close || outcome.should_close) close_push_dialog(app);
        return;
    }
    // The frame edits a local plan; settle_push_dialog then decides whether it goes back into
    // push_plan, is dropped or moves into a job.
    PushPlan plan = std::move(*app.sync.push_plan);
    app.sync.push_plan.reset();
    SelectivePushAction action = selective_push_action::None{};
    const ui::ModalOutcome outcome = ui::host_modal_dialog(
        port, kDialogId, ui::ModalPlacement::centred(), [&](ui::ModalFlags&) { selective_push_dialog(plan, action, app, width); });
    // Escape or a click outside overrides any action chosen in the same frame.
    if (outcome.should_close) action = selective_push_action::Close{};
    settle_push_dialog(app, std::move(plan), std::move(action));
}

}  // namespace tovik
