#pragma once
// What the side panel's branch lists and the local-branch menu show and
// leave, decided without drawing: the order of the remote-tracking rows, the
// hover texts, which row is highlighted, the menu's enabled items with their
// reasons, and the action a click or a double-click on a row leaves.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "branches/branch_types.hpp"
#include "git/repo_types.hpp"
#include "history/history_scope.hpp"

namespace tovik {

inline constexpr std::string_view kAllBranchesLabel = "所有分支";
inline constexpr std::string_view kAllBranchesHover = "显示所有本地和远程分支的提交";

// The local-branch menu.
inline constexpr std::string_view kMenuViewCommits = "查看此分支的提交";
inline constexpr std::string_view kMenuSwitchLocal = "切换到此本地分支";
inline constexpr std::string_view kMenuTrackRemote = "跟踪远程分支";
inline constexpr std::string_view kMenuNoRemoteBranches = "尚无远程分支，请先获取远程变更";
inline constexpr std::string_view kMenuRenameLocal = "重命名本地分支…";
inline constexpr std::string_view kMenuDeleteLocal = "删除本地分支…";
inline constexpr std::string_view kCurrentBranchUndeletable = "当前工作分支不能删除；请先切换分支";
inline constexpr std::string_view kWaitForOperation = "请等待当前操作完成";

// "本地分支 ({})" and "远程分支 ({})".
std::string local_branches_heading(size_t count);
std::string remote_branches_heading(size_t count);

// The keys of the remote-tracking tips, ascending byte by byte (a prefix
// first, upper-case ASCII before lower-case).
std::vector<std::string> sorted_remote_branch_names(const std::map<std::string, std::string>& remote_tips);

// The rows' hover texts.
std::string local_row_hover(std::string_view name, bool current);
std::string remote_row_hover(std::string_view name);

// A row is highlighted while the history tab is shown and its scope is this
// branch (same kind, byte-equal name).
bool branch_row_selected(bool history_tab_shown, const HistoryScope& scope, HistoryScope::Kind kind,
                         std::string_view name);

// What a row's clicks leave: a double-click on another local branch switches
// to it, on a remote-tracking row asks to check it out; any other click (also
// on the current branch, and the keyboard's activation) shows the history.
// Nothing when neither happened.
BranchPanelAction local_row_action(std::string_view name, bool current, bool clicked, bool double_clicked);
BranchPanelAction remote_row_action(std::string_view name, bool clicked, bool double_clicked);

// The local-branch menu of one row in one frame. "查看此分支的提交" and the
// submenu entry are always enabled; a hover text is shown only on the delete
// item and only while it is disabled.
struct LocalBranchMenu {
    bool switch_enabled = false;
    std::vector<std::string> track_targets;  // sorted; empty shows kMenuNoRemoteBranches
    bool track_targets_enabled = false;
    bool rename_enabled = false;
    bool delete_enabled = false;
    std::optional<std::string_view> delete_hover;
};
LocalBranchMenu local_branch_menu(bool current, bool busy, const std::map<std::string, std::string>& remote_tips);

// The remote-branch menu.
inline constexpr std::string_view kMenuViewRemoteCommits = "查看此远程分支的提交";
inline constexpr std::string_view kMenuCheckoutRemote = "拉取到本地仓库（自定义分支名）…";
inline constexpr std::string_view kMenuCreateRemoteFrom = "基于此分支创建远程分支…";
inline constexpr std::string_view kMenuRenameRemote = "重命名服务器上的远程分支…";
inline constexpr std::string_view kMenuDeleteRemote = "删除服务器上的远程分支…";
inline constexpr std::string_view kUpstreamUndeletable = "当前工作分支正在跟踪此远程分支；请先切换或解除跟踪";

// The remote-branch menu of one row: viewing always; the others while
// nothing runs; deleting never for the current branch's upstream, whose
// reason wins over the busy one.
struct RemoteBranchMenu {
    bool others_enabled = false;  // check out, create from, rename
    bool delete_enabled = false;
    std::optional<std::string_view> delete_hover;
};
RemoteBranchMenu remote_branch_menu(std::string_view name, bool busy, const std::optional<std::string>& upstream);


}  // namespace tovik
