/*
 * Turns working-tree requests from the UI into running jobs. Each start_* function checks the busy
 * flag, an open repository and its inputs, builds a request value and hands start_operation a
 * closure that sends the job's result through the guard. carry_out_file_action routes each
 * FileAction variant to one of these starters, to the asynchronous diff load, to the opening
 * helpers, or to request_discard. request_discard only parks the paths in pending_discard;
 * settle_discard_confirmation takes them later. The opening helpers resolve the repository root
 * first and report failures through set_status.
 */
#include "app/worktree_actions.hpp"

#include "util/overloaded.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "git/git_commands.hpp"
#include "git/git_runner.hpp"
#include "git/repo_open.hpp"
#include "platform/fs.hpp"
#include "platform/temp_copy.hpp"
#include "util/text.hpp"
#include "worktree/commit_job.hpp"
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fmt/format.h>
#include "platform/entry_removal.hpp"
#include "worktree/discard.hpp"
#include "worktree/open_files.hpp"
#include <unordered_set>
#include "worktree/gitignore.hpp"
#include <optional>
#include <set>
#include "worktree/stage.hpp"
#include "app/diff_jobs.hpp"
#include "worktree/worktree.hpp"
#include <cmath>

namespace tovik {

bool start_commit_job(App& app) {
    if (app.op.busy || app.repo.repo_path.empty()) return false;
    const RepoSnapshot* snapshot = app.current_snapshot();
    // A null snapshot also reads as nothing staged, so the dereference of snapshot->entries
    // further down is only reached with a snapshot.
    const bool any_staged =
        snapshot && std::any_of(snapshot->entries.begin(), snapshot->entries.end(),
                                [](const StatusEntry& entry) { return entry.staged; });
    if (!any_staged) {
        set_status(app, "请先选择并暂存文件");
        return false;
    }
    // The trim only tests for blankness; the request and committing_message both get the message
    // untrimmed.
    if (trim(app.worktree.commit_message).empty()) {
        set_status(app, "提交信息不能为空");
        return false;
    }
    const IdentityStore& store = app.identity.identity_store;
    const IdentityProfile* active = nullptr;
    // The active id must match a saved profile. An id whose profile is gone leaves active null and
    // gives the same message as having no id.
    if (store.active_id) {
        for (const IdentityProfile& profile : store.profiles) {
            if (profile.id == *store.active_id) {
                active = &profile;
                break;
            }
        }
    }
    if (!active) {
        set_status(app, "请先到配置中保存并启用一个提交身份");
        return false;
    }
    CommitRequest request =
        make_commit_request(app.repo.repo_path, app.worktree.commit_message, snapshot->entries, active->name, active->email);
    // This is set before start_operation is called, so it holds the message whether or not the job
    // starts.
    app.op.committing_message = app.worktree.commit_message;
    // The request is moved into the closure, so the job works on its own copy and not on App.
    return start_operation(app, "正在创建提交…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(commit_job(request)));
    });
}

bool settle_discard_confirmation(App& app, bool cancel, bool confirm) {
    std::optional<std::vector<std::string>>& pending = app.worktree.worktree_selection.pending_discard;
    if (!pending) return false;
    // A frame with neither flag keeps the list pending. Cancel drops it, even if confirm is also
    // set.
    if (cancel || !confirm) {
        if (cancel) pending.reset();
        return false;
    }
    // The list is taken and reset before the busy and repository checks, so a refused confirm
    // still ends the confirmation.
    std::vector<std::string> paths = std::move(*pending);
    pending.reset();
    if (app.op.busy || app.repo.repo_path.empty() || paths.empty()) return false;
    DiscardRequest request{app.repo.repo_path, std::move(paths)};
    return start_operation(app, "正在放弃更改…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(discard_changes_job(request)));
    });
}

bool start_add_to_gitignore(App& app, std::vector<std::string> paths) {
    if (app.op.busy || app.repo.repo_path.empty() || paths.empty()) return false;
    GitignoreRequest request{app.repo.repo_path, std::move(paths)};
    return start_operation(app, "正在更新 .gitignore…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(add_to_gitignore_job(request)));
    });
}

bool start_stage_paths(App& app, std::vector<std::string> paths, bool stage) {
    if (app.op.busy || app.repo.repo_path.empty() || paths.empty()) return false;
    StageRequest request{app.repo.repo_path, std::move(paths), stage};
    // A rename row stands for both of its paths, as in the commit.
    if (!stage && app.current_snapshot())
        request.rename_sources = staged_rename_sources(request.paths, app.current_snapshot()->entries);
    return start_operation(app, stage ? "正在暂存…" : "正在取消暂存…",
                           [request = std::move(request)](OperationGuard& guard) {
                               guard.send(OperationResult(stage_paths_job(request)));
                           });
}

