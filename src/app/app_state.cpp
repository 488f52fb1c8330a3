#include "app/app_state.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/diff_jobs.hpp"
#include "app/history_actions.hpp"
#include "app/identity_actions.hpp"
#include "app/preferences.hpp"
#include "git/repo_open.hpp"
#include "history/history_scope.hpp"
#include "identity/identity_types.hpp"
#include "platform/fs.hpp"
#include "settings/recent_repos.hpp"
#include "settings/repo_bindings.hpp"
#include "settings/settings.hpp"
#include "sync/remote_monitor.hpp"
#include "util/text.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {

namespace {


// At start-up every problem must stay visible: a later warning is added on a
// line of its own instead of replacing one that says a store is read-only.
void report_startup_problem(App& app, const std::string& text) {
    app.status.status_text = "就绪";
    if (app.status.result_message && !app.status.result_message->empty()) {
        app.status.result_message = *app.status.result_message + "\n" + text;
    } else {
        app.status.result_message = text;
    }
}

}  // namespace

App load_app_state() { return load_app_state(std::chrono::steady_clock::now()); }

App load_app_state(std::chrono::steady_clock::time_point now) {
    App app(now);

    // 1. The recent list; any failure gives an empty list without a message.
    RecentReposLoad recent = load_recent_repositories(recent_repos_path());
    app.recent.recent_repos = std::move(recent.entries);
    app.recent.recent_repos_damaged = recent.damaged;

    // 2. The identity store; a failed load leaves an empty store that is never written.
    std::optional<std::string> identity_warning;
    IdentityResult<IdentityStore> identities = load_identity_store();
    if (identities) {
        app.identity.identity_store = std::move(*identities);
    } else {
        identity_warning = identities.error().text();
        IdentityStore empty;
        Result<std::string> path = identity_store_path();
        if (path) empty.path = *path;
        empty.writable = false;
        app.identity.identity_store = std::move(empty);
    }

    // 3. The profiles shown in the picker and the editor.
    app.identity.identity_profiles = app.identity.identity_store.profiles;

    // 4. The bindings.
    BindingStoreLoad bindings = load_binding_store();
    app.settings.binding_store = std::move(bindings.store);
    const std::optional<std::string> binding_warning = std::move(bindings.message);

    // 5. The identity editor starts on the active identity.
    std::optional<size_t> active_index;
    if (app.identity.identity_store.active_id) {
        for (size_t i = 0; i < app.identity.identity_profiles.size(); ++i) {
            if (app.identity.identity_profiles[i].id == *app.identity.identity_store.active_id) {
                active_index = i;
                break;
            }
        }
    }
    if (active_index) {
        const IdentityProfile& profile = app.identity.identity_profiles[*active_index];
        app.settings.editor_name = profile.name;
        app.settings.editor_email = profile.email;
        app.settings.editor_label = profile.label;
        app.settings.editor_profile_index = active_index;
        app.recent.show_all_repositories = binding_warning.has_value();
    } else {
        app.recent.show_all_repositories = true;
    }

    // 6. The load warnings, identity store first.
    std::string warnings;
    const std::optional<std::string>* all_warnings[] = {&identity_warning, &binding_warning};
    for (const std::optional<std::string>* warning : all_warnings) {
        if (!warning->has_value()) continue;
        if (!warnings.empty()) warnings += "\n";
        warnings += **warning;
    }
    if (!warnings.empty()) app.status.result_message = warnings;

    // 7. Where every later save of the recent list goes.
    app.recent.recent_repos_file = recent_repos_path();

    // 8. Every other member has its initial value from the constructor.

    // 9. Bound repositories missing from the recent list.
    const size_t restored = restore_recent_from_bindings(app.recent.recent_repos, app.settings.binding_store.bindings,
                                                         [](const std::string& p) { return is_git_repository_dir(p); });
    if (restored > 0) {
        if (Status saved = save_recent_list(app, app.recent.recent_repos); saved) {
            app.status.status_text = fmt::format("已从仓库关联记录恢复 {} 个最近仓库", restored);
        } else {
            report_startup_problem(app, fmt::format("恢复最近仓库记录失败：{}", saved.error()));
        }
    }

    // 10. The automatic-fetch settings; the file is never rewritten here.
    Result<std::string> prefs_path = preferences_file_path();
    Result<Preferences> prefs = prefs_path ? read_preferences(*prefs_path) : Result<Preferences>(Failure{prefs_path.error()});
    if (!prefs) {
        report_startup_problem(app, fmt::format("读取自动获取设置失败：{}", prefs.error()));
    } else {
        app.sync.monitor.auto_fetch = prefs->auto_fetch;
        set_auto_fetch_interval(app, prefs->fetch_interval_seconds, now);
    }
    return app;
}

