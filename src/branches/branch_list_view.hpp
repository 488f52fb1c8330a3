#pragma once
// The side panel's branch rows and the local-branch menu, drawn from the
// frame's snapshot copy. They start nothing: what the user asks for is left
// in the pending-action slot, which the side panel carries out after both
// lists are drawn.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "branches/branch_types.hpp"
#include "git/repo_types.hpp"
#include "history/history_scope.hpp"

namespace tovik::ui {

// What both lists read besides the snapshot.
struct BranchRowsContext {
    bool history_tab_shown = false;  // the central panel shows the history tab
    const HistoryScope* history_scope = nullptr;
    bool busy = false;
};

// One row: a selectable label with the name (cut with an ellipsis, never
// wrapped, 19 px of padding each side), emphasised when `current`, and the
// branch marker in the left padding: a circle, or a diamond for a
// remote-tracking branch, larger and blue when `selected`. Returns whether
// the row was pressed this frame (a click, the second press of a
// double-click, or the keyboard's activation); the row is the last item.
bool branch_row(std::string_view name, bool diamond, bool selected, bool current);

// The rows of the local branches in the snapshot's order, each with its
// hover text and menu.
void show_local_branch_rows(const RepoSnapshot& snapshot, const BranchRowsContext& context, BranchPanelAction& slot);

// The rows of the remote-tracking branches in the order given (`names`,
// sorted by the caller).
void show_remote_branch_rows(const std::vector<std::string>& names, const RepoSnapshot& snapshot,
                             const BranchRowsContext& context, BranchPanelAction& slot);

// The items of a local row's context menu, inside the open menu.
void show_local_branch_menu(BranchPanelAction& slot, const std::string& name, bool current, bool busy,
                            const std::map<std::string, std::string>& remote_tips);

// The items of a remote-tracking row's context menu, inside the open menu.
void show_remote_branch_menu(BranchPanelAction& slot, const std::string& name, bool busy,
                             const std::optional<std::string>& upstream);

}  // namespace tovik::ui
