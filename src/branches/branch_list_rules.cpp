/*
 * Pure functions behind the branch side panel. They produce the heading texts, the sorted
 * remote-tracking names, the hover texts, the row highlight and the action a click leaves. They
 * also decide which menu items are enabled, with the hover text that explains a disabled delete.
 * None of them draws or keeps state, so the view can call them every frame with the snapshot and
 * the busy flag.
 */
#include "branches/branch_list_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tovik {

std::string local_branches_heading(size_t count) { return fmt::format("本地分支 ({})", count); }

std::string remote_branches_heading(size_t count) { return fmt::format("远程分支 ({})", count); }

std::vector<std::string> sorted_remote_branch_names(const std::map<std::string, std::string>& remote_tips) {
    std::vector<std::string> names;
    names.reserve(remote_tips.size());
    for (const auto& [name, tip] : remote_tips) names.push_back(name);
    // std::string compares as unsigned bytes; the map's order is the same,
    // sorted again so the list does not depend on the container chosen.
    std::sort(names.begin(), names.end());
    return names;
}

std::string local_row_hover(std::string_view name, bool current) {
    if (current) return fmt::format("当前工作分支 {}；单击查看提交，右击查看操作", name);
    return fmt::format("本地分支 {}；单击查看提交，双击切换工作分支", name);
}

std::string remote_row_hover(std::string_view name) {
    return fmt::format("远程跟踪分支 {}；单击查看，双击拉取到本地分支", name);
}

bool branch_row_selected(bool history_tab_shown, const HistoryScope& scope, HistoryScope::Kind kind,
                         std::string_view name) {
    // Kind and name must both match, so a local and a remote-tracking branch with the same name
    // are never highlighted together.
    return history_tab_shown && scope.kind == kind && scope.name == name;
}

BranchPanelAction local_row_action(std::string_view name, bool current, bool clicked, bool double_clicked) {
    // Checked first so that a double-click switches branches. On the current branch it falls
    // through and shows that branch's history instead.
    if (double_clicked && !current) return branch_action::SwitchBranch{std::string(name)};
    if (clicked || double_clicked) return branch_action::ViewCommits{HistoryScope::local(std::string(name))};
    return std::monostate{};
}

BranchPanelAction remote_row_action(std::string_view name, bool clicked, bool double_clicked) {
    // With (clicked, double_clicked) = (true, false) this views commits, (false, true) checks out,
    // and (false, false) returns the empty action.
    if (double_clicked) return branch_action::CheckoutRemote{std::string(name)};
    if (clicked) return branch_action::ViewCommits{HistoryScope::remote(std::string(name))};
    return std::monostate{};
}

LocalBranchMenu local_branch_menu(bool current, bool busy, const std::map<std::string, std::string>& remote_tips) {
    LocalBranchMenu menu;
    // Switching and deleting both exclude the current branch, and every item that starts an
    // operation is disabled while busy.
    menu.switch_enabled = !current && !busy;
    menu.track_targets = sorted_remote_branch_names(remote_tips);
    menu.track_targets_enabled = !busy;
    menu.rename_enabled = !busy;
    menu.delete_enabled = !current && !busy;
    // The current branch's reason wins over the busy one.
    if (current) {
        menu.delete_hover = kCurrentBranchUndeletable;
    } else if (busy) {
        menu.delete_hover = kWaitForOperation;
    }
    return menu;
}

RemoteBranchMenu remote_branch_menu(std::string_view name, bool busy, const std::optional<std::string>& upstream) {
    RemoteBranchMenu menu;
    // Tracked only when an upstream is set and its text equals this row's name byte for byte. With
    // no upstream, only busy can disable deleting.
    const bool tracked = upstream && *upstream == name;
    menu.others_enabled = !busy;
    menu.delete_enabled = !busy && !tracked;
    if (tracked) {
        menu.delete_hover = kUpstreamUndeletable;
    } else if (busy) {
        menu.delete_hover = kWaitForOperation;
    }
    return menu;
}

}  // namespace tovik
