/*
 * Draws two modal bodies with Dear ImGui: one for deleting a whole folder, and one for a deletion
 * that a killed run left in quarantine. Each frame the caller passes the task or step variant, and
 * the functions pick the body by its alternative. They write only the confirming state's
 * checkboxes and typed path, and they report clicks through the `close` and `start` flags or an
 * InterruptedDeletionClicks for the caller to act on. Both bodies fix their width with a dummy
 * item and push a text wrap position, which each pops before returning.
 */
#include "folder_delete/folder_delete_view.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/dialog_text.hpp"
#include "ui/fonts.hpp"
#include "ui/painted_widgets.hpp"
#include "ui/palette.hpp"

namespace tovik {

namespace {

// Passes the text as a "%s" argument, so a path or message that holds a percent sign is printed as
// it is and not read as a format.
void wrapped(const std::string& text) { ImGui::TextWrapped("%s", text.c_str()); }

// Wraps like `wrapped`, but in the monospace font; the push and the pop must pair within the same
// frame.
void monospace_wrapped(const std::string& text) {
    ImGui::PushFont(ui::font_for(ui::TextStyle::Monospace));
    wrapped(text);
    ImGui::PopFont();
}

// Any step other than 0 and 1 gets the third title.
const char* step_title(uint8_t step) {
    switch (step) {
        case 0: return "第 1 / 3 步：核对文件夹目录";
        case 1: return "第 2 / 3 步：确认删除范围";
        default: return "第 3 / 3 步：输入完整路径";
    }
}

// Draws the plan's facts, then the warning and input for `c.step`: the reviewed checkbox on step
// 0, the understood checkbox on step 1 and the typed path on step 2. The button row comes last,
// through delete_folder_dialog_body.
void show_confirming(folder_delete::Confirming& c, bool& close, bool& start) {
    const FolderDeletePlan& plan = c.plan;
    // The path that is shown and copied is the canonical one, the folder the deletion acts on.
    const std::string path_text = canonical_path_text(plan);
    wrapped(step_title(c.step));
    wrapped(fmt::format("文件夹名称：{}", plan.folder_name));
    wrapped("实际将删除的文件夹：");
    monospace_wrapped(path_text);
    // The path from the recent list is added only when it differs from the canonical path, so the
    // user sees both.
    if (plan.requested_path != plan.canonical_path) wrapped(fmt::format("最近仓库列表中的路径：{}", plan.requested_path));
    if (ImGui::Button("复制完整路径")) ImGui::SetClipboardText(path_text.c_str());
    // `plan.git` is optional; when it is empty, a red warning says the folder has no .git and all
    // its content goes.
    if (!plan.git) ui::red_wrapped("此文件夹没有 .git，不是独立的 Git 仓库。这是普通项目文件夹，删除将永久清除其中的全部内容。");
    // The counts come from the check; the text warns that any change during confirmation aborts
    // the deletion.
    wrapped(fmt::format("已核对 {} 个文件，约 {} 字节；确认期间如目录或文件变化，删除会中止。", plan.file_count,
                        plan.byte_total));
    ImGui::Separator();
    if (c.step == 0) {
        ui::red_wrapped("将删除磁盘上的整个文件夹及全部内容。若只想清理列表记录，请取消后选择“从最近仓库移除（保留文件）”。");
        ui::outlined_checkbox("我已核对完整文件夹路径", &c.reviewed);
    } else if (c.step == 1) {
        // A repository gets the list of what Git holds locally; a non-empty status adds a further
        // warning about uncommitted changes.
        if (plan.git) {
            ui::red_wrapped("目录内全部内容都会删除，包括本地提交、分支、回退备份分支、未暂存文件、未跟踪文件和被忽略文件。远程仓库不会删除。");
            if (!plan.git->status.empty()) ui::red_wrapped("检测到未提交的工作区变更；这些内容也会被删除。");
        } else {
            ui::red_wrapped("这是没有 .git 的普通项目文件夹。其所有文件、子目录及本地修改都会永久删除；无法通过 Git 状态确认或找回。远程仓库不会删除。");
        }
        ui::outlined_checkbox("我理解删除范围，仍要永久删除整个文件夹", &c.understood);
    } else {
        ui::red_wrapped("此操作无法在 tovik 中撤销。请手动输入上方完整路径后再点击红色按钮。");
        // A width of -1 stretches the input to the available width; the frame border pushed next
        // outlines the field and is popped right after it.
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::InputText("##delete-folder-path", &c.typed_path);
        ImGui::PopStyleVar();
    }
    // Spaces the inputs apart from the button row.
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    delete_folder_dialog_body(c, close, start);
}

}  // namespace

// For example, a 1280-point screen gives 560 and a 500-point screen gives 440.
float delete_folder_dialog_width(float screen_width) { return std::min(screen_width - 60.0f, 560.0f); }

// Steps 0 and 1 share a label, so the step-scoped ID gives each step's button its own ImGui
// identity.
void delete_folder_step_buttons(folder_delete::Confirming& c, bool& start) {
    const std::string scope = fmt::format("delete-repo-{}", c.step);
    ImGui::PushID(scope.c_str());
    // The button stays disabled while delete_step_enabled rejects the confirming state. Before
    // step 2 a click advances the step; only the step-2 danger button sets `start`.
    ImGui::BeginDisabled(!delete_step_enabled(c));
    if (c.step < 2) {
        if (ImGui::Button("确认，下一步")) advance_delete_step(c);
    } else {
        if (ui::danger_button("确认永久删除整个文件夹", ui::kDeleteRed)) start = true;
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

// Cancel only sets `close`; acting on it is left to the caller.
void delete_folder_dialog_body(folder_delete::Confirming& c, bool& close, bool& start) {
    if (ImGui::Button("取消，保留文件夹")) close = true;
    ImGui::SameLine();
    delete_folder_step_buttons(c, start);
}

// Picks the body by the task's alternative. The Running body has no button, so the dialog offers
// no way to close while the deletion runs.
void show_delete_folder_dialog(FolderDeleteTask& task, float width, bool& close, bool& start) {
    // Fixes the content width; every line wraps at it.
    ImGui::Dummy(ImVec2(width, 0.0f));
    // The wrap position pushed here is popped at the end of the function, whichever branch ran.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted("永久删除本地文件夹");
    ImGui::PopFont();
    ImGui::Separator();
    if (std::holds_alternative<folder_delete::Checking>(task)) {
        ui::spinner(18.0f);
        wrapped("正在核对文件夹内容和关联工作区…");
        wrapped("此阶段不会删除文件。");
        if (ImGui::Button("取消")) close = true;
    } else if (std::holds_alternative<folder_delete::Running>(task)) {
        ui::spinner(18.0f);
        wrapped("正在删除文件夹…");
        wrapped("请等待结果，不要同时用其他程序操作此目录。");
    } else if (auto* finished = std::get_if<folder_delete::Finished>(&task)) {
        if (finished->deleted) {
            ui::coloured_wrapped(ui::kDeleteGreen, "删除完成");
        } else {
            ui::red_wrapped("未能完成删除");
        }
        wrapped(finished->message);
        if (ImGui::Button("关闭")) close = true;
    } else if (auto* confirming = std::get_if<folder_delete::Confirming>(&task)) {
        // Only the confirming branch gets mutable access to its state.
        show_confirming(*confirming, close, start);
    }
    ImGui::PopTextWrapPos();
}

// Forwards to the dialog with the same arguments.
void show_delete_folder_window(FolderDeleteTask& task, float width, bool& close, bool& start) {
    show_delete_folder_dialog(task, width, close, start);
}

namespace {

// One out of reach: leave it for later, or stop tracking it once the user
// has read where the quarantine stays.
void show_unreachable_choice(const InterruptedDeletion& found, bool confirming_forget,
                             InterruptedDeletionClicks& clicks) {
    // The forget confirmation shows the quarantine path so the user can find it later by hand. It
    // returns early so the later and forget buttons are not drawn as well.
    if (confirming_forget) {
        ui::red_wrapped(
            "将移除这次删除的记录，以后启动时不再提示。磁盘上的文件不会改动，隔离目录也不会被删除；"
            "该位置恢复访问后，请自行到以下路径查找并处理：");
        monospace_wrapped(found.record.quarantine_path);
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
        if (ImGui::Button("返回")) clicks.back = true;
        ImGui::SameLine();
        if (ImGui::Button("确认移除记录")) clicks.confirm_forget = true;
        return;
    }
    wrapped(
        "稍后处理会保留记录；恢复访问后，下次启动时再次提示。若该位置不会再恢复（例如上级文件夹已被删除），"
        "可以移除记录，磁盘上的文件不会改动。");
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    if (ImGui::Button("稍后处理")) clicks.later = true;
    ImGui::SameLine();
    if (ImGui::Button("移除记录…")) clicks.forget = true;
}

// Describes the record, then draws one of three button sets: the unreachable choice, the finish
// confirmation, or put back, finish and later.
void show_interrupted_choice(const InterruptedDeletion& found, const interrupted_deletion::Asking& asking,
                             size_t waiting, InterruptedDeletionClicks& clicks) {
    const DeletionRecord& record = found.record;
    // `removal_started` tells whether files in quarantine may already be gone, which picks the red
    // or the plain notice.
    if (record.removal_started) {
        ui::red_wrapped("上次删除本地文件夹时程序意外结束。删除已经开始，隔离目录中可能已有部分文件被删除。");
    } else {
        wrapped("上次删除本地文件夹时程序意外结束。文件夹已移入隔离目录，内容完整，尚未删除任何文件。");
    }
    wrapped("原路径：");
    monospace_wrapped(record.original_path);
    wrapped("隔离目录：");
    monospace_wrapped(record.quarantine_path);
    // Unreachable is tested first, so a taken original path is mentioned only when the quarantine
    // can be reached.
    if (found.unreachable) {
        ui::red_wrapped(
            "隔离目录所在的位置现在无法访问（例如驱动器未连接，或上级文件夹已改名或移走），暂时不能放回或完成删除。");
    } else if (found.original_taken) {
        ui::red_wrapped("原路径上现已有其他文件或文件夹，无法放回；请先移走它，或完成删除。");
    }
    // The note that the location is back is skipped when it is unreachable again.
    if (asking.came_back && !found.unreachable)
        ui::coloured_wrapped(ui::kDeleteGreen,
                             "隔离目录所在的位置已恢复访问，记录未移除；现在可以放回原路径或完成删除。");
    // For example, a `waiting` of 2 says that two more deletions will be asked about after this
    // one.
    if (waiting > 0) wrapped(fmt::format("另有 {} 个未完成的删除，稍后逐一提示。", waiting));
    ImGui::Separator();
    // While out of reach, neither put back nor finish can run, so only later and forget are
    // offered.
    if (found.unreachable) {
        show_unreachable_choice(found, asking.confirming_forget, clicks);
        return;
    }
    // Finishing takes a second click: this branch shows back and the danger button, and only the
    // danger button sets `confirm_finish`.
    if (asking.confirming_finish) {
        ui::red_wrapped("将永久删除隔离目录及其中的全部内容，此操作无法在 tovik 中撤销。远程仓库不会删除。");
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
        if (ImGui::Button("返回")) clicks.back = true;
        ImGui::SameLine();
        if (ui::danger_button("确认永久删除", ui::kDeleteRed)) clicks.confirm_finish = true;
        return;
    }
    wrapped("可以放回原路径，或完成删除；稍后处理会保留隔离目录，下次启动时再次提示。");
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    // Put back is disabled while something else occupies the original path.
    ImGui::BeginDisabled(found.original_taken);
    if (ImGui::Button("放回原路径")) clicks.put_back = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("完成删除…")) clicks.finish = true;
    ImGui::SameLine();
    if (ImGui::Button("稍后处理")) clicks.later = true;
}

}  // namespace

// Builds the same frame as the task dialog (fixed width, heading and separator), then a body
// chosen by the step's alternative.
void show_interrupted_deletion_dialog(const InterruptedDeletion& found, const InterruptedDeletionStep& step,
                                      size_t waiting, float width, InterruptedDeletionClicks& clicks) {
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted("未完成的文件夹删除");
    ImGui::PopFont();
    ImGui::Separator();
    if (const auto* asking = std::get_if<interrupted_deletion::Asking>(&step)) {
        show_interrupted_choice(found, *asking, waiting, clicks);
    } else if (const auto* running = std::get_if<interrupted_deletion::Running>(&step)) {
        ui::spinner(18.0f);
        // `forgetting` is checked before `finishing`; with neither set, the run is putting the
        // folder back.
        if (running->forgetting) {
            wrapped("正在移除删除记录…");
            wrapped("磁盘上的文件不会改动。");
        } else {
            wrapped(running->finishing ? "正在删除隔离目录…" : "正在将文件夹放回原路径…");
            wrapped("请等待结果，不要同时用其他程序操作此目录。");
        }
    } else if (const auto* finished = std::get_if<interrupted_deletion::Finished>(&step)) {
        // `settled` picks the heading; close is the only click here.
        if (finished->settled) {
            ui::coloured_wrapped(ui::kDeleteGreen, "处理完成");
        } else {
            ui::red_wrapped("未能完成处理");
        }
        wrapped(finished->message);
        if (ImGui::Button("关闭")) clicks.close = true;
    }
    ImGui::PopTextWrapPos();
}

}  // namespace tovik
