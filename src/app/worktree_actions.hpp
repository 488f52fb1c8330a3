#pragma once

#include "app/app.hpp"
#include "worktree/commit_job.hpp"
#include "worktree/discard.hpp"
#include "worktree/gitignore.hpp"
#include "worktree/stage.hpp"
#include "worktree/worktree.hpp"
#include "worktree/open_files.hpp"

namespace tovik {

// A click on the commit box's commit button. Does nothing while an operation
// runs or without an open repository; without a staged entry, with a blank
// message or without an active identity it says so through set_status.
// Otherwise it keeps the message as typed in `committing_message` and starts
// the job with the busy text "正在创建提交…". Returns whether the job started.
bool start_commit_job(App& app);


// Settles the confirmation after its frame: a cancel (button, Escape or a
// click beside the window) drops the pending list; a confirm drops it too
// and starts the job when no operation runs, a repository is open and the
// list is not empty. Returns whether the job started.
bool settle_discard_confirmation(App& app, bool cancel, bool confirm);


// Starts the job with the busy text "正在更新 .gitignore…". Does nothing while
// an operation runs, without an open repository or without paths. Returns
// whether the job started.
bool start_add_to_gitignore(App& app, std::vector<std::string> paths);

// Starts the job with the busy text "正在暂存…" or "正在取消暂存…". Does
// nothing while an operation runs, without an open repository or without
// paths. Unstaging a rename the snapshot shows takes its old path back too.
// Returns whether the job started.
bool start_stage_paths(App& app, std::vector<std::string> paths, bool stage);


// Carries the action out on the UI thread: a diff load, a stage or
// .gitignore job (dropped silently while busy or without a repository), one
// of the opening operations, or the pending discard (clearing the shown diff
// first when it is one of the paths).
void carry_out_file_action(App& app, FileAction action);

std::optional<ShownDiff> shown_worktree_diff(const App& app);
// The split handles can be dragged: no commit box, no remote-branch
// check-out dialog, no rollback.
bool workspace_interactive(const App& app);

// "代码差异", or "{已暂存差异|未暂存差异}  ·  {path}".
std::string diff_pane_title(const App& app);


// The same, in the open repository; a failure goes to the result dialog.
void open_worktree_file(App& app, const std::string& relative,
                        const platform::DesktopLaunchers& launchers = platform::system_launchers());
void open_head_version(App& app, const std::string& relative,
                       const platform::DesktopLaunchers& launchers = platform::system_launchers());
void reveal_in_explorer(App& app, const std::string& relative,
                        const platform::DesktopLaunchers& launchers = platform::system_launchers());

}  // namespace tovik
