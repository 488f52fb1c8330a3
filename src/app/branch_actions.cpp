/*
 * Turns the branch panel's choices and the branch windows' confirmations into background git jobs
 * and window state on App. Each start method drops its request while app.op.busy is set. Otherwise
 * it hands start_operation a lambda that owns copies of the request, and the job sends one
 * OperationResult back. Window openings check the snapshot and copy the branch's present tip into
 * the window state, so the confirmed request carries the commit the user saw. Follow-ups such as
 * pending_history_branch, pending_recovery_point and pending_scope_rename are stored only when
 * app.op.busy, read again after the start, shows that a job began.
 */
#include "app/branch_actions.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/history_actions.hpp"
#include "app/jobs.hpp"
#include "app/modal_guard.hpp"
#include "branches/branch_names.hpp"
#include "branches/local_branch_jobs.hpp"
#include "branches/remote_branch_jobs.hpp"
#include "branches/upstream_job.hpp"
#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "history/history_scope.hpp"
#include "identity/identity_types.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// What every window opening needs before it looks at the branch.
bool can_open_window(const App& app) { return !app.op.busy && !app.repo.repo_path.empty() && app.repo.snapshot; }

// Looks a branch up in one of the snapshot's name-to-commit maps and gives null when the name is
// absent. The pointer is into the map and lives only as long as it does, which is why callers copy
// *tip into their window state.
const std::string* tip_of(const std::map<std::string, std::string>& tips, const std::string& name) {
    const auto it = tips.find(name);
    return it == tips.end() ? nullptr : &it->second;
}

// Copies the active profile, or gives nullopt when none is active, so a request carried to a
// worker never points into the identity store.
std::optional<IdentityProfile> active_identity_copy(const App& app) {
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) return *active;
    return std::nullopt;
}

}  // namespace

void start_switch_branch(App& app, std::string branch) {
    // Switching is refused while a job runs, while the check-out window is open, or with no
    // repository open.
    if (app.op.busy || app.branches.checkout_remote_dialog || app.repo.repo_path.empty()) return;
    // Asking for the branch already checked out starts no job: it only shows that branch's
    // history.
    if (const RepoSnapshot* snapshot = app.current_snapshot(); snapshot && snapshot->head == branch) {
        set_history_scope(app, HistoryScope::local(std::move(branch)));
        return;
    }
    // The history selection is cleared and the target kept in pending_history_branch before the
    // job starts.
    reset_history_selection(app);
    app.op.pending_history_branch = branch;
    // The lambda captures its own copies of the path and name, so the job reads nothing from App
    // while it runs.
    start_operation(app, "正在切换本地分支…", [repo_path = app.repo.repo_path, branch = std::move(branch)](OperationGuard& guard) {
        guard.send(OperationResult(switch_branch(repo_path, branch)));
    });
}

void start_delete_local_branch(App& app, DeleteLocalBranchRequest request) {
    if (app.op.busy) return;
    // The request is moved into the lambda; the job's return value goes back wrapped in one
    // OperationResult, as in the other start methods.
    start_operation(app, "正在删除本地分支…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(delete_local_branch(request)));
    });
}

void start_rename_local_branch(App& app, RenameLocalBranchRequest request) {
    if (app.op.busy) return;
    start_operation(app, "正在重命名本地分支…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(rename_local_branch(request)));
    });
}

void start_delete_remote_branch(App& app, DeleteRemoteBranchRequest request) {
    if (app.op.busy) return;
    start_operation(app, "正在删除远程分支…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(delete_remote_branch(request)));
    });
}

void start_create_remote_branch(App& app, CreateRemoteBranchRequest request) {
    if (app.op.busy) return;
    start_operation(app, "正在创建远程分支…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(create_remote_branch(request)));
    });
}

void start_rename_remote_branch(App& app, RenameRemoteBranchRequest request) {
    if (app.op.busy) return;
    start_operation(app, "正在重命名远程分支…", [request = std::move(request)](OperationGuard& guard) {
        // Unlike the other jobs, the remote rename is handed the request's fields one by one.
        guard.send(OperationResult(rename_remote_branch(
            request.repo_path, request.remote_branch, request.expected_commit_id, request.new_name, request.identity)));
    });
}

