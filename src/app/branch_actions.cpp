#include "app/branch_actions.hpp"

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "branches/branch_names.hpp"
#include "branches/local_branch_jobs.hpp"
#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "history/history_scope.hpp"
#include "util/text.hpp"
#include "app/history_actions.hpp"
#include <fmt/format.h>

namespace tovik {

void start_switch_branch(App& app, std::string branch) {
    if (app.op.busy || app.branches.checkout_remote_dialog || app.repo.repo_path.empty()) return;
    if (const RepoSnapshot* snapshot = app.current_snapshot(); snapshot && snapshot->head == branch) {
        set_history_scope(app, HistoryScope::local(std::move(branch)));
        return;
    }
    reset_history_selection(app);
    app.op.pending_history_branch = branch;
    start_operation(app, "正在切换本地分支…", [repo_path = app.repo.repo_path, branch = std::move(branch)](OperationGuard& guard) {
        guard.send(OperationResult(switch_branch(repo_path, branch)));
    });
}

void start_delete_local_branch(App& app, DeleteLocalBranchRequest request) {
    if (app.op.busy) return;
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


}  // namespace tovik
