#pragma once
// Building App at start-up and the methods every feature calls to change the
// shown state consistently: installing a snapshot, resetting the open
// repository's state, forgetting the recent list's caches, and reporting.

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

struct App;

// Reads repositories.json, the identity store, the bindings file and
// preferences.json, in this order, and builds the record. Never fails:
// problems become the result message (one line each, in the order they
// arose) and the status line. `now` is the start instant.
App load_app_state();
App load_app_state(std::chrono::steady_clock::time_point now);

// Installs a freshly read snapshot as the open repository: the recent list's
// counts, the folder and its name, the history row kept on its commit, the
// shown diff followed or cleared; with `add_to_recent`, a new folder is
// appended to the recent list and the file saved.
void apply_repository_snapshot(App& app, std::shared_ptr<const RepoSnapshot> snapshot, bool add_to_recent);
void apply_repository_snapshot(App& app, RepoSnapshot snapshot, bool add_to_recent);

// Saves the recent list to recent_repos_file. A file that start-up found
// damaged is first moved aside, once, so the save never destroys it; when
// that move fails nothing is written and the failure reads "无法保存最近仓库
// 列表：无法移走已损坏的原文件：{}".
Status save_recent_list(App& app, const std::vector<std::string>& entries);

// Returns everything that belongs to one repository to its initial value.
void reset_repository_state(App& app);

// The two sequences above, one step per feature, in the order they run.
struct SnapshotArrival {
    std::shared_ptr<const RepoSnapshot> snapshot;
    bool add_to_recent = false;
};
struct SnapshotStep {
    const char* name;
    void (*run)(App& app, const SnapshotArrival& arrival);
};
struct ResetStep {
    const char* name;
    void (*run)(App& app);
};
std::span<const SnapshotStep> snapshot_steps();
std::span<const ResetStep> reset_steps();

// Forgets the verification and synchronisation caches of the recent list.
void reset_repo_view_caches(App& app);

// Reports a message: the status line returns to "就绪" and the result dialog
// shows the message.
void set_status(App& app, std::string message);

// Reports a hint in the notice dialog ("推送提示 · 查看说明").
void set_push_hint(App& app, std::string hint);

}  // namespace tovik
