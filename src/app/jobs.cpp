/*
 * Runs each user operation on one background worker and takes its result back on the UI thread,
 * once per frame. start_operation marks the app busy, puts a fresh receiver in op.op_rx and
 * launches a worker whose OperationGuard makes sure one result comes back. poll_operation_results
 * then drains that channel along with the clone progress, clone branch, first-page, diff and
 * commit-file channels. Opening a repository may also stream a first page of history through its
 * own channel; the page is shown while the open runs and withdrawn if the open fails. Values
 * stashed in app.op before a start (pending branch, scope rename, recovery point, push-after-bind)
 * are read and cleared when the result arrives.
 */
#include "app/jobs.hpp"

#include <cmath>

#include <fmt/format.h>

#include "git/repo_open.hpp"
#include "history/history_scope.hpp"
#include "platform/fs.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "sync/sync_types.hpp"
#include "util/text.hpp"
#include "app/diff_jobs.hpp"
#include "app/history_actions.hpp"
#include "app/sync_actions.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

// A failure whose text starts with this prefix keeps its whole text in result_message behind a
// short status line, instead of going through set_status.
constexpr std::string_view kPullFailedPrefix = "拉取失败：";
// One spinner turn: poll_operation extends the refresh spinner to a whole number of these turns.
constexpr auto kSpinTurn = std::chrono::milliseconds(800);

}  // namespace

// The guard is built inside the worker lambda, so this also covers the catch(...) branch of
// start_operation, which sends nothing itself.
OperationGuard::~OperationGuard() {
    if (!sent_) send(OperationResult(Failure{std::string(kWorkerVanishedText)}));
}

void OperationGuard::send(OperationResult result) {
    if (sent_) return;
    // The flag is set before the channel send, so neither the destructor nor a second send can
    // deliver another result, whatever happens to the receiver.
    sent_ = true;
    sender_.send(std::move(result));
}

bool start_operation(App& app, std::string busy_text, OperationBody body, Instant now) {
    // Refusing here keeps a single op_rx: a second start would replace the receiver and lose the
    // first worker's result.
    if (app.op.busy) return false;
    auto [sender, receiver] = make_channel<OperationResult>();
    app.op.busy = true;
    // Both instants are cleared, so poll_operation computes a spin end only when
    // refresh_spin_start is set after this call.
    app.op.refresh_spin_start.reset();
    app.op.refresh_spin_end.reset();
    app.sync.monitor.note_local_change(now);
    app.status.status_text = std::move(busy_text);
    // The worker owns the only sender, so this receiver later yields either the one result or a
    // disconnect.
    app.op.op_rx = std::move(receiver);
    // No worker: the sender died with the body, so the next poll finds the
    // channel disconnected and reports it.
    (void)worker_launcher().launch([sender = std::move(sender), body = std::move(body)](std::stop_token stop) mutable {
        // Built inside the worker so its destructor runs on every way out of the lambda and sends
        // the vanished-worker failure when the body sent nothing.
        OperationGuard guard(std::move(sender), std::move(stop));
        try {
            body(guard);
        } catch (const std::exception& e) {
            // The exception's what() text is appended to the vanished text; if the body already
            // sent a result, the guard drops this one.
            guard.send(OperationResult(Failure{fmt::format("{}（{}）", kWorkerVanishedText, e.what())}));
        } catch (...) {
            // The guard reports it.
        }
    });
    return true;
}

bool start_operation(App& app, std::string busy_text, OperationBody body) {
    return start_operation(app, std::move(busy_text), std::move(body), std::chrono::steady_clock::now());
}

namespace {

// A failed open passes the failure's not_a_repository_folder on in init_folder. take_failure
// offers to initialise that folder only when the text starts with kNotARepositoryPrefix and the
// folder exists.
OperationResult open_result(OpenResult<RepoSnapshot> opened) {
    if (opened) return OperationResult(std::move(opened.value()));
    OperationResult result(Failure{opened.error()});
    result.init_folder = opened.failure().not_a_repository_folder;
    return result;
}

}  // namespace

