/*
 * Draws the contents of the five branch dialogs with Dear ImGui. Each function writes typed text
 * and check boxes straight into its state, shows warnings from the facts passed in, and sets the
 * cancel, confirm or (for checkout) switch flag when that button is pressed this frame. Whether a
 * confirm button is enabled comes from the rule functions such as delete_confirm_enabled, which
 * the view only reads. Every dialog calls begin_content, its body, end_content, its buttons and
 * end_frames in that order. That order makes the frame border pushed first also outline the
 * buttons, while the wrap width is popped before them.
 */
#include "branches/branch_dialogs_view.hpp"

#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/dialog_text.hpp"
#include "ui/fonts.hpp"
#include "ui/palette.hpp"

namespace tovik::ui {

namespace {

// Fixes the content width; every line wraps at it. Paired with end_content
// and, after the buttons, end_frames. The theme's fields and boxes are white
// like the window: outlined, they show.
void begin_content(float width, const char* heading) {
    // Pushed here but popped only in end_frames, so a dialog that calls end_content without
    // end_frames leaves ImGui's style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // A zero-height item of the full width makes the window at least `width` wide even when every
    // text line is shorter.
    ImGui::Dummy(ImVec2(width, 0.0f));
    // The wrap position is in window-local coordinates, so it is taken from the cursor X after the
    // dummy: a cursor at 8 with width 420 wraps at 428.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(font_for(TextStyle::Heading));
    // Passed through "%s" so a heading holding '%' is printed as it stands.
    ImGui::TextWrapped("%s", heading);
    ImGui::PopFont();
    ImGui::Separator();
}

void end_content() {
    ImGui::PopTextWrapPos();
    // Leaves 6 px between the last line of text and the button row.
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void end_frames() { ImGui::PopStyleVar(); }

void wrapped(const std::string& text) { ImGui::TextWrapped("%s", text.c_str()); }

void coloured(ImU32 colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void weak(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void monospace(const std::string& text) {
    ImGui::PushFont(font_for(TextStyle::Monospace));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopFont();
}

// "取消" always enabled, then the confirm button.
void buttons(const char* confirm_label, bool enabled, bool& cancel, bool& confirm, const ImU32* fill = nullptr) {
    if (ImGui::Button("取消")) cancel = true;
    ImGui::SameLine();
    // ImGui::Button returns false while disabled, so a disabled confirm button can never set
    // `confirm`.
    ImGui::BeginDisabled(!enabled);
    // With a fill, the hovered colour brightens each channel by 12% capped at 1 and the active
    // colour darkens it by 15%, keeping alpha. A channel of 0.9 becomes 1.0 hovered (1.008 capped)
    // and 0.765 pressed.
    if (fill) {
        const ImVec4 base = ImGui::ColorConvertU32ToFloat4(*fill);
        ImGui::PushStyleColor(ImGuiCol_Button, base);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(std::min(base.x * 1.12f, 1.0f),
                                                             std::min(base.y * 1.12f, 1.0f),
                                                             std::min(base.z * 1.12f, 1.0f), base.w));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(base.x * 0.85f, base.y * 0.85f, base.z * 0.85f, base.w));
        // White text stays readable on the filled button.
        ImGui::PushStyleColor(ImGuiCol_Text, button_text_white());
    }
    if (ImGui::Button(confirm_label)) confirm = true;
    // Pops exactly the four colours pushed above, and only when they were pushed.
    if (fill) ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
}

}  // namespace

void show_checkout_remote_dialog(CheckoutRemoteDialog& state, const CheckoutFacts& facts, bool busy, float width,
                                 bool& cancel, bool& switch_existing, bool& confirm) {
    begin_content(width, "拉取远程分支到本地");
    wrapped(fmt::format("远程分支：{}", state.remote_branch));
    monospace(fmt::format("提交：{}", state.remote_commit));
    wrapped("本地分支名称");
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##local-branch-name", &state.local_name);
    // These warnings are only shown. Whether they disable a button is decided by
    // checkout_create_enabled and checkout_switch_offered from the same facts.
    if (facts.exists) coloured(kBranchWarningColour, "同名本地分支已存在，可切换它，或填写新的本地分支名。");
    if (!facts.unchanged) coloured(kBranchChangedColour, "远程分支已变化，请取消并重新选择。");
    wrapped("先获取该远程分支的最新提交，再创建并切换到指定名称的本地分支，同时设置跟踪关系。远程仓库不会修改；"
            "Git 会阻止覆盖未提交更改。");
    end_content();
    // A button row of its own instead of buttons(), because an optional third button sits between
    // cancel and confirm.
    if (ImGui::Button("取消")) cancel = true;
    if (checkout_switch_offered(facts)) {
        ImGui::SameLine();
        // The facts decide whether the switch button appears, but it stays disabled while an
        // operation runs.
        ImGui::BeginDisabled(busy);
        if (ImGui::Button("切换已有本地分支")) switch_existing = true;
        ImGui::EndDisabled();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!checkout_create_enabled(facts, busy));
    if (ImGui::Button("创建并切换本地分支")) confirm = true;
    ImGui::EndDisabled();
    // Pops the frame border pushed in begin_content; end_content already ran before the buttons.
    end_frames();
}

void show_create_remote_branch_dialog(CreateRemoteBranchDialog& state, const CreateRemoteFacts& facts, bool busy,
                                      float width, bool& cancel, bool& confirm) {
    begin_content(width, "创建远程分支");
    wrapped("以此远程分支当前的提交为起点：");
    monospace(state.source_branch);
    wrapped(fmt::format("目标远程：{}", facts.remote));
    wrapped("新远程分支名称");
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##new-remote-branch-name", &state.new_name);
    if (facts.target_exists) coloured(kBranchChangedColour, "同名远程分支已存在。");
    if (!facts.source_current) coloured(kBranchChangedColour, "源分支或仓库已变化，请刷新后重试。");
    weak("将在服务器创建新分支，不会切换当前本地分支，也不会上传未提交的文件。");
    end_content();
    // No fill colour is passed, so creating keeps the theme's button colours.
    buttons("创建远程分支", create_remote_confirm_enabled(facts, busy), cancel, confirm);
    end_frames();
}

void show_set_upstream_dialog(SetUpstreamDialog& state, bool target_current, bool busy, float width, bool& cancel,
                              bool& confirm) {
    begin_content(width, "设置本地分支的远程跟踪目标");
    wrapped(fmt::format("本地分支：{}", state.local_branch));
    wrapped(previous_upstream_line(state.current_upstream));
    wrapped(fmt::format("新目标：{}", state.remote_branch));
    wrapped("设置后，此本地分支的拉取和推送将使用新目标。不会切换分支、重置提交或修改工作区；未提交文件不会被推送。"
            "若目标无法快进，Git 会拒绝推送。");
    if (!target_current) coloured(kBranchChangedColour, "仓库或分支已变化，请刷新后重新选择。");
    // The check box writes `acknowledged` directly, and the confirm rule below reads it in the
    // same frame.
    outlined_checkbox("我已确认新的远程目标", &state.acknowledged);
    end_content();
    buttons("设置跟踪目标", set_upstream_confirm_enabled(busy, target_current, state.acknowledged), cancel, confirm);
    end_frames();
}

void show_delete_branch_dialog(BranchTargetDialog& state, bool unchanged, bool busy, float width, bool& cancel,
                               bool& confirm) {
    begin_content(width, "确认删除分支");
    // Local and remote deletes differ in scope, so each gets its own explanation; only a local
    // branch offers a recovery point.
    if (state.kind == BranchKind::Local) {
        wrapped("将只删除这个本地分支，服务器上的分支保留：");
        monospace(state.branch);
        outlined_checkbox("保存本地恢复点后删除（适用于未合并分支）", &state.save_recovery_point);
        // The typed-name field appears only with the recovery option. `input` lives in the state,
        // so its text survives switching the option off and on.
        if (state.save_recovery_point) {
            coloured(kBranchDeleteColour,
                     "删除前会保存此分支的提交；恢复点仅在本地，服务器分支保留。请输入完整分支名确认：");
            ImGui::SetNextItemWidth(width);
            ImGui::InputText("##typed-branch-name", &state.input);
        } else {
            weak("普通安全删除只允许已合并分支；未合并时请选择上方恢复点选项。");
        }
    } else {
        coloured(kBranchDeleteColour, "将从服务器删除这个远程分支，影响所有协作者：");
        monospace(state.branch);
        weak("同名本地分支保留。若服务器上的提交已变化，删除会被拒绝。");
    }
    if (!unchanged) coloured(kBranchChangedColour, "仓库或分支已变化；请取消并刷新后重新选择。");
    outlined_checkbox("我已核对分支名称和删除范围", &state.confirmed);
    end_content();
    // Passing kBranchDeleteColour paints the confirm button in the delete colour.
    buttons("确认删除分支", delete_confirm_enabled(state, unchanged, busy), cancel, confirm, &kBranchDeleteColour);
    end_frames();
}

void show_rename_branch_dialog(BranchTargetDialog& state, const RenameFacts& facts, bool busy, float width,
                               bool& cancel, bool& confirm) {
    // Computed once because the heading, the notes, the check box and the confirm label all depend
    // on it.
    const bool local = state.kind == BranchKind::Local;
    begin_content(width, local ? "重命名本地分支" : "重命名远程分支");
    wrapped("原分支：");
    monospace(state.branch);
    wrapped("新分支名称");
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##new-branch-name", &state.input);
    if (rename_name_taken_shown(facts)) coloured(kBranchChangedColour, "此名称已被现有分支占用。");
    if (!facts.unchanged) coloured(kBranchChangedColour, "仓库或源分支已变化，请刷新后重新选择。");
    if (local) {
        weak("只修改本地分支名称；工作文件和提交不变，原远程跟踪目标保留。");
    } else {
        coloured(kBranchWarningColour, "服务器不支持原子重命名：将先创建新分支，再删除旧分支，影响所有协作者。");
        weak("若删除旧分支失败，新旧分支可能同时存在；远程默认分支不能在此重命名。本地分支名称不变，已有跟踪目标将更新。");
        // Only a remote rename shows this check box; the local form leaves `confirmed` as it was.
        outlined_checkbox("我已确认远程分支名称和影响范围", &state.confirmed);
    }
    end_content();
    buttons(local ? "重命名本地分支" : "确认重命名远程分支", rename_confirm_enabled(state, facts, busy), cancel,
            confirm);
    end_frames();
}

}  // namespace tovik::ui