void start_set_upstream(App& app, SetUpstreamRequest request) {
    if (app.op.busy) return;
    start_operation(app, "正在设置分支跟踪目标…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(set_upstream(request)));
    });
}

void start_create_and_switch_branch(App& app, std::string branch) {
    if (app.op.busy) return;
    // Uses the repository path at the time of the call; when called from submit_new_branch_form
    // the name is already trimmed and not blank.
    start_operation(app, "正在创建分支…", [repo_path = app.repo.repo_path, branch = std::move(branch)](OperationGuard& guard) {
        guard.send(OperationResult(create_and_switch_branch(repo_path, branch)));
    });
}

void submit_new_branch_form(App& app) {
    // Surrounding spaces never reach git: "  feat " becomes "feat", and a name of only spaces
    // counts as blank.
    std::string name(trim(app.branches.new_branch_name));
    if (name.empty()) {
        set_status(app, "请输入新分支名称");
        return;
    }
    start_create_and_switch_branch(app, std::move(name));
    // Cleared after the start call whether or not a job began, as long as the name was not blank.
    app.branches.new_branch_name.clear();
}

void dispatch_branch_action(App& app, BranchPanelAction action) {
    // One visit for the frame's action; an alternative not named below falls through and nothing
    // is done.
    std::visit(
        [&app](auto&& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, branch_action::ViewCommits>) {
                // Showing history and switching go straight to their callees, which run their own
                // checks; every other case opens a window.
                set_history_scope(app, std::move(a.scope));
            } else if constexpr (std::is_same_v<A, branch_action::SwitchBranch>) {
                start_switch_branch(app, std::move(a.branch));
            } else if constexpr (std::is_same_v<A, branch_action::CheckoutRemote>) {
                open_checkout_remote_dialog(app, a.remote_branch);
            } else if constexpr (std::is_same_v<A, branch_action::CreateRemoteFrom>) {
                open_create_remote_branch_dialog(app, a.remote_branch);
            } else if constexpr (std::is_same_v<A, branch_action::SetUpstream>) {
                open_set_upstream_dialog(app, a.local_branch, a.remote_branch);
            } else if constexpr (std::is_same_v<A, branch_action::Rename>) {
                open_rename_branch_dialog(app, a.kind, a.branch);
            } else if constexpr (std::is_same_v<A, branch_action::Delete>) {
                open_delete_branch_dialog(app, a.kind, a.branch);
            }
        },
        std::move(action));
}

void open_checkout_remote_dialog(App& app, const std::string& remote_branch) {
    // Uses its own guard instead of can_open_window, and unlike the other windows it reports a
    // branch that has left the snapshot in the status line.
    if (app.op.busy || app.branches.checkout_remote_dialog || !app.repo.snapshot) return;
    const std::string* tip = tip_of(app.repo.snapshot->remote_branch_oids, remote_branch);
    if (!tip) {
        set_status(app, "所选远程分支已不存在，请刷新仓库。");
        return;
    }
    // The window starts with the remote branch, its tip as seen now, and a local name proposed
    // from the fetch refspecs.
    app.branches.checkout_remote_dialog = CheckoutRemoteDialog{
        remote_branch, *tip, proposed_local_name(remote_branch, app.repo.snapshot->remote_fetch_refspecs)};
}

void switch_to_existing_from_checkout(App& app, const CheckoutRemoteDialog& dialog) {
    // Only the trimmed name is used; start_switch_branch then applies its own refusals.
    start_switch_branch(app, std::string(trim(dialog.local_name)));
}

void confirm_checkout_remote(App& app, CheckoutRemoteDialog dialog) {
    if (app.op.busy) return;
    // Trimmed once and used twice: as the local name in the request and, after a start, as
    // pending_history_branch.
    std::string local(trim(dialog.local_name));
    CheckoutRemoteBranchRequest request{{},
                                        app.repo.repo_path,
                                        std::move(dialog.remote_branch),
                                        local,
                                        std::move(dialog.remote_commit),
                                        active_identity_copy(app)};
    start_operation(app, "正在拉取并检出远程分支…", [request = std::move(request)](OperationGuard& guard) {
        guard.send(OperationResult(checkout_remote(request)));
    });
    // start_operation may not start a job, so the pending branch is set only when busy shows one
    // began.
    if (app.op.busy) app.op.pending_history_branch = std::move(local);
}

