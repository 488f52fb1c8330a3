/*
 * Draws the rollback dialog's content for each state of a RollbackTask and turns clicks into two
 * per-frame flags. show_rollback_dialog picks what to draw from the variant's alternative: a
 * spinner for checking and for running, a result line with a close button for finished, and
 * show_confirming for the three-step confirmation. In the confirming state the check boxes and
 * text fields write straight into the RollbackConfirmation. rollback_step_buttons enables its
 * button from rollback_step_enabled, moves on with advance_rollback_step and raises confirm only
 * on the third step. Cancel and close both raise cancel; the caller decides what either means.
 */
#include "history/rollback_view.hpp"

#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "history/rollback_dialog_rules.hpp"
#include "ui/dialog_text.hpp"
#include "ui/fonts.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik {

namespace {

void wrapped(const std::string& text) { ImGui::TextWrapped("%s", text.c_str()); }

// Pushes the disabled-text colour for one wrapped text and pops it straight after, so the colour
// stack stays balanced.
void weak(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    wrapped(text);
    ImGui::PopStyleColor();
}

// Text drawn twice, a fraction of a point apart, reads as bold.
void strong(const std::string& text) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ui::coloured_wrapped(ui::kStrongText, text);
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + 0.6f, pos.y), ui::kStrongText, text.c_str());
}

// The theme's frames are white like the dialog, so the text fields get an
// outline, as the check boxes do.
void outlined_field(const char* id, std::string& text) {
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::InputText(id, &text);
    ImGui::PopStyleVar();
}

// Steps 0 and 1 get their own titles; any other value, 2 included, gets the third step's title.
const char* step_title(uint8_t step) {
    switch (step) {
        case 0: return "第 1 / 3 步：确认仓库与目标";
        case 1: return "第 2 / 3 步：确认影响并选择是否备份";
        default: return "第 3 / 3 步：手动核对并最终确认";
    }
}

// Shows the plan lines common to every step, then the current step's own widgets, each editing `c`
// in place, and ends with the shared button row.
void show_confirming(RollbackConfirmation& c, bool& cancel, bool& confirm) {
    const RollbackPlan& plan = c.plan;
    strong(step_title(c.step));
    wrapped(fmt::format("仓库：{}", plan.root));
    wrapped(fmt::format("本地分支：{}", plan.branch));
    wrapped(fmt::format("当前提交：{}", plan.head_id));
    wrapped(fmt::format("目标提交：{}", plan.target_id));
    wrapped(plan.target_subject);
    ImGui::Separator();
    if (c.step == 0) {
        ui::red_wrapped(fmt::format("当前分支将退回历史版本，{} 个后续提交将不再属于该分支；工作区和暂存区也会恢复为目标版本。",
                                    plan.commit_count));
        wrapped("仅限本地回退：不执行推送，不修改远程。存在未提交修改时拒绝回退。");
        // Toggles c.reviewed in place; the flag lives in the task, so it keeps its value from
        // frame to frame.
        ui::outlined_checkbox("我已核对仓库、当前分支和目标版本", &c.reviewed);
    } else if (c.step == 1) {
        // create_backup starts true; unticking it replaces the backup details below with a warning
        // and changes the final button's label in the third step.
        ui::outlined_checkbox("回退前创建本地备份分支（推荐）", &c.create_backup);
        if (c.create_backup) {
            wrapped("备份位置：上述仓库内的本地分支，不会另建仓库或文件夹。");
            ImGui::PushFont(ui::font_for(ui::TextStyle::Monospace));
            wrapped(plan.backup_branch);
            ImGui::PopFont();
            wrapped("备份只保存已提交历史，不包含未保存文件。");
        } else {
            ui::red_wrapped("不创建备份：回退后，本地分支上的后续提交可能无法再找回。");
        }
        ui::red_wrapped("回退后本地和远程可能显示不同步；拉取会重新带回后续提交，请勿随意强制推送。");
        ui::outlined_checkbox("我理解上述影响与自己的备份选择", &c.understood);
    } else {
        ui::red_wrapped("这是最后一次确认，点击红色按钮后才会执行。");
        strong(c.create_backup ? "将创建本地备份分支后回退。" : "将不创建备份分支，直接回退。");
        wrapped(fmt::format("输入当前分支名：{}", plan.branch));
        // The typed branch and prefix are stored in the confirmation; the hidden "##" labels keep
        // the two fields' IDs distinct without showing any label text.
        outlined_field("##rollback-branch", c.typed_branch);
        // The prefix to type is taken from rollback_typed_prefix_wanted on the plan, not read from
        // target_id here.
        wrapped(fmt::format("输入目标提交号前 12 位：{}", rollback_typed_prefix_wanted(plan)));
        outlined_field("##rollback-prefix", c.typed_prefix);
        weak("程序将再次检查仓库状态；若状态已变化，操作会停止，需重新确认。");
    }
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    rollback_dialog_body(c, cancel, confirm);
}

}  // namespace

