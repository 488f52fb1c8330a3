/*
 * Draws the branches tab and the side panel's branch lists with Dear ImGui. Both first take a
 * shared_ptr copy of the snapshot, so the rows keep reading one snapshot even when an action
 * during the frame replaces app.repo.snapshot. ImGuiListClipper lays out only the visible rows of
 * the tab's two long lists. In the tab, clicks call set_history_scope, start_switch_branch or
 * open_checkout_remote_dialog at once. In the side panel, one BranchPanelAction is gathered and
 * dispatched after both lists are drawn.
 */
#include "app/branches_view.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/branch_actions.hpp"
#include "app/history_actions.hpp"
#include "branches/branch_list_rules.hpp"
#include "branches/branch_list_view.hpp"
#include "history/history_scope.hpp"
#include "ui/elided_text.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"

namespace tovik {

using ui::gap;

namespace {

// Width in pixels of the new-branch name field.
constexpr float kNewBranchFieldWidth = 220.0f;

void heading(const char* text) {
    // The heading font is pushed and popped around one line, so later text keeps the normal font.
    ImGui::PushFont(ui::font_for(ui::TextStyle::Heading));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

// A full-width selectable whose text is drawn as data: a branch name may
// hold "##", which a toolkit label would cut off.
bool data_selectable(const std::string& text, bool selected, ImGuiSelectableFlags flags) {
    // The row's top-left corner is taken before the selectable moves the cursor, so the text lands
    // on the row.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Every row has the same "##row" label; the caller's PushID by branch name makes the ids
    // differ.
    const bool pressed = ImGui::Selectable("##row", selected, flags, ImVec2(0.0f, ImGui::GetTextLineHeight()));
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    return pressed;
}

void hover_text(std::string_view text) {
    // "%s" keeps a percent sign in the text from being read as a format, and the copy adds the
    // terminating null that a string_view lacks.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(text).c_str());
}

void branches_content(App& app) {
    heading("分支");
    const std::shared_ptr<const RepoSnapshot> snapshot = app.repo.snapshot;
    if (!snapshot) {
        ImGui::TextUnformatted("导入仓库后显示本地和远程分支。");
        return;
    }
    // The current branch and its commit; the commit part is empty when head_oid is absent.
    ui::elided_text(fmt::format("本地：{}  ({})", snapshot->head, snapshot->head_oid.value_or("")),
                    ImGui::GetContentRegionAvail().x);
    ImGui::Separator();
    show_new_branch_form(app);
    ImGui::Separator();
    // Only the rows in view are laid out: a repository may have thousands
    // of branches.
    ImGuiListClipper local_rows;
    local_rows.Begin(static_cast<int>(snapshot->local_branches.size()));
    while (local_rows.Step()) {
        for (int i = local_rows.DisplayStart; i < local_rows.DisplayEnd; ++i) {
            const std::string& name = snapshot->local_branches[static_cast<size_t>(i)];
            const bool current = name == snapshot->head;
            // The id comes from the name's bytes, so rows share an id only if two branches share a
            // name.
            ImGui::PushID(name.data(), name.data() + name.size());
            const std::string label = fmt::format("本地：{}{}", name, current ? "  · 当前" : "");
            const bool clicked = data_selectable(label, current, ImGuiSelectableFlags_AllowDoubleClick);
            // A double-click is also a click: the history scope is set first, then the switch
            // starts.
            const bool double_clicked = clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
            ImGui::PopID();
            if (clicked) set_history_scope(app, HistoryScope::local(name));
            // Double-clicking the current branch only shows its history.
            if (double_clicked && !current) start_switch_branch(app, name);
        }
    }
    ImGui::Separator();
    // The map can't be indexed, so pointers to its entries give the clipper a position for each
    // row, in the map's key order.
    std::vector<const std::pair<const std::string, std::string>*> remote_branches;
    remote_branches.reserve(snapshot->remote_branch_oids.size());
    for (const auto& entry : snapshot->remote_branch_oids) remote_branches.push_back(&entry);
    ImGuiListClipper remote_rows;
    remote_rows.Begin(static_cast<int>(remote_branches.size()));
    while (remote_rows.Step()) {
        for (int i = remote_rows.DisplayStart; i < remote_rows.DisplayEnd; ++i) {
            const auto& [name, commit] = *remote_branches[static_cast<size_t>(i)];
            ImGui::PushID(name.data(), name.data() + name.size());
            show_remote_checkout_entry(app, name, commit);
            ImGui::PopID();
        }
    }
}

}  // namespace

void show_branches_body(App& app) {
    // The central panel does not scroll; a repository with many branches
    // needs its rows to.
    ImGui::BeginChild("##branches-body", ImVec2(0.0f, 0.0f), false);
    branches_content(app);
    ImGui::EndChild();
}

void show_new_branch_form(App& app) {
    ImGui::SetNextItemWidth(kNewBranchFieldWidth);
    ImGui::InputTextWithHint("##new-branch-name", "新分支名称", &app.branches.new_branch_name);
    ImGui::SameLine();
    // Enter in the field does nothing special: only the button acts.
    if (ImGui::Button("创建并切换")) submit_new_branch_form(app);
}

void show_remote_checkout_entry(App& app, const std::string& remote_branch, const std::string& commit_id) {
    // A long branch name is cut to the room the two buttons leave.
    ImGui::AlignTextToFramePadding();
    // The text gets the row's width less what the two buttons take.
    ui::elided_text(fmt::format("远程：{}  ({})", remote_branch, commit_id),
                    ImGui::GetContentRegionAvail().x - ui::buttons_width({"查看", "检出…"}));
    ImGui::SameLine();
    if (ImGui::Button("查看")) set_history_scope(app, HistoryScope::remote(remote_branch));
    ImGui::SameLine();
    // The window may still refuse to open, for example while a job runs.
    if (ImGui::Button("检出…")) open_checkout_remote_dialog(app, remote_branch);
}

void show_sidebar_branches(App& app) {
    // The lists draw from this frame's copy, also after the action below
    // changed the record.
    const std::shared_ptr<const RepoSnapshot> snapshot = app.repo.snapshot;
    if (!snapshot) return;
    gap(9.0f);
    const bool history_shown = app.repo.selected_tab == WorkspaceTab::History;
    // "All branches" shows as selected only while the history tab is open and the scope is all
    // branches.
    const bool all_selected = history_shown && app.history.history_scope.kind == HistoryScope::Kind::AllBranches;
    if (ImGui::Selectable(kAllBranchesLabel.data(), all_selected)) set_history_scope(app, HistoryScope::all());
    hover_text(kAllBranchesHover);

    // A single variant, so the frame keeps one action; the rows write into it and it runs only
    // after both lists are drawn.
    BranchPanelAction slot;
    const ui::BranchRowsContext context{history_shown, &app.history.history_scope, app.op.busy};
    // Fixed ids: a section keeps its open state when its count changes.
    const std::string local_heading = local_branches_heading(snapshot->local_branches.size()) + "###local-branches";
    if (ImGui::CollapsingHeader(local_heading.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        ui::show_local_branch_rows(*snapshot, context, slot);
    }
    // The side panel's remote rows follow this sorted list, while the tab follows the map's own
    // order.
    const std::vector<std::string> remote_names = sorted_remote_branch_names(snapshot->remote_branch_oids);
    const std::string remote_heading = remote_branches_heading(remote_names.size()) + "###remote-branches";
    if (ImGui::CollapsingHeader(remote_heading.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        ui::show_remote_branch_rows(remote_names, *snapshot, context, slot);
    }
    // The slot is dispatched every frame, including when no row set anything.
    dispatch_branch_action(app, std::move(slot));
}

}  // namespace tovik
