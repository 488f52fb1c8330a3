/*
 * Drives the folder deletion and the settling of deletions a killed run left in quarantine, one
 * frame at a time. The task is a variant that goes from Checking to Confirming to Running to
 * Finished, and back to std::monostate when the dialog closes. Each stage with a worker holds a
 * channel receiver that advance_folder_delete_task polls. Quarantined leftovers come from a search
 * worker, are queued in interrupted_deletions and handled front first through Asking, Running and
 * Finished steps. After either kind of deletion, forget_deleted_folder prunes the recent list and
 * the bindings, and closes the open repository.
 */
#include "app/folder_delete_actions.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "folder_delete/folder_delete_check.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "settings/repo_bindings.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

// Tests the requested form and the canonical form; path_within lets an entry for the folder itself
// or for anything inside it match.
bool recent_entry_deleted_with(std::string_view entry, const FolderDeletePlan& plan) {
    return entry == plan.requested_path || path_within(entry, plan.canonical_path) ||
           path_within(entry, plan.requested_path);
}

namespace {

// The remover the frame steps pass in; the public functions take a BindingRemover as a parameter,
// so a different one can be given.
BindingRemover real_unbind() {
    return [](BindingStore& store, std::string_view folder, const std::vector<std::string>& remaining) {
        return unbind_repositories(store, folder, remaining);
    };
}

}  // namespace

std::string forget_deleted_folder(App& app, const FolderDeletePlan& plan, const BindingRemover& unbind) {
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    // Entries are moved out, so recent_repos holds moved-from strings until kept replaces it on
    // the next line; each entry lands in exactly one of the two lists.
    for (std::string& entry : app.recent.recent_repos)
        (recent_entry_deleted_with(entry, plan) ? removed : kept).push_back(std::move(entry));
    app.recent.recent_repos = std::move(kept);
    // The folder is gone whatever the file says; a failed save is only told.
    std::string notes;
    // The list is saved even when nothing was removed; a failed save becomes a note and does not
    // stop the cleanup below.
    if (Status saved = save_recent_list(app, app.recent.recent_repos); !saved)
        notes = fmt::format("\n最近仓库列表保存失败：{}；重启后可能仍显示这条失效记录。", saved.error());
    std::string unbind_note;
    // Every removed entry is unbound against the already pruned list, but only the first failure's
    // text is kept, so at most one unbinding note is added.
    for (const std::string& entry : removed) {
        std::optional<StoreError> error = unbind(app.settings.binding_store, entry, app.recent.recent_repos);
        if (error && unbind_note.empty()) unbind_note = fmt::format("\n仓库身份绑定清理失败：{}", error->text());
    }
    notes += unbind_note;
    // The open repository closes when its path equals the requested path exactly or names the same
    // folder as the canonical path. The empty check keeps a closed repository from being compared
    // at all. After the reset, path, name and commit message are cleared and the tab returns to
    // Worktree.
    if (app.repo.repo_path == plan.requested_path ||
        (!app.repo.repo_path.empty() && platform::same_components(app.repo.repo_path, plan.canonical_path))) {
        reset_repository_state(app);
        app.repo.repo_path.clear();
        app.repo.repo_name.clear();
        app.worktree.commit_message.clear();
        app.repo.selected_tab = WorkspaceTab::Worktree;
    }
    return notes;
}

// The wording depends on plan.git. The notes each start with a newline and go at the very end, so
// with no notes the message ends with the remote line.
std::string complete_folder_deletion(App& app, const FolderDeletePlan& plan, const BindingRemover& unbind) {
    const std::string notes = forget_deleted_folder(app, plan, unbind);
    app.status.status_text = "本地文件夹已删除";
    return fmt::format("已删除磁盘上的整个文件夹：{}\n{}远程仓库未修改。{}", plan.canonical_path,
                       plan.git ? "本地提交、分支、未提交文件及该目录中的其他内容均已删除。"
                                : "这是没有 .git 的普通文件夹，其中的全部本地文件和子目录均已删除。",
                       notes);
}

