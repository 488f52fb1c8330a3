#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"
#include "history/history_scope.hpp"
#include "history/history_table_rules.hpp"

namespace tovik {

// Shows `scope` on the history tab; a different scope first clears the
// history selection, and a remote-tracking scope turns the remote branches on.
void set_history_scope(App& app, HistoryScope scope);

// Clears the ticked and selected commits and the history caches (the
// selected row, the commit's file list and its load, the shown diff).
void reset_history_selection(App& app);

// Returns the table to its working-tree row and forgets the commit's file
// list, its load and the shown diff; running loads can no longer deliver.
void reset_history_caches(App& app);

// Carries out what the table and its menu reported this frame, in order: the
// clicked row, the new selection, the new anchor, the rollback target and
// the take-back target.
void apply_history_table_output(App& app, HistoryTableOutput output);

// Starts loading the changed files of `commit` (nothing without an open
// repository): a new generation, an empty list marked as loading, and a
// receiver of its own that replaces the previous one.
void start_commit_files_load(App& app, const std::string& commit);

// Starts the read-only checks of rolling the current branch back to
// `target`; ignored while an operation or a rollback runs.
void start_rollback_check(App& app, const std::string& target);

// Opens the take-back confirmation of the unpushed commit `target` after
// its guards: nothing runs and no fetch of this repository runs; then the
// push plan is built off the UI thread, the dialog waiting for it, and the
// confirmation shows once the commit is found among the commits waiting to
// be pushed with nothing after it that merges or forks.
void request_commit_undo(App& app, const std::string& target);

}  // namespace tovik
