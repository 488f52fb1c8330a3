#include "app/app_state.hpp"

#include <fmt/format.h>

#include "settings/repo_bindings.hpp"
#include "settings/settings.hpp"
#include "settings/recent_repos.hpp"
#include "git/repo_open.hpp"
#include "history/history_scope.hpp"
#include "identity/identity_types.hpp"
#include "platform/fs.hpp"
#include "app/app.hpp"
#include "app/preferences.hpp"
#include "sync/monitor_types.hpp"
#include "util/text.hpp"
#include "app/diff_jobs.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {

namespace {


// At start-up every problem must stay visible: a later warning is added on a
// line of its own instead of replacing one that says a store is read-only.
void report_startup_problem(App& app, const std::string& text) {
    app.status_text = "就绪";
    if (app.result_message && !app.result_message->empty()) {
        app.result_message = *app.result_message + "\n" + text;
    } else {
        app.result_message = text;
    }
}

}  // namespace

App load_app_state() { return load_app_state(std::chrono::steady_clock::now()); }

App load_app_state(std::chrono::steady_clock::time_point now) {
    App app(now);

    // 1. The recent list; any failure gives an empty list without a message.
    RecentReposLoad recent = load_recent_repositories(recent_repos_path());
    app.recent_repos = std::move(recent.entries);
    app.recent_repos_damaged = recent.damaged;

    // 2. The identity store; a failed load leaves an empty store that is never written.
    std::optional<std::string> identity_warning;
    IdentityResult<IdentityStore> identities = load_identity_store();
    if (IdentityStore* store = std::get_if<IdentityStore>(&identities)) {
        app.identity_store = std::move(*store);
    } else {
        identity_warning = std::get<IdentityStoreError>(identities).text();
        IdentityStore empty;
        Result<std::string> path = identity_store_path();
        if (path) empty.path = *path;
        empty.writable = false;
        app.identity_store = std::move(empty);
    }

    // 3. The profiles shown in the picker and the editor.
    app.identity_profiles = app.identity_store.profiles;

    // 4. The bindings.
    BindingStoreLoad bindings = load_binding_store();
    app.binding_store = std::move(bindings.store);
    const std::optional<std::string> binding_warning = std::move(bindings.message);

    // 5. The identity editor starts on the active identity.
    std::optional<size_t> active_index;
    if (app.identity_store.active_id) {
        for (size_t i = 0; i < app.identity_profiles.size(); ++i) {
            if (app.identity_profiles[i].id == *app.identity_store.active_id) {
                active_index = i;
                break;
            }
        }
    }
    if (active_index) {
        const IdentityProfile& profile = app.identity_profiles[*active_index];
        app.editor_name = profile.name;
        app.editor_email = profile.email;
        app.editor_label = profile.label;
        app.editor_profile_index = active_index;
        app.show_all_repositories = binding_warning.has_value();
    } else {
        app.show_all_repositories = true;
    }

    // 6. The load warnings, identity store first.
    std::string warnings;
    const std::optional<std::string>* all_warnings[] = {&identity_warning, &binding_warning};
    for (const std::optional<std::string>* warning : all_warnings) {
        if (!warning->has_value()) continue;
        if (!warnings.empty()) warnings += "\n";
        warnings += **warning;
    }
    if (!warnings.empty()) app.result_message = warnings;

    // 7. Where every later save of the recent list goes.
    app.recent_repos_file = recent_repos_path();

    // 8. Every other member has its initial value from the constructor.

    // 9. Bound repositories missing from the recent list.
    const size_t restored = restore_recent_from_bindings(app.recent_repos, app.binding_store.bindings,
                                                         [](const std::string& p) { return is_git_repository_dir(p); });
    if (restored > 0) {
        if (Status saved = save_recent_list(app, app.recent_repos); saved) {
            app.status_text = fmt::format("已从仓库关联记录恢复 {} 个最近仓库", restored);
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
        app.monitor.auto_fetch = prefs->auto_fetch;
        set_auto_fetch_interval(app, prefs->fetch_interval_seconds, now);
    }
    return app;
}

void apply_repository_snapshot(App& app, RepoSnapshot snapshot, bool add_to_recent) {
    apply_repository_snapshot(app, std::make_shared<const RepoSnapshot>(std::move(snapshot)), add_to_recent);
}

void apply_repository_snapshot(App& app, std::shared_ptr<const RepoSnapshot> snapshot, bool add_to_recent) {
    if (!snapshot) return;
    const std::string& folder = snapshot->path;

    // 1. The counts shown on the recent list.
    if (snapshot->has_ahead_behind) {
        app.repo_behind_counts[folder] = snapshot->behind;
        app.repo_ahead_counts[folder] = snapshot->ahead;
    } else {
        app.repo_behind_counts.erase(folder);
        app.repo_ahead_counts.erase(folder);
    }
    if (snapshot->change_count != 0) {
        app.repo_uncommitted_counts[folder] = snapshot->change_count;
    } else {
        app.repo_uncommitted_counts.erase(folder);
    }
    app.repo_counted_at[folder] = std::chrono::steady_clock::now();

    // 2. The folder and its name.
    app.repo_path = folder;
    std::optional<std::string> name = platform::final_component(folder);
    app.repo_name = name && is_valid_utf8(*name) ? *name : folder;

    // 3. A blank editor with no identity chosen takes the repository's own identity.
    if (!app.editor_profile_index && trim(app.editor_name).empty() && trim(app.editor_email).empty()) {
        app.editor_name = snapshot->user_name.value_or(std::string());
        app.editor_email = snapshot->user_email.value_or(std::string());
    }

    // 4. The selected history row follows its commit.
    std::optional<size_t> follow;
    bool lost = false;
    if (app.selected_history_row && app.snapshot && *app.selected_history_row < app.snapshot->commits.size()) {
        const std::string& hash = app.snapshot->commits[*app.selected_history_row].hash;
        for (size_t i = 0; i < snapshot->commits.size(); ++i) {
            if (snapshot->commits[i].hash == hash) {
                follow = i;
                break;
            }
        }
        lost = !follow;
    }
    app.selected_history_row = follow;
    if (lost) reset_history_selection(app);

    // 5. The new state.
    app.snapshot = std::move(snapshot);
    const RepoSnapshot& current = *app.snapshot;

    // 6. The shown diff follows the new state. The loaders put a placeholder
    // into diff_text; the old text is put back so it stays visible until
    // the new one arrives. A working-tree diff whose file lost that change
    // is cleared instead.
    if (app.selected_history_row) {
        const std::string& hash = current.commits[*app.selected_history_row].hash;
        if (starts_with(app.diff_key, "commit:") && !app.diff_rx && app.diff_path &&
            commit_diff_key(hash, app.diff_path) == app.diff_key) {
            std::string shown = app.diff_text;
            load_commit_diff_async(app, hash, app.diff_path);
            app.diff_text = std::move(shown);
        }
    } else if (app.diff_path && (starts_with(app.diff_key, "staged:") || starts_with(app.diff_key, "unstaged:"))) {
        bool still_changed = false;
        for (const StatusEntry& entry : current.entries) {
            if (entry.path == *app.diff_path && (app.diff_staged ? entry.staged : entry.unstaged)) {
                still_changed = true;
                break;
            }
        }
        if (still_changed) {
            std::string shown = app.diff_text;
            load_worktree_diff_async(app, std::string(*app.diff_path), app.diff_staged);
            app.diff_text = std::move(shown);
        } else {
            app.diff_generation += 1;
            app.diff_rx.reset();
            app.diff_key.clear();
            app.diff_text.clear();
            app.hunk_states.clear();
            app.diff_path.reset();
        }
    }

    // 7. A newly opened folder joins the recent list.
    if (add_to_recent && !app.repo_path.empty() && append_recent_folder(app.recent_repos, app.repo_path)) {
        if (Status saved = save_recent_list(app, app.recent_repos); !saved) {
            set_status(app, saved.error());
        }
    }
}

Status save_recent_list(App& app, const std::vector<std::string>& entries) {
    if (app.recent_repos_damaged) {
        Result<std::optional<std::string>> aside = set_aside_damaged_recent_file(app.recent_repos_file);
        if (!aside) return Failure{fmt::format("无法保存最近仓库列表：无法移走已损坏的原文件：{}", aside.error())};
        app.recent_repos_damaged = false;
    }
    return save_recent_repositories(app.recent_repos_file, entries);
}

void reset_repository_state(App& app) {
    app.editor_repo_scope.reset();
    app.add_origin_url.reset();
    app.push_after_bind = false;
    app.init_candidate.reset();

    app.history_scope = HistoryScope::all();

    app.checkout_remote_dialog.reset();
    app.create_remote_branch_dialog.reset();
    app.set_upstream_dialog.reset();
    app.rename_branch_dialog.reset();
    app.delete_branch_dialog.reset();

    app.pending_recovery_point.reset();
    app.push_plan.reset();
    app.pending_push_hint.reset();
    app.pending_history_branch.reset();
    app.pending_scope_rename.reset();

    app.worktree_selection = WorktreeSelection{};
    app.worktree_split = 0.5f;
    app.diff_staged = false;
    app.commit_box_open = false;

    reset_remote_monitor(app.monitor);

    app.snapshot.reset();

    app.selected_history_row.reset();
    app.selected_commit_set.clear();
    app.selected_commit.reset();
    app.commit_files_id.reset();
    app.commit_files.clear();
    app.commit_files_rx.reset();
    app.commit_files_loading = false;

    app.diff_rx.reset();
    app.diff_key.clear();
    app.diff_path.reset();
    app.diff_text.clear();
    app.hunk_states.clear();
    app.hunk_rollback_request.reset();
}

void reset_repo_view_caches(App& app) {
    app.reverify_context.reset();
    app.remote_check_results.clear();
    app.remote_check_times.clear();
    app.user_checked_repos.clear();
    app.remote_check_rx.reset();
    app.repo_behind_counts.clear();
    app.repo_ahead_counts.clear();
    app.repo_fetched_at.clear();
    app.repo_cache_generation += 1;
}

void set_status(App& app, std::string message) {
    app.status_text = "就绪";
    app.result_message = std::move(message);
}

void set_push_hint(App& app, std::string hint) {
    app.status_text = "推送提示 · 查看说明";
    app.push_hint = std::move(hint);
}

}  // namespace tovik