// Interrupted deletions advance first on every frame, whatever state this task is in. Only
// Checking and Running are polled; a poll with no answer leaves the task for the next frame.
void advance_folder_delete_task(App& app, FrameContext& frame) {
    advance_interrupted_deletions(app, frame.now);
    FolderDeleteTask& task = app.folder_delete.folder_delete_task;
    if (auto* checking = std::get_if<folder_delete::Checking>(&task)) {
        std::optional<FolderDeleteMessage> got = poll_folder_delete_task(checking->receiver);
        if (!got) return;
        // A failed check ends in Finished with the error text and false; a completed deletion
        // below gets true.
        if (!*got) {
            app.status.status_text = "就绪";
            task = folder_delete::Finished{got->take_error(), false};
            return;
        }
        app.status.status_text = "请完成三步确认；确认前不会删除文件。";
        // The checked plan moves into Confirming; the remaining fields start at their empty, false
        // and zero values.
        task = folder_delete::Confirming{std::move(**got), {}, false, false, 0};
    } else if (auto* running = std::get_if<folder_delete::Running>(&task)) {
        std::optional<FolderDeleteMessage> got = poll_folder_delete_task(running->receiver);
        if (!got) return;
        if (!*got) {
            app.status.status_text = "就绪";
            task = folder_delete::Finished{got->take_error(), false};
            return;
        }
        const FolderDeletePlan plan = std::move(**got);
        std::string message = complete_folder_deletion(app, plan, real_unbind());
        // Assigned through app; task names the same variant, which no longer holds Running after
        // this line, so `running` must not be used afterwards.
        app.folder_delete.folder_delete_task = folder_delete::Finished{std::move(message), true};
    }
}

// Only these three running states count; a check or a confirmation in progress does not keep the
// program open.
bool destructive_task_running(const App& app) {
    return std::holds_alternative<folder_delete::Running>(app.folder_delete.folder_delete_task) ||
           std::holds_alternative<interrupted_deletion::Running>(app.folder_delete.interrupted_step) ||
           std::holds_alternative<RollbackRunning>(app.history.rollback_task);
}

void refuse_close_during_task(App& app, FrameContext& frame) {
    // Only sets the refusal flag and a status line, and only on a frame where a close was actually
    // requested.
    if (!destructive_task_running(app) || !frame.close_requested) return;
    frame.refuse_close = true;
    app.status.status_text = "正在删除或回退本地仓库，请等待操作结果后再关闭程序。";
}

// The host moved `task` out of the App, which therefore holds monostate during this call; each
// path below either puts a value back or leaves monostate on purpose.
void settle_folder_delete_window(App& app, FolderDeleteTask task, bool close, bool start, Instant now) {
    if (std::holds_alternative<std::monostate>(task)) return;
    const bool running = std::holds_alternative<folder_delete::Running>(task);
    // A close while Running falls through, and the task is put back unchanged, so the dialog stays
    // up. A close in any other state clears busy and reports a local change to the monitor.
    if (!running && close) {
        app.op.busy = false;
        app.sync.monitor.note_local_change(now);
        if (std::holds_alternative<folder_delete::Checking>(task) || std::holds_alternative<folder_delete::Confirming>(task))
            app.status.status_text = "已取消删除，文件夹未修改。";
        // A check still running finds its receiver gone; its answer is dropped.
        app.folder_delete.folder_delete_task = std::monostate{};
        return;
    }
    auto* confirming = std::get_if<folder_delete::Confirming>(&task);
    // A start counts only in Confirming and only when deletion_confirmed accepts that state;
    // otherwise the task goes back unchanged at the end.
    if (start && confirming && deletion_confirmed(*confirming)) {
        auto [sender, receiver] = make_channel<FolderDeleteMessage>();
        Result<std::stop_source> started = worker_launcher().launch(
            [sender = std::move(sender), plan = confirming->plan](std::stop_token) { delete_folder_job(sender, plan); });
        if (!started) {
            app.status.status_text = "就绪";
            task = folder_delete::Finished{fmt::format("无法启动删除：{}；文件夹未修改。", started.error()), false};
        } else {
            app.status.status_text = "正在删除已确认的本地文件夹…";
            task = folder_delete::Running{std::move(receiver)};
        }
    }
    app.folder_delete.folder_delete_task = std::move(task);
}