void open_create_remote_branch_dialog(App& app, const std::string& remote_branch) {
    // Refused without a message when a general precondition fails, the window is already open, or
    // the branch has left the snapshot.
    if (!can_open_window(app) || app.branches.create_remote_branch_dialog) return;
    const std::string* tip = tip_of(app.repo.snapshot->remote_branch_oids, remote_branch);
    if (!tip) return;
    // The new name starts empty; the repository path and the source tip are fixed here and travel
    // with the window into the request.
    app.branches.create_remote_branch_dialog = CreateRemoteBranchDialog{app.repo.repo_path, remote_branch, *tip, ""};
}

void confirm_create_remote_branch(App& app, CreateRemoteBranchDialog dialog) {
    // Refused during a fetch before any request is built; the busy check comes later, in
    // start_create_remote_branch.
    if (refuse_while_fetching(app, "正在获取远程状态，请完成后再创建远程分支。")) return;
    // The name goes as typed: the job trims it itself.
    start_create_remote_branch(app, CreateRemoteBranchRequest{{},
                                                              std::move(dialog.repo_path),
                                                              std::move(dialog.source_branch),
                                                              std::move(dialog.new_name),
                                                              std::move(dialog.source_commit),
                                                              active_identity_copy(app)});
}

void open_set_upstream_dialog(App& app, const std::string& local_branch, const std::string& remote_branch) {
    if (!can_open_window(app) || app.branches.set_upstream_dialog) return;
    const RepoSnapshot& snapshot = *app.repo.snapshot;
    const std::string* local_tip = tip_of(snapshot.local_branch_oids, local_branch);
    const std::string* remote_tip = tip_of(snapshot.remote_branch_oids, remote_branch);
    // Both tips must still be in the snapshot; the window then holds both commits for the request.
    if (!local_tip || !remote_tip) return;
    // Two short git runs on this thread: the window shows the upstream the
    // branch has now, and the job later insists on it.
    Result<std::string> root = resolve_repo_root(app.repo.repo_path);
    // Any git failure here keeps the window closed without a status message.
    if (!root) return;
    Result<std::optional<std::string>> upstream = read_branch_upstream(root.value(), local_branch);
    if (!upstream) return;
    // The upstream read from git, a name or nullopt, is kept in the window and later passed on as
    // current_upstream by confirm_set_upstream.
    app.branches.set_upstream_dialog = SetUpstreamDialog{
        app.repo.repo_path, local_branch, *local_tip, remote_branch, *remote_tip, std::move(upstream.value()), false};
}

void open_rename_branch_dialog(App& app, BranchKind kind, const std::string& branch) {
    // Any kind other than None and Local is handled as a remote-tracking branch.
    if (!can_open_window(app) || app.branches.rename_branch_dialog || kind == BranchKind::None) return;
    const RepoSnapshot& snapshot = *app.repo.snapshot;
    BranchTargetDialog dialog;
    dialog.branch = branch;
    dialog.repo_path = app.repo.repo_path;
    if (kind == BranchKind::Local) {
        const std::string* tip = tip_of(snapshot.local_branch_oids, branch);
        if (!tip) return;
        dialog.kind = BranchKind::Local;
        dialog.expected_commit_id = *tip;
        // A local rename starts with the full old name in the input field.
        dialog.input = branch;
    } else {
        const std::string* tip = tip_of(snapshot.remote_branch_oids, branch);
        Result<RemoteBranchParts> parts = split_remote_branch(branch, snapshot.remote_fetch_refspecs);
        // The branch must still have a tip and its name must split by the fetch refspecs;
        // otherwise the window stays closed.
        if (!tip || !parts) return;
        dialog.kind = BranchKind::RemoteTracking;
        dialog.expected_commit_id = *tip;
        // A remote rename's input starts with only the branch part that split_remote_branch
        // returns, not the whole remote-tracking name.
        dialog.input = std::move(parts->branch);
    }
    app.branches.rename_branch_dialog = std::move(dialog);
}

