#include "app/history_actions.hpp"

#include "app/app.hpp"
#include "history/history_scope.hpp"

namespace tovik {

void set_history_scope(App& app, HistoryScope scope) {
    if (!same_history_scope(app.history.history_scope, scope)) reset_history_selection(app);
    if (scope.kind == HistoryScope::Kind::RemoteBranch) app.history.show_remote_branches = true;
    app.history.history_scope = std::move(scope);
    app.repo.selected_tab = WorkspaceTab::History;
}

void reset_history_selection(App& app) {
    app.history.selected_commit_set.clear();
    app.history.selected_commit.reset();
    app.history.selected_history_row.reset();
    app.history.commit_files_id.reset();
    app.history.commit_files.clear();
    app.history.commit_files_rx.reset();
    app.history.commit_files_loading = false;
    app.worktree.diff_rx.reset();
    app.worktree.diff_stop.request_stop();
    app.history.commit_files_generation += 1;
    app.worktree.diff_generation += 1;
    app.worktree.diff_path.reset();
    app.worktree.diff_key.clear();
    app.worktree.diff_text.clear();
    app.worktree.hunk_states.clear();
}

}  // namespace tovik
