#include "history/history_scope.hpp"

#include "app/app.hpp"

namespace tovik {

bool same_history_scope(const HistoryScope& a, const HistoryScope& b) {
    if (a.kind != b.kind) return false;
    return a.kind == HistoryScope::Kind::AllBranches || a.name == b.name;
}

void set_history_scope(App& app, HistoryScope scope) {
    if (!same_history_scope(app.history_scope, scope)) reset_history_selection(app);
    if (scope.kind == HistoryScope::Kind::RemoteBranch) app.show_remote_branches = true;
    app.history_scope = std::move(scope);
    app.selected_tab = WorkspaceTab::History;
}

void reset_history_selection(App& app) {
    app.selected_commit_set.clear();
    app.selected_commit.reset();
    app.selected_history_row.reset();
    app.commit_files_id.reset();
    app.commit_files.clear();
    app.commit_files_rx.reset();
    app.commit_files_loading = false;
    app.diff_rx.reset();
    app.commit_files_generation += 1;
    app.diff_generation += 1;
    app.diff_path.reset();
    app.diff_key.clear();
    app.diff_text.clear();
    app.hunk_states.clear();
}

}  // namespace tovik
