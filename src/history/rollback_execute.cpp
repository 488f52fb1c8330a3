// The execution of a confirmed rollback. Nothing is undone automatically:
// a backup branch once made stays, and a reset that failed or cannot be
// confirmed is neither repeated nor reversed; the texts say what to check.

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "git/ref_links.hpp"
#include "git/snapshot.hpp"
#include "history/rollback_checks.hpp"
#include "history/rollback_execute.hpp"
#include "history/rollback_plan.hpp"

namespace tovik {

Result<RollbackOutcome> execute_rollback(const RollbackPlan& plan, bool create_backup,
                                         const RollbackExecutionHooks& hooks) {
    if (Status first = rollback_preflight(plan); !first) return first.take_failure();

    std::optional<std::string> backup_branch;
    std::string note;
    if (create_backup) {
        // git makes a new branch through a link of its name, in the ref the
        // link names; the backup would not be where the note says.
        Result<std::optional<std::string>> link = symbolic_ref_target(plan.root, "refs/heads/" + plan.backup_branch);
        if (!link) return Failure{fmt::format("未能创建本地备份分支，没有执行回退：{}", link.error())};
        if (link->has_value()) return Failure{"未能创建本地备份分支，没有执行回退：备份分支名称已被符号引用占用。"};
        Result<std::string> made =
            run_rollback_git(plan.root, {"branch", "--no-track", "--", plan.backup_branch, plan.head_id});
        if (!made) return Failure{fmt::format("未能创建本地备份分支，没有执行回退：{}", made.error())};
        backup_branch = plan.backup_branch;
        note = fmt::format("原版本的本地备份分支已保留在仓库 {}：{}（提交 {}）。", plan.root, plan.backup_branch,
                           plan.head_id);
    } else {
        note = "本次未创建备份分支；如已回退，原提交可能无法再找回。";
    }
    if (hooks.after_backup) hooks.after_backup();

    if (Status second = rollback_preflight(plan); !second) return Failure{fmt::format("{}\n{}", second.error(), note)};

    // The checks compare content and never write the index; the reset trusts
    // the index's stat data, so a file touched without a change (another
    // tool rewrote it) would stop it as "not uptodate" on a clean tree.
    Result<std::string> refreshed = run_rollback_git(plan.root, {"update-index", "-q", "--refresh"});
    if (!refreshed) return Failure{fmt::format("未能刷新仓库索引，没有执行回退：{}\n{}", refreshed.error(), note)};

    Result<std::string> reset = run_rollback_git(
        plan.root, {"-c", "submodule.recurse=false", "reset", "--keep", "--no-recurse-submodules", plan.target_id, "--"});
    if (!reset) return Failure{fmt::format("回退未正常结束，结果需刷新并检查仓库状态后确认：{}\n{}", reset.error(), note)};

    Result<RollbackHead> after = check_head_branch(plan.root);
    if (!after) return Failure{fmt::format("回退后的状态无法确认：{}\n{}", after.error(), note)};
    if (after->branch != plan.branch || after->head_id != plan.target_id)
        return Failure{fmt::format("操作期间仓库发生其他变更，不能确认回退结果；请刷新并检查仓库。\n{}", note)};

    RollbackOutcome outcome;
    outcome.root = plan.root;
    outcome.previous_head_id = plan.head_id;
    outcome.target_id = plan.target_id;
    outcome.backup_branch = std::move(backup_branch);
    outcome.refreshed_snapshot = read_repo_snapshot(plan.root);
    return outcome;
}

void execute_rollback_job(ExecuteRollbackRequest request) {
    (void)request.result_sender.send(execute_rollback(request.plan, request.create_backup));
}

}  // namespace tovik