namespace {

// Discarding the shown file makes its diff meaningless before the user even
// confirms; a load still on its way is dropped by the generation.
void request_discard(App& app, std::vector<std::string> paths) {
    if (app.worktree.diff_path && std::find(paths.begin(), paths.end(), *app.worktree.diff_path) != paths.end()) {
        app.worktree.diff_generation += 1;
        app.worktree.diff_path.reset();
        app.worktree.diff_text.clear();
        app.worktree.hunk_states.clear();
    }
    // This only records the paths; no job starts until settle_discard_confirmation confirms them.
    app.worktree.worktree_selection.pending_discard = std::move(paths);
}

}  // namespace

void carry_out_file_action(App& app, FileAction action) {
    // The action is taken by value, so each handler can move its paths out into the starter.
    std::visit(Overloaded{
                   [&](file_action::SelectDiff& a) { load_worktree_diff_async(app, a.path, a.staged); },
                   [&](file_action::Stage& a) {
                       // This repeats the starter's guard. The bool result is dropped, so a
                       // refused stage shows no message.
                       if (app.op.busy || app.repo.repo_path.empty() || a.paths.empty()) return;
                       start_stage_paths(app, std::move(a.paths), a.stage);
                   },
                   [&](file_action::AddToGitignore& a) {
                       if (app.op.busy || app.repo.repo_path.empty() || a.paths.empty()) return;
                       start_add_to_gitignore(app, std::move(a.paths));
                   },
                   [&](file_action::OpenFile& a) { open_worktree_file(app, a.path); },
                   [&](file_action::OpenHeadVersion& a) { open_head_version(app, a.path); },
                   [&](file_action::RevealInExplorer& a) { reveal_in_explorer(app, a.path); },
                   [&](file_action::Discard& a) { request_discard(app, std::move(a.paths)); },
                   [](file_action::NoAction&) {},
               },
               action);
}

std::optional<ShownDiff> shown_worktree_diff(const App& app) {
    if (!app.worktree.diff_path) return std::nullopt;
    return ShownDiff{*app.worktree.diff_path, app.worktree.diff_staged};
}

bool workspace_interactive(const App& app) {
    // Any of the three blocks: an open commit box, an open check-out dialog, or a rollback_task
    // holding anything other than monostate.
    return !app.worktree.commit_box_open && !app.branches.checkout_remote_dialog &&
           std::holds_alternative<std::monostate>(app.history.rollback_task);
}

std::string diff_pane_title(const App& app) {
    if (!app.worktree.diff_path) return "代码差异";
    // For example, the staged diff of "src/a.cpp" gives "已暂存差异  ·  src/a.cpp". Lossy decoding lets
    // paths that are not valid UTF-8 still display.
    return fmt::format("{}  ·  {}", app.worktree.diff_staged ? "已暂存差异" : "未暂存差异",
                       decode_utf8_lossy(*app.worktree.diff_path));
}

namespace {

// Runs one opening operation in the open repository's root; a failure of
// either goes to the result dialog.
template <typename Operation>
void in_open_repository(App& app, Operation operation) {
    // The root is resolved on every call. If that fails, the operation does not run.
    Result<std::string> root = resolve_repo_root(app.repo.repo_path);
    if (!root) {
        set_status(app, root.take_error());
        return;
    }
    // Success says nothing; only an error reaches set_status.
    auto done = operation(root.value());
    if (!done) set_status(app, done.take_error());
}

}  // namespace

void open_worktree_file(App& app, const std::string& relative, const platform::DesktopLaunchers& launchers) {
    // The lambda's call resolves to the overload that takes the root string, not back to this App
    // overload.
    in_open_repository(app, [&](const std::string& root) { return open_worktree_file(root, relative, launchers); });
}

void open_head_version(App& app, const std::string& relative, const platform::DesktopLaunchers& launchers) {
    in_open_repository(app, [&](const std::string& root) { return open_head_version(root, relative, launchers); });
}

void reveal_in_explorer(App& app, const std::string& relative, const platform::DesktopLaunchers& launchers) {
    in_open_repository(app, [&](const std::string& root) { return reveal_in_explorer(root, relative, launchers); });
}

}  // namespace tovik