void start_open_repository(App& app, const std::string& folder, Instant now) {
    // Both refusals come before opening_repository or the first-page channel is touched, so a
    // refused call changes no state. A blank or whitespace-only folder is ignored without a
    // message.
    if (app.op.busy) return;
    if (trim(folder).empty()) return;
    app.repo.opening_repository = true;
    // Another repository shows the first rows of its history while the whole
    // is read; a refresh keeps the whole history it shows until the new one
    // is in.
    app.repo.first_page_rx.reset();
    app.repo.shown_before_page.reset();
    std::optional<Sender<RepoSnapshot>> first_page;
    // Example: refreshing the open folder when its snapshot has history_complete makes no
    // first-page channel. Opening another folder, or the same folder with incomplete history,
    // makes one.
    if (!(app.repo.snapshot && app.repo.snapshot->history_complete && app.repo.repo_path == folder)) {
        auto [sender, receiver] = make_channel<RepoSnapshot>();
        first_page = std::move(sender);
        app.repo.first_page_rx = std::move(receiver);
    }
    start_operation(
        app, "正在读取仓库…",
        [folder, first_page](OperationGuard& guard) {
            // Opening only reads, so closing the window may cut it off.
            StopScope scope(guard.stop_token());
            FirstPageSink sink;
            // The sink captures the lambda's own copy of first_page by reference, and that copy
            // outlives the open call.
            if (first_page) sink = [&first_page](RepoSnapshot page) { first_page->send(std::move(page)); };
            guard.send(open_result(open_repository_detailed(folder, sink)));
        },
        now);
}

void start_open_repository(App& app, const std::string& folder) {
    start_open_repository(app, folder, std::chrono::steady_clock::now());
}

void start_init_repository(App& app, const std::string& folder, Instant now) {
    if (app.op.busy) return;
    // Unlike an open, no first-page channel is made and the folder is not checked.
    // opening_repository makes the result replace the shown repository when its path differs.
    app.repo.opening_repository = true;
    start_operation(
        app, "正在初始化 Git 仓库…",
        [folder](OperationGuard& guard) { guard.send(open_result(open_or_init_repository(folder))); }, now);
}

void start_init_repository(App& app, const std::string& folder) {
    start_init_repository(app, folder, std::chrono::steady_clock::now());
}

void open_recent_repository(App& app, const std::string& path, Instant now) {
    // The .git check comes first, so an existing folder without .git gets an explanation instead
    // of an open attempt that would fail.
    if (is_git_repository_dir(path)) {
        start_open_repository(app, path, now);
    } else if (platform::is_directory(path)) {
        set_status(app, fmt::format("{}{}\n\n这条最近仓库记录对应的文件夹缺少 .git。请检查原仓库元数据，或克隆远程仓库到新目录；"
                                    "如只需清理记录，请切换到“全部仓库”并右击选择“从最近仓库移除（保留文件）”。",
                                    kNotARepositoryPrefix, path));
    } else {
        set_status(app, fmt::format("最近仓库文件夹不存在：{}\n\n请检查路径；如只需清理记录，请切换到“全部仓库”并右击选择"
                                    "“从最近仓库移除（保留文件）”。",
                                    path));
    }
}

void open_recent_repository(App& app, const std::string& path) {
    open_recent_repository(app, path, std::chrono::steady_clock::now());
}