void open_delete_branch_dialog(App& app, BranchKind kind, const std::string& branch) {
    if (!can_open_window(app) || app.branches.delete_branch_dialog || kind == BranchKind::None) return;
    const RepoSnapshot& snapshot = *app.repo.snapshot;
    const std::string* tip = nullptr;
    if (kind == BranchKind::Local) {
        // The checked-out branch can't be deleted, so its window never opens.
        if (branch == snapshot.head) return;
        tip = tip_of(snapshot.local_branch_oids, branch);
    } else {
        // The same holds for the remote branch the current branch tracks, the snapshot's upstream.
        if (snapshot.upstream && *snapshot.upstream == branch) return;
        tip = tip_of(snapshot.remote_branch_oids, branch);
    }
    if (!tip) return;
    BranchTargetDialog dialog;
    // Every kind other than Local becomes RemoteTracking, as in the rename window.
    dialog.kind = kind == BranchKind::Local ? BranchKind::Local : BranchKind::RemoteTracking;
    dialog.branch = branch;
    dialog.expected_commit_id = *tip;
    dialog.repo_path = app.repo.repo_path;
    app.branches.delete_branch_dialog = std::move(dialog);
}

void confirm_set_upstream(App& app, SetUpstreamDialog dialog) {
    // Passes the window's state through unchanged; the busy check belongs to start_set_upstream.
    start_set_upstream(app, SetUpstreamRequest{{},
                                               std::move(dialog.repo_path),
                                               std::move(dialog.local_branch),
                                               std::move(dialog.local_commit),
                                               std::move(dialog.remote_branch),
                                               std::move(dialog.remote_commit),
                                               std::move(dialog.current_upstream)});
}

void confirm_delete_branch(App& app, BranchTargetDialog dialog) {
    // The follow-ups belong to the job started here: they are left only once
    // it runs, so a refused start never hands them to another job's result.
    if (app.op.busy) return;
    if (dialog.kind == BranchKind::Local) {
        std::optional<std::pair<std::string, std::string>> recovery;
        // The recovery ref name is built from the branch and its expected tip before the request
        // takes them by move; without save_recovery_point it stays nullopt.
        if (dialog.save_recovery_point) recovery = recovery_ref_name(dialog.branch, dialog.expected_commit_id);
        start_delete_local_branch(app, DeleteLocalBranchRequest{{},
                                                                std::move(dialog.repo_path),
                                                                std::move(dialog.branch),
                                                                std::move(dialog.expected_commit_id),
                                                                dialog.save_recovery_point});
        // Only a started deletion leaves the recovery point pending, and then it is nullopt when
        // none was asked for.
        if (app.op.busy) app.op.pending_recovery_point = std::move(recovery);
        return;
    }
    // Only remote deletion is refused during a fetch; local deletion is not.
    if (refuse_while_fetching(app, "正在获取远程状态，请完成后再删除远程分支。")) return;
    start_delete_remote_branch(app, DeleteRemoteBranchRequest{{},
                                                              std::move(dialog.repo_path),
                                                              std::move(dialog.branch),
                                                              std::move(dialog.expected_commit_id),
                                                              active_identity_copy(app)});
}

void confirm_rename_branch(App& app, BranchTargetDialog dialog, const RenameFacts& facts) {
    if (app.op.busy) return;
    const bool local = dialog.kind == BranchKind::Local;
    // Local renames go ahead during a fetch; remote ones are refused with a status message.
    if (!local && refuse_while_fetching(app, "正在获取远程状态，请完成后再重命名远程分支。")) return;
    // The before and after history scopes are worked out while dialog still holds its fields,
    // ahead of the moves into the request.
    std::pair<HistoryScope, HistoryScope> scopes = rename_scopes(dialog, facts);
    if (local) {
        // facts.candidate_name is copied, not moved, since facts is a const reference that the
        // host also holds.
        start_rename_local_branch(app, RenameLocalBranchRequest{{},
                                                                std::move(dialog.repo_path),
                                                                std::move(dialog.branch),
                                                                facts.candidate_name,
                                                                std::move(dialog.expected_commit_id)});
    } else {
        start_rename_remote_branch(app, RenameRemoteBranchRequest{{},
                                                                  std::move(dialog.repo_path),
                                                                  std::move(dialog.branch),
                                                                  facts.candidate_name,
                                                                  std::move(dialog.expected_commit_id),
                                                                  active_identity_copy(app)});
    }
    // The scope change is left for the result only when a rename job actually began.
    if (app.op.busy) app.op.pending_scope_rename = std::move(scopes);
}

}  // namespace tovik