void apply_repository_snapshot(App& app, RepoSnapshot snapshot, bool add_to_recent) {
    apply_repository_snapshot(app, std::make_shared<const RepoSnapshot>(std::move(snapshot)), add_to_recent);
}

namespace {

// ---- What each feature does when a new snapshot arrives ----

void snapshot_recent_counts(App& app, const SnapshotArrival& arrival) {
    const RepoSnapshot& snapshot = *arrival.snapshot;
    // A page read before the status knows none of the counts: the last ones
    // stay until the whole snapshot brings them.
    if (!snapshot.status_complete) return;
    const std::string& folder = snapshot.path;
    if (snapshot.has_ahead_behind) {
        app.sync.repo_behind_counts[folder] = snapshot.behind;
        app.sync.repo_ahead_counts[folder] = snapshot.ahead;
    } else {
        app.sync.repo_behind_counts.erase(folder);
        app.sync.repo_ahead_counts.erase(folder);
    }
    if (snapshot.change_count != 0) {
        app.sync.repo_uncommitted_counts[folder] = snapshot.change_count;
    } else {
        app.sync.repo_uncommitted_counts.erase(folder);
    }
    app.sync.repo_counted_at[folder] = std::chrono::steady_clock::now();
    app.sync.repo_without_repository.erase(folder);
}

void snapshot_folder_and_name(App& app, const SnapshotArrival& arrival) {
    const std::string& folder = arrival.snapshot->path;
    app.repo.repo_path = folder;
    std::optional<std::string> name = platform::final_component(folder);
    app.repo.repo_name = name && is_valid_utf8(*name) ? *name : folder;
}

// A blank editor with no identity chosen takes the repository's own identity.
void snapshot_editor_identity(App& app, const SnapshotArrival& arrival) {
    if (!app.settings.editor_profile_index && trim(app.settings.editor_name).empty() &&
        trim(app.settings.editor_email).empty()) {
        app.settings.editor_name = arrival.snapshot->user_name.value_or(std::string());
        app.settings.editor_email = arrival.snapshot->user_email.value_or(std::string());
    }
}

// The selected history row follows its commit; this step still sees the
// previous snapshot in the record.
void snapshot_history_row(App& app, const SnapshotArrival& arrival) {
    const RepoSnapshot& next = *arrival.snapshot;
    std::optional<size_t> follow;
    bool lost = false;
    if (app.history.selected_history_row && app.repo.snapshot &&
        *app.history.selected_history_row < app.repo.snapshot->commits.size()) {
        // A history shared with the old snapshot keeps every row in place.
        if (next.commits.shares_store_with(app.repo.snapshot->commits)) {
            follow = app.history.selected_history_row;
        } else {
            follow = next.commits.find(app.repo.snapshot->commits[*app.history.selected_history_row].hash());
        }
        lost = !follow;
    }
    app.history.selected_history_row = follow;
    if (lost) reset_history_selection(app);
}

void snapshot_install(App& app, const SnapshotArrival& arrival) { app.repo.snapshot = arrival.snapshot; }

// The shown diff follows the new state. The loaders put a placeholder into
// diff_text; the old text is put back so it stays visible until the new one
// arrives. A working-tree diff whose file lost that change is cleared instead.
// A diff is loaded again only when what its load read has changed since:
// most snapshots (a change elsewhere in the working tree, a fetch) leave it
// as it is, and loading a large one again for each is most of the work of a
// window nobody touches.
void snapshot_shown_diff(App& app, const SnapshotArrival&) {
    const RepoSnapshot& current = *app.repo.snapshot;
    App::Worktree& wt = app.worktree;
    if (app.history.selected_history_row) {
        const std::string hash = current.commits[*app.history.selected_history_row].hash();
        if (starts_with(wt.diff_key, "commit:") && commit_diff_key(hash, wt.diff_path) == wt.diff_key)
            follow_shown_diff(app);
    } else if (wt.diff_path && (starts_with(wt.diff_key, "staged:") || starts_with(wt.diff_key, "unstaged:"))) {
        bool still_changed = false;
        for (const StatusEntry& entry : current.entries) {
            if (entry.path == *wt.diff_path && (wt.diff_staged ? entry.staged : entry.unstaged)) {
                still_changed = true;
                break;
            }
        }
        if (still_changed) {
            follow_shown_diff(app);
        } else {
            wt.diff_generation += 1;
            wt.diff_rx.reset();
            wt.diff_stop.request_stop();
            wt.diff_key.clear();
            wt.diff_text.clear();
            wt.hunk_states.clear();
            wt.diff_path.reset();
            wt.diff_basis.reset();
            wt.diff_landing = DiffLanding{};
        }
    }
}

// A newly opened folder joins the recent list.
void snapshot_recent_entry(App& app, const SnapshotArrival& arrival) {
    if (arrival.add_to_recent && !app.repo.repo_path.empty() &&
        append_recent_folder(app.recent.recent_repos, app.repo.repo_path)) {
        if (Status saved = save_recent_list(app, app.recent.recent_repos); !saved) {
            set_status(app, saved.error());
        }
    }
}

constexpr SnapshotStep kSnapshotSteps[] = {
    {"sync: counts of the recent list", snapshot_recent_counts},
    {"repo: folder and name", snapshot_folder_and_name},
    {"settings: editor identity", snapshot_editor_identity},
    {"history: selected row", snapshot_history_row},
    {"repo: install", snapshot_install},
    {"worktree: shown diff", snapshot_shown_diff},
    {"recent: new folder", snapshot_recent_entry},
};

// ---- What each feature forgets when the open repository goes ----

void reset_settings(App& app) { app.settings.form_remote.reset(); }

void reset_status(App& app) {
    app.status.init_candidate.reset();
    app.status.pending_push_hint.reset();
}

void reset_op(App& app) {
    app.op.push_after_bind = false;
    app.op.pending_recovery_point.reset();
    app.op.pending_history_branch.reset();
    app.op.pending_scope_rename.reset();
}

// The new-branch form's text is the user's, not the repository's: it stays.
void reset_branches(App& app) {
    std::string typed = std::move(app.branches.new_branch_name);
    app.branches = App::Branches{};
    app.branches.new_branch_name = std::move(typed);
}

void reset_sync(App& app) {
    app.sync.add_origin_url.reset();
    app.sync.push_plan.reset();
    app.sync.push_plan_build.reset();
    app.sync.selective_range_rx.reset();
    reset_remote_monitor(app.sync.monitor);
}

void reset_worktree(App& app) {
    App::Worktree& wt = app.worktree;
    wt.worktree_selection = WorktreeSelection{};
    wt.worktree_split = 0.5f;
    wt.diff_staged = false;
    wt.commit_box_open = false;
    wt.diff_rx.reset();
    wt.diff_stop.request_stop();
    wt.diff_key.clear();
    wt.diff_path.reset();
    wt.diff_text.clear();
    wt.hunk_states.clear();
    wt.hunk_rollback_request.reset();
    wt.diff_basis.reset();
    wt.diff_landing = DiffLanding{};
}

void reset_history(App& app) {
    App::History& h = app.history;
    h.history_scope = HistoryScope::all();
    h.selected_history_row.reset();
    h.selected_commit_set.clear();
    h.selected_commit.reset();
    h.commit_files_id.reset();
    h.commit_files.clear();
    h.commit_files_rx.reset();
    h.commit_files_loading = false;
    h.view_cache.clear();
}

void reset_repo(App& app) { app.repo.snapshot.reset(); }

constexpr ResetStep kResetSteps[] = {
    {"settings", reset_settings}, {"status", reset_status},     {"op", reset_op},
    {"branches", reset_branches}, {"sync", reset_sync},         {"worktree", reset_worktree},
    {"history", reset_history},   {"repo", reset_repo},
};

}  // namespace