// BeginDisabled/EndDisabled and PushID/PopID are paired within the call, so both scopes close in
// the same frame they open.
void rollback_step_buttons(RollbackConfirmation& c, bool& confirm) {
    // A per-step ID scope, "rollback-0" then "rollback-1", gives the same-labelled forward buttons
    // of the first two steps different IDs.
    const std::string scope = fmt::format("rollback-{}", c.step);
    ImGui::PushID(scope.c_str());
    ImGui::BeginDisabled(!rollback_step_enabled(c));
    // Steps 0 and 1 only advance; confirm can be raised from the last step alone.
    if (c.step < 2) {
        if (ImGui::Button("确认，下一步")) advance_rollback_step(c);
    } else {
        if (ui::danger_button(c.create_backup ? "确认备份并回退本地仓库" : "确认不备份并回退本地仓库", ui::kDeleteRed))
            confirm = true;
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

void rollback_dialog_body(RollbackConfirmation& c, bool& cancel, bool& confirm) {
    if (ImGui::Button("取消，不回退")) cancel = true;
    ImGui::SameLine();
    rollback_step_buttons(c, confirm);
}

// The monostate draws only the heading; confirm can be set only in the confirming state, cancel in
// the checking, finished and confirming states.
void show_rollback_dialog(RollbackTask& task, float width, bool& cancel, bool& confirm) {
    // Fixes the content width; every line wraps at it.
    ImGui::Dummy(ImVec2(width, 0.0f));
    // Wrapping ends `width` past the cursor and is popped at the end of the function, so it never
    // carries into the caller's window.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted("本地仓库回退此版本");
    ImGui::PopFont();
    ImGui::Separator();
    if (std::holds_alternative<RollbackChecking>(task)) {
        ui::spinner(18.0f);
        wrapped("正在检查目标提交、工作区和分支状态…");
        weak("此阶段只读取仓库，不会创建备份或执行回退。");
        if (ImGui::Button("取消")) cancel = true;
    } else if (std::holds_alternative<RollbackRunning>(task)) {
        ui::spinner(18.0f);
        wrapped("正在复核状态并执行本地回退…");
        weak("请勿关闭程序或同时在其他 Git 工具中操作此仓库。");
    } else if (auto* finished = std::get_if<RollbackFinished>(&task)) {
        if (finished->succeeded) {
            ui::coloured_wrapped(ui::kDeleteGreen, "回退完成");
        } else {
            ui::red_wrapped("已停止回退");
        }
        wrapped(finished->message);
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        // Closing a finished task is reported through cancel as well.
        if (ImGui::Button("关闭")) cancel = true;
    } else if (auto* confirming = std::get_if<RollbackConfirmation>(&task)) {
        show_confirming(*confirming, cancel, confirm);
    }
    ImGui::PopTextWrapPos();
}

}  // namespace tovik
