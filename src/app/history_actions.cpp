/*
 * Handles the history view's selection and the loads tied to it. A changed scope or a clicked row
 * resets the caches: the commit-file list and any diff load are dropped and their generations
 * bumped. A clicked row that falls within the snapshot's commits then starts a worker listing that
 * commit's files. Table output is applied in a fixed order: row, selection, anchor, then the
 * rollback and undo requests.
 */
#include "app/history_actions.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/diff_jobs.hpp"
#include "app/modal_guard.hpp"
#include "history/commit_files.hpp"
#include "history/history_scope.hpp"
#include "util/worker_launcher.hpp"
#include "sync/sync_types.hpp"
#include "app/selective_push_actions.hpp"

namespace tovik {

void set_history_scope(App& app, HistoryScope scope) {
    // The selection is cleared only when the scope really changes; a remote-branch scope also
    // turns on the remote branch list.
    if (!same_history_scope(app.history.history_scope, scope)) reset_history_selection(app);
    if (scope.kind == HistoryScope::Kind::RemoteBranch) app.history.show_remote_branches = true;
    app.history.history_scope = std::move(scope);
    app.repo.selected_tab = WorkspaceTab::History;
}

void reset_history_selection(App& app) {
    app.history.selected_commit_set.clear();
    app.history.selected_commit.reset();
    reset_history_caches(app);
}

void reset_history_caches(App& app) {
    app.history.selected_history_row.reset();
    app.history.commit_files_id.reset();
    app.history.commit_files.clear();
    app.history.commit_files_rx.reset();
    app.history.commit_files_loading = false;
    app.worktree.diff_rx.reset();
    // The receiver is dropped, a stop is requested and the generation rises below, so a diff load
    // already running has no receiver and a stale generation.
    app.worktree.diff_stop.request_stop();
    app.history.commit_files_generation += 1;
    app.worktree.diff_generation += 1;
    app.worktree.diff_path.reset();
    app.worktree.diff_key.clear();
    app.worktree.diff_text.clear();
    app.worktree.hunk_states.clear();
}

void apply_history_table_output(App& app, HistoryTableOutput output) {
    if (output.clicked_row) {
        reset_history_caches(app);
        app.history.selected_history_row = *output.clicked_row;
        const RepoSnapshot* snapshot = app.current_snapshot();
        // The outer optional says a click happened; the inner one may be empty. An index past the
        // snapshot's commits starts no load.
        if (*output.clicked_row && snapshot && **output.clicked_row < snapshot->commits.size()) {
            start_commit_files_load(app, snapshot->commits[**output.clicked_row].hash());
        }
    }
    if (output.new_selection) app.history.selected_commit_set = std::move(*output.new_selection);
    if (output.new_anchor) app.history.selected_commit = std::move(*output.new_anchor);
    if (output.rollback_target) start_rollback_check(app, *output.rollback_target);
    if (output.undo_target) request_commit_undo(app, *output.undo_target);
}

void start_commit_files_load(App& app, const std::string& commit) {
    if (app.repo.repo_path.empty()) return;
    App::History& h = app.history;
    // The new generation travels in the request; the old receiver is reset before the new one is
    // placed.
    h.commit_files_generation += 1;
    h.commit_files_id = commit;
    h.commit_files.clear();
    h.commit_files_loading = true;
    auto [tx, rx] = make_channel<Result<CommitFileList>>();
    h.commit_files_rx.reset();
    h.commit_files_rx.emplace(std::move(rx));
    CommitFilesRequest request{std::move(tx), app.repo.repo_path, commit, h.commit_files_generation};
    // A list only reads, so a stop at exit may cut it off anywhere. Without a
    // thread the sender is gone and the poll sees the channel closed.
    (void)worker_launcher().launch(
        [request = std::make_shared<CommitFilesRequest>(std::move(request))](std::stop_token stop) mutable {
            StopScope scope(std::move(stop));
            load_commit_files_job(std::move(*request));
        });
}

void request_commit_undo(App& app, const std::string& target) {
    constexpr const char* kBusy = "正在更新仓库状态，请稍后再撤销提交。";
    // Refused with a status line while busy or while a fetch runs for the open repository; with no
    // snapshot it returns without a message.
    if (app.op.busy || fetch_running_for_open_repository(app)) {
        set_status(app, kBusy);
        return;
    }
    // The plan is built on a worker; the commit's checks follow when it
    // arrives, and the dialog waits for it meanwhile.
    if (!app.current_snapshot()) return;
    start_push_plan_build(app, target);
}

}  // namespace tovik