namespace {

// Drains every queued progress message and keeps only the newest, so a burst between frames costs
// one status update. A disconnected channel also ends the loop, and poll_operation drops the
// channel when the clone finishes.
void poll_clone_progress(App& app) {
    if (!app.clone.clone_progress_rx) return;
    std::optional<CloneProgress> last;
    while (true) {
        Received<CloneProgress> got = app.clone.clone_progress_rx->try_recv();
        if (!got.has_value()) break;
        last = std::move(got.value);
    }
    if (!last) return;
    app.status.status_text = fmt::format("正在克隆仓库 · {}", last->text);
    app.clone.clone_progress_text = std::move(last);
}

void poll_clone_branches(App& app) {
    if (!app.clone.clone_branches_rx) return;
    Received<Result<RemoteBranchListing>> got = app.clone.clone_branches_rx->try_recv();
    // A single message ends the listing: the receiver is dropped and loading stops whether a
    // listing, an error or a vanished worker arrived.
    if (got.empty()) return;
    app.clone.clone_branches_rx.reset();
    app.clone.clone_branches_loading = false;
    if (!got.has_value()) return;  // the listing worker vanished: nothing to show
    Result<RemoteBranchListing>& listing = *got.value;
    // An error clears the previous listing, so no stale branches or default branch stay beside the
    // message.
    if (!listing) {
        app.clone.clone_branches.clear();
        app.clone.clone_unusable_branches.clear();
        app.clone.clone_default_branch.reset();
        app.clone.clone_branches_message = listing.error();
        return;
    }
    app.clone.clone_branches = std::move(listing->branches);
    app.clone.clone_unusable_branches = std::move(listing->unusable_branches);
    app.clone.clone_default_branch = std::move(listing->default_branch);
    // A chosen branch that the new listing lacks is cleared. Example: choice "dev" with the
    // branches {"main"} resets it.
    if (app.clone.clone_branch_choice) {
        bool listed = false;
        for (const std::string& name : app.clone.clone_branches) listed = listed || name == *app.clone.clone_branch_choice;
        if (!listed) app.clone.clone_branch_choice.reset();
    }
    if (app.clone.clone_branches.empty()) app.clone.clone_branches_message = "远程没有可用的分支";
}

// The status line is one line: git's first warning line, and how many more
// there are.
std::string status_with_warning(std::string_view status, std::string_view warning) {
    // Example: a three-line warning gives its trimmed first line followed by "（另有 2 条）". When
    // split_lines finds no lines, the warning is used as it is.
    const std::vector<std::string_view> lines = split_lines(warning);
    std::string text = fmt::format("{} · Git 警告：{}", status, lines.empty() ? warning : trim(lines.front()));
    if (lines.size() > 1) text += fmt::format("（另有 {} 条）", lines.size() - 1);
    return text;
}

// A finished commit: its message is cleared when the user did not edit it
// meanwhile, and the box closes.
void finish_commit(App& app) {
    // Only an operation that stored committing_message counts as a commit. Any other operation
    // returns here and leaves the message and the box as they are.
    std::optional<std::string> message = std::move(app.op.committing_message);
    app.op.committing_message.reset();
    if (!message) return;
    if (app.worktree.commit_message == *message) app.worktree.commit_message.clear();
    app.worktree.commit_box_open = false;
}

void take_snapshot(App& app, RepoSnapshot snapshot, bool opening, std::optional<std::string> pending_branch,
                   std::optional<std::pair<HistoryScope, HistoryScope>> scope_rename,
                   std::optional<std::pair<std::string, std::string>> recovery_point) {
    app.status.init_candidate.reset();
    // Only an open of a different path resets the repository state. A refresh of the same path
    // keeps selections, and apply_repository_snapshot takes the new data.
    if (opening) {
        if (snapshot.path != app.repo.repo_path) {
            reset_repository_state(app);
            app.repo.selected_tab = WorkspaceTab::History;
        }
    }
    // The pending branch is followed only if the snapshot's head is that branch. Example: pending
    // "feature" with head "main" is dropped.
    if (pending_branch && *pending_branch != snapshot.head) pending_branch.reset();
    const std::optional<std::string> warning = snapshot.status_warning;
    apply_repository_snapshot(app, std::move(snapshot), true);
    if (pending_branch) set_history_scope(app, HistoryScope::local(*pending_branch));
    // The rename applies only while the shown scope still equals the old scope, so a scope the
    // user switched to in the meantime is kept.
    if (scope_rename && same_history_scope(app.history.history_scope, scope_rename->first)) set_history_scope(app, scope_rename->second);
    finish_commit(app);
    app.status.status_text = "仓库状态已更新";
    if (warning) app.status.status_text = status_with_warning(app.status.status_text, *warning);
    // Replaces any warning status set just above.
    if (recovery_point) {
        app.status.status_text = "本地分支已删除 · 恢复点已保存";
        app.status.push_hint = fmt::format(
            "已删除本地分支“{0}”。原提交保存在本仓库的恢复引用：\n{1}\n\n如需恢复，可在仓库目录运行：\ngit branch restored "
            "{1}\n\n恢复引用只保存在本地，不会自动推送。",
            recovery_point->first, recovery_point->second);
    }
    if (app.status.pending_push_hint) {
        std::string hint = std::move(*app.status.pending_push_hint);
        app.status.pending_push_hint.reset();
        set_push_hint(app, std::move(hint));
    }
    // The push can start because poll_operation cleared busy before calling this. The flag is
    // cleared first, so the push's own result does not start another push.
    if (app.op.push_after_bind) {
        app.op.push_after_bind = false;
        start_pull_push(app, "正在推送到远程…", {"push"});
    }
}

void show_first_page(App& app, RepoSnapshot page) {
    // The whole history of that very folder is on screen already.
    if (app.repo.snapshot && app.repo.snapshot->history_complete && app.repo.snapshot->path == page.path) return;
    // Records what is on screen now, so withdraw_first_page can restore it if the open fails.
    app.repo.shown_before_page =
        App::Repo::ShownBeforePage{app.repo.repo_path, app.repo.repo_name, app.repo.snapshot, app.repo.selected_tab};
    app.status.init_candidate.reset();
    if (page.path != app.repo.repo_path) {
        reset_repository_state(app);
        app.repo.selected_tab = WorkspaceTab::History;
    }
    apply_repository_snapshot(app, std::move(page), false);
}

// The repository of a failed open's first page goes; what the page replaced
// comes back, the repository before or none. Selections and the shown diff
// went with the page.
void withdraw_first_page(App& app, App::Repo::ShownBeforePage before) {
    reset_repository_state(app);
    app.repo.repo_path = std::move(before.repo_path);
    app.repo.repo_name = std::move(before.repo_name);
    app.repo.snapshot = std::move(before.snapshot);
    app.repo.selected_tab = before.selected_tab;
}

void take_failure(App& app, std::string text, const std::optional<std::string>& init_folder) {
    // Pending push work is dropped first, so a failed operation never leads to a push or a stale
    // hint.
    app.status.pending_push_hint.reset();
    app.op.push_after_bind = false;
    app.status.init_candidate.reset();
    if (starts_with(text, kNotARepositoryPrefix) && init_folder && platform::is_directory(*init_folder))
        app.status.init_candidate = init_folder;
    // A refresh failure still finishes the commit, and its full text goes to result_message.
    if (starts_with(text, kRefreshFailedPrefix)) {
        finish_commit(app);
        app.status.status_text = "操作已完成，请刷新仓库状态";
        app.status.result_message = std::move(text);
        return;
    }
    // Any other failure keeps the typed message and the open box: committing_message is dropped
    // without clearing them.
    app.op.committing_message.reset();
    if (starts_with(text, kPullFailedPrefix)) {
        app.status.status_text = "拉取失败 · 查看原因";
        app.status.result_message = std::move(text);
        return;
    }
    set_status(app, std::move(text));
}

void poll_operation(App& app, Instant now) {
    if (!app.op.op_rx) return;
    Received<OperationResult> got = app.op.op_rx->try_recv();
    if (got.empty()) return;
    // A disconnected channel becomes the vanished-worker failure, so busy is cleared whenever the
    // worker ends.
    OperationResult result = got.has_value() ? std::move(*got.value)
                                             : OperationResult(Failure{std::string(kWorkerVanishedText)});
    app.op.busy = false;
    app.clone.clone_progress_rx.reset();
    app.clone.clone_progress_text.reset();
    // Example: a refresh that took 1.9 s gives ceil(1.9 / 0.8) = 3 turns, so the spinner stops at
    // start + 2400 ms. A 0.1 s refresh still gets one full turn.
    if (result.ok() && app.op.refresh_spin_start) {
        const double elapsed = std::chrono::duration<double>(now - *app.op.refresh_spin_start).count();
        const double turns = std::max(1.0, std::ceil(elapsed / 0.8));
        app.op.refresh_spin_end = *app.op.refresh_spin_start + kSpinTurn * static_cast<long>(turns);
    } else if (!result.ok()) {
        app.op.refresh_spin_start.reset();
        app.op.refresh_spin_end.reset();
    }
    app.op.op_rx.reset();
    app.sync.monitor.note_local_change(now);
    // Every pending value is moved out and reset before either branch runs, so none of them
    // carries over into the next operation, whatever the outcome.
    const bool opening = std::exchange(app.repo.opening_repository, false);
    std::optional<App::Repo::ShownBeforePage> before_page = std::move(app.repo.shown_before_page);
    app.repo.shown_before_page.reset();
    std::optional<std::string> pending_branch = std::move(app.op.pending_history_branch);
    app.op.pending_history_branch.reset();
    auto scope_rename = std::move(app.op.pending_scope_rename);
    app.op.pending_scope_rename.reset();
    auto recovery_point = std::move(app.op.pending_recovery_point);
    app.op.pending_recovery_point.reset();
    if (result.ok()) {
        take_snapshot(app, std::move(result.outcome.value()), opening, std::move(pending_branch),
                      std::move(scope_rename), std::move(recovery_point));
    } else {
        // The page is withdrawn only for a failed open that showed one. A failed refresh keeps
        // what is on screen.
        if (opening && before_page) withdraw_first_page(app, std::move(*before_page));
        take_failure(app, result.outcome.take_error(), result.init_folder);
    }
}

// The first rows of the repository being opened. A page is shown only
// while its open runs: one that the open's result overtook is dropped.
void poll_first_page(App& app) {
    if (!app.repo.first_page_rx) return;
    // poll_operation runs earlier in the same frame and resets op_rx, so a page that arrives
    // together with its open's result is dropped here.
    if (!app.op.op_rx || !app.repo.opening_repository) {
        app.repo.first_page_rx.reset();
        return;
    }
    Received<RepoSnapshot> got = app.repo.first_page_rx->try_recv();
    if (got.empty()) return;
    app.repo.first_page_rx.reset();
    // A vanished page sender shows nothing, and the open's result still comes through op_rx.
    if (got.has_value()) show_first_page(app, std::move(*got.value));
}

void poll_diff(App& app) {
    if (!app.worktree.diff_rx) return;
    Received<Result<DiffLoad>> got = app.worktree.diff_rx->try_recv();
    if (got.empty()) return;
    app.worktree.diff_rx.reset();
    // A load that failed or vanished shows nothing it read: the next snapshot
    // loads it again, however unchanged its basis.
    if (!got.has_value() || !*got.value) app.worktree.diff_basis.reset();
    if (!got.has_value()) return;  // a vanished load leaves the placeholder; the next selection reloads
    Result<DiffLoad>& load = *got.value;
    // A failed load clears the text and the hunk states, so no diff of an earlier selection stays
    // on screen beside the error.
    if (!load) {
        app.worktree.diff_text.clear();
        app.worktree.hunk_states.clear();
        set_status(app, load.take_error());
        return;
    }
    // A load for an older request is dropped because the generation or key has changed since,
    // which keeps the newer request's text.
    if (load->generation != app.worktree.diff_generation || load->key != app.worktree.diff_key) return;
    app.worktree.diff_text = std::move(load->text);
    app.worktree.hunk_states = std::move(load->hunk_states);
    recheck_landed_diff(app);
}

void poll_commit_files(App& app) {
    if (!app.history.commit_files_rx) return;
    Received<Result<CommitFileList>> got = app.history.commit_files_rx->try_recv();
    if (got.empty()) return;
    app.history.commit_files_rx.reset();
    app.history.commit_files_loading = false;
    if (!got.has_value()) return;
    Result<CommitFileList>& list = *got.value;
    if (!list) {
        app.history.commit_files.clear();
        app.worktree.diff_text.clear();
        set_status(app, list.take_error());
        return;
    }
    // A list for an older request or another commit is dropped; only the latest commit_files
    // request fills the list.
    if (list->generation != app.history.commit_files_generation || !app.history.commit_files_id ||
        *app.history.commit_files_id != list->commit_id)
        return;
    app.history.commit_files = std::move(list->files);
    // The first file becomes the shown path, and its diff load starts at once.
    if (!app.history.commit_files.empty()) {
        app.worktree.diff_path = app.history.commit_files.front().path;
        load_commit_diff_async(app, list->commit_id, app.history.commit_files.front().path);
    }
}

}  // namespace

void poll_operation_results(App& app, Instant now) {
    // Clone progress is read before poll_operation drops its channel. First pages come after the
    // result, so a page overtaken by the result is dropped.
    poll_clone_progress(app);
    poll_clone_branches(app);
    poll_operation(app, now);
    poll_first_page(app);
    poll_diff(app);
    poll_commit_files(app);
}

}  // namespace tovik