std::span<const SnapshotStep> snapshot_steps() { return kSnapshotSteps; }

std::span<const ResetStep> reset_steps() { return kResetSteps; }

void apply_repository_snapshot(App& app, std::shared_ptr<const RepoSnapshot> snapshot, bool add_to_recent) {
    if (!snapshot) return;
    const SnapshotArrival arrival{std::move(snapshot), add_to_recent};
    for (const SnapshotStep& step : snapshot_steps()) step.run(app, arrival);
}

Status save_recent_list(App& app, const std::vector<std::string>& entries) {
    if (app.recent.recent_repos_damaged) {
        Result<std::optional<std::string>> aside = set_aside_damaged_recent_file(app.recent.recent_repos_file);
        if (!aside) return Failure{fmt::format("无法保存最近仓库列表：无法移走已损坏的原文件：{}", aside.error())};
        app.recent.recent_repos_damaged = false;
    }
    return save_recent_repositories(app.recent.recent_repos_file, entries);
}

void reset_repository_state(App& app) {
    for (const ResetStep& step : reset_steps()) step.run(app);
}

void reset_repo_view_caches(App& app) {
    app.identity.reverify_context.reset();
    app.identity.remote_check_results.clear();
    app.identity.remote_check_times.clear();
    app.identity.user_checked_repos.clear();
    app.identity.remote_check_rx.reset();
    app.sync.repo_behind_counts.clear();
    app.sync.repo_ahead_counts.clear();
    app.sync.repo_fetched_at.clear();
    app.sync.repo_cache_generation += 1;
}

void set_status(App& app, std::string message) {
    app.status.status_text = "就绪";
    app.status.result_message = std::move(message);
}

void set_push_hint(App& app, std::string hint) {
    app.status.status_text = "推送提示 · 查看说明";
    app.status.push_hint = std::move(hint);
}

}  // namespace tovik