namespace {

// The one shown is done with: the next one found is asked about.
void next_interrupted_deletion(App& app) {
    auto& state = app.folder_delete;
    // The empty check guards erase on an empty vector; the step resets to a fresh Asking for
    // whichever entry is now at the front.
    if (!state.interrupted_deletions.empty()) state.interrupted_deletions.erase(state.interrupted_deletions.begin());
    state.interrupted_step = interrupted_deletion::Asking{};
}

void start_interrupted_deletion_job(App& app, InterruptedDeletionAction action, Instant now) {
    // A busy operation refuses the action and leaves the step in Asking. On a launch failure, the
    // step becomes Finished with false, and busy is left untouched.
    if (app.op.busy) {
        app.status.status_text = "有其他操作正在进行，请稍后再处理隔离目录。";
        return;
    }
    auto [sender, receiver] = make_channel<InterruptedDeletionMessage>();
    Result<std::stop_source> started = worker_launcher().launch(
        [sender = std::move(sender), found = app.folder_delete.interrupted_deletions.front(),
         action](const std::stop_token&) { settle_interrupted_deletion_job(sender, found, action); });
    if (!started) {
        app.folder_delete.interrupted_step =
            interrupted_deletion::Finished{fmt::format("无法启动：{}；隔离目录未修改。", started.error()), false};
        return;
    }
    // busy is set only after a successful launch; advance_interrupted_deletions clears it when the
    // job answers.
    app.op.busy = true;
    app.sync.monitor.note_local_change(now);
    const bool finish = action == InterruptedDeletionAction::Finish;
    const bool forget = action == InterruptedDeletionAction::Forget;
    // Any action other than Forget or Finish gets the put-back text.
    app.status.status_text = forget ? "正在移除删除记录…" : finish ? "正在删除隔离目录…" : "正在将文件夹放回原路径…";
    app.folder_delete.interrupted_step = interrupted_deletion::Running{std::move(receiver), finish, forget};
}

}  // namespace

void start_interrupted_deletion_search(App& app, std::optional<std::string> record_folder) {
    // A missing argument falls back to deletion_record_folder; if that gives none too, no search
    // starts. On a failed launch, the receiver is dropped and interrupted_search is left as it
    // was.
    if (!record_folder) record_folder = deletion_record_folder();
    if (!record_folder) return;
    auto [sender, receiver] = make_channel<std::vector<InterruptedDeletion>>();
    Result<std::stop_source> started = worker_launcher().launch(
        [sender = std::move(sender), folder = std::move(*record_folder)](const std::stop_token&) {
            sender.send(
                find_interrupted_deletions(folder, [](uint64_t id) { return platform::process_is_running(id); }));
        });
    if (started) app.folder_delete.interrupted_search = std::move(receiver);
}

std::string interrupted_deletion_outcome(App& app, const InterruptedDeletion& found, InterruptedDeletionEnd end,
                                         const BindingRemover& unbind) {
    const DeletionRecord& record = found.record;
    // Only Deleted changes state beyond the status line: it builds a plan from the record, with
    // the original path as the canonical one, so the open repository may close. AlreadyGone breaks
    // out to the shared text after the switch.
    switch (end) {
        case InterruptedDeletionEnd::PutBack:
            app.status.status_text = "文件夹已放回原路径";
            return fmt::format("已将文件夹放回原路径：{}\n{}", record.original_path,
                               record.removal_started ? "删除曾经开始，其中部分文件可能已被删除，请核对文件夹内容。"
                                                      : "文件夹内容完整，未删除任何文件。");
        case InterruptedDeletionEnd::Deleted: {
            FolderDeletePlan plan;
            plan.requested_path = record.requested_path;
            plan.canonical_path = record.original_path;
            const std::string notes = forget_deleted_folder(app, plan, unbind);
            app.status.status_text = "本地文件夹已删除";
            return fmt::format("已删除磁盘上的整个文件夹：{}\n隔离目录 {} 已清除，远程仓库未修改。{}",
                               record.original_path, record.quarantine_path, notes);
        }
        case InterruptedDeletionEnd::QuarantineOnly:
            // The path names the folder that stands there now: its recent
            // entry, its binding and the open repository stay.
            app.status.status_text = "隔离目录已删除";
            return fmt::format(
                "只删除了隔离目录：{}\n原路径 {} 上现有的文件或文件夹未改动，最近仓库列表和仓库身份绑定保持不变。"
                "远程仓库未修改。",
                record.quarantine_path, record.original_path);
        case InterruptedDeletionEnd::Forgotten:
            // The folder may come back with its place: its recent entry and
            // binding stay, as everything on disk does.
            app.status.status_text = "已移除删除记录";
            return fmt::format(
                "已移除这次未完成删除的记录，以后启动时不再提示；磁盘上的文件未改动。\n"
                "隔离目录：{}\n该位置恢复访问后，可在此找到文件夹，自行移回原路径 {} 或删除。",
                record.quarantine_path, record.original_path);
        case InterruptedDeletionEnd::Reachable:
            app.status.status_text = "就绪";
            return fmt::format("隔离目录 {} 所在的位置已恢复访问，记录已保留；下次启动时会再次提示。",
                               record.quarantine_path);
        case InterruptedDeletionEnd::AlreadyGone: break;
    }
    app.status.status_text = "就绪";
    return fmt::format("隔离目录 {} 已不存在，无需处理。", record.quarantine_path);
}

