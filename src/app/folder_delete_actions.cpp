#include "app/folder_delete_actions.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "folder_delete/folder_delete_check.hpp"
#include "platform/fs.hpp"
#include "settings/repo_bindings.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

bool recent_entry_deleted_with(std::string_view entry, const FolderDeletePlan& plan) {
    return entry == plan.requested_path || path_within(entry, plan.canonical_path) ||
           path_within(entry, plan.requested_path);
}

std::string complete_folder_deletion(App& app, const FolderDeletePlan& plan, const BindingRemover& unbind) {
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    for (std::string& entry : app.recent.recent_repos)
        (recent_entry_deleted_with(entry, plan) ? removed : kept).push_back(std::move(entry));
    app.recent.recent_repos = std::move(kept);
    // The folder is gone whatever the file says; a failed save is only told.
    std::string save_note;
    if (Status saved = save_recent_list(app, app.recent.recent_repos); !saved)
        save_note = fmt::format("\n最近仓库列表保存失败：{}；重启后可能仍显示这条失效记录。", saved.error());
    std::string unbind_note;
    for (const std::string& entry : removed) {
        std::optional<StoreError> error = unbind(app.settings.binding_store, entry, app.recent.recent_repos);
        if (error && unbind_note.empty()) unbind_note = fmt::format("\n仓库身份绑定清理失败：{}", error->text());
    }
    if (app.repo.repo_path == plan.requested_path ||
        (!app.repo.repo_path.empty() && platform::same_components(app.repo.repo_path, plan.canonical_path))) {
        reset_repository_state(app);
        app.repo.repo_path.clear();
        app.repo.repo_name.clear();
        app.worktree.commit_message.clear();
        app.repo.selected_tab = WorkspaceTab::Worktree;
    }
    app.status.status_text = "本地文件夹已删除";
    return fmt::format("已删除磁盘上的整个文件夹：{}\n{}远程仓库未修改。{}{}", plan.canonical_path,
                       plan.git ? "本地提交、分支、未提交文件及该目录中的其他内容均已删除。"
                                : "这是没有 .git 的普通文件夹，其中的全部本地文件和子目录均已删除。",
                       save_note, unbind_note);
}

void advance_folder_delete_task(App& app, FrameContext&) {
    FolderDeleteTask& task = app.folder_delete.folder_delete_task;
    if (auto* checking = std::get_if<folder_delete::Checking>(&task)) {
        std::optional<FolderDeleteMessage> got = poll_folder_delete_task(checking->receiver);
        if (!got) return;
        if (!*got) {
            app.status.status_text = "就绪";
            task = folder_delete::Finished{got->take_error(), false};
            return;
        }
        app.status.status_text = "请完成三步确认；确认前不会删除文件。";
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
        std::string message = complete_folder_deletion(
            app, plan, [](BindingStore& store, std::string_view folder, const std::vector<std::string>& remaining) {
                return unbind_repositories(store, folder, remaining);
            });
        app.folder_delete.folder_delete_task = folder_delete::Finished{std::move(message), true};
    }
}

bool destructive_task_running(const App& app) {
    return std::holds_alternative<folder_delete::Running>(app.folder_delete.folder_delete_task) ||
           std::holds_alternative<RollbackRunning>(app.history.rollback_task);
}

void refuse_close_during_task(App& app, FrameContext& frame) {
    if (!destructive_task_running(app) || !frame.close_requested) return;
    frame.refuse_close = true;
    app.status.status_text = "正在删除或回退本地仓库，请等待操作结果后再关闭程序。";
}

void settle_folder_delete_window(App& app, FolderDeleteTask task, bool close, bool start, Instant now) {
    if (std::holds_alternative<std::monostate>(task)) return;
    const bool running = std::holds_alternative<folder_delete::Running>(task);
    if (!running && close) {
        app.op.busy = false;
        app.sync.monitor.op_counter += 1;
        app.sync.monitor.op_changed_at = now;
        if (std::holds_alternative<folder_delete::Checking>(task) || std::holds_alternative<folder_delete::Confirming>(task))
            app.status.status_text = "已取消删除，文件夹未修改。";
        // A check still running finds its receiver gone; its answer is dropped.
        app.folder_delete.folder_delete_task = std::monostate{};
        return;
    }
    auto* confirming = std::get_if<folder_delete::Confirming>(&task);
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

}  // namespace tovik