void advance_interrupted_deletions(App& app, Instant now) {
    auto& state = app.folder_delete;
    // The search's batch is appended to the queue rather than replacing it; a closed channel
    // without an answer just ends the search.
    if (state.interrupted_search) {
        Received<std::vector<InterruptedDeletion>> got = state.interrupted_search->try_recv();
        if (got.has_value()) {
            for (InterruptedDeletion& found : *got.value) state.interrupted_deletions.push_back(std::move(found));
            state.interrupted_search.reset();
        } else if (got.disconnected()) {
            state.interrupted_search.reset();
        }
    }
    auto* running = std::get_if<interrupted_deletion::Running>(&state.interrupted_step);
    // The job is polled only while the queue has a front entry, because the answer is applied to
    // that entry.
    if (!running || state.interrupted_deletions.empty()) return;
    std::optional<InterruptedDeletionMessage> got = poll_interrupted_deletion(running->receiver);
    if (!got) return;
    // The job's end ends the operation; the outcome is only shown.
    app.op.busy = false;
    app.sync.monitor.note_local_change(now);
    if (!*got) {
        app.status.status_text = "就绪";
        state.interrupted_step = interrupted_deletion::Finished{got->take_error(), false};
        return;
    }
    // Reachable keeps the entry at the front with unreachable cleared.
    // settle_interrupted_deletion_window then takes its put-back and finish branch for it instead
    // of the forget branch.
    if (**got == InterruptedDeletionEnd::Reachable) {
        // Asked to forget one whose place is back meanwhile: it can be put
        // back or finished now, so it is asked about again as such.
        InterruptedDeletion& found = state.interrupted_deletions.front();
        found.unreachable = false;
        app.status.status_text =
            fmt::format("隔离目录 {} 所在的位置已恢复访问，记录已保留。", found.record.quarantine_path);
        state.interrupted_step = interrupted_deletion::Asking{.came_back = true};
        return;
    }
    // The front entry is the one the job was started for; it stays queued until the Finished
    // dialog is closed.
    std::string message = interrupted_deletion_outcome(app, state.interrupted_deletions.front(), **got, real_unbind());
    state.interrupted_step = interrupted_deletion::Finished{std::move(message), true};
}

void settle_interrupted_deletion_window(App& app, const InterruptedDeletionClicks& clicks, bool dismissed,
                                        Instant now) {
    // Finished leaves only by its close button or a dismissal, then moves on to the next entry. In
    // Asking, later or a dismissal keeps the record. Finish and forget each need a second,
    // confirming click after a first click that only opens the confirmation. Put back starts at
    // once.
    auto& state = app.folder_delete;
    if (state.interrupted_deletions.empty()) return;
    if (std::holds_alternative<interrupted_deletion::Finished>(state.interrupted_step)) {
        if (clicks.close || dismissed) next_interrupted_deletion(app);
        return;
    }
    auto* asking = std::get_if<interrupted_deletion::Asking>(&state.interrupted_step);
    if (!asking) return;  // nothing closes it while the job runs
    if (clicks.later || dismissed) {
        app.status.status_text = fmt::format("隔离目录已保留在 {}；下次启动时会再次提示。",
                                             state.interrupted_deletions.front().record.quarantine_path);
        next_interrupted_deletion(app);
    } else if (state.interrupted_deletions.front().unreachable) {
        // Nothing can be done to it but leaving it for later or, once more
        // confirmed, no longer tracking it.
        if (asking->confirming_forget) {
            if (clicks.back) asking->confirming_forget = false;
            if (clicks.confirm_forget) start_interrupted_deletion_job(app, InterruptedDeletionAction::Forget, now);
        } else if (clicks.forget) {
            asking->confirming_forget = true;
        }
    } else if (asking->confirming_finish) {
        if (clicks.back) asking->confirming_finish = false;
        if (clicks.confirm_finish) start_interrupted_deletion_job(app, InterruptedDeletionAction::Finish, now);
    } else if (clicks.finish) {
        asking->confirming_finish = true;
    } else if (clicks.put_back) {
        start_interrupted_deletion_job(app, InterruptedDeletionAction::PutBack, now);
    }
}

}  // namespace tovik
