#include "branches/local_branch_jobs.hpp"

#include <fmt/format.h>

#include "branches/branch_names.hpp"
#include "git/git_commands.hpp"
#include "git/output_lines.hpp"
#include "git/repo_open.hpp"
#include "history/history_scope.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

constexpr std::string_view kInvalidName = "分支名称无效。";

std::string local_ref(std::string_view branch) { return fmt::format("refs/heads/{}", branch); }

// The branch's tip, trimmed; the git failure text when it cannot be read.
Result<std::string> read_tip(const std::string& root, const std::string& ref) {
    Result<std::string> out = run_git(root, {"rev-parse", "--verify", ref});
    if (!out) return out;
    return std::string(trim(out.value()));
}

Result<RepoSnapshot> run_switch(const std::string& repo_path, const std::string& branch, bool create) {
    Result<std::string> root = resolve_repo_root(repo_path);
    if (!root) return root.take_failure();
    if (!validate_branch_name(branch)) return Failure{std::string(kInvalidName)};
    std::vector<std::string> args{"switch"};
    if (create) args.push_back("-c");
    args.push_back(branch);
    Result<std::string> switched = run_git_args(root.value(), std::move(args));
    if (!switched) return switched.take_failure();
    return refresh_after_operation(root.value());
}

}  // namespace

bool output_equals(Result<std::string> run, std::string_view text) {
    return run.ok() && trim(run.value()) == text;
}

bool worktree_uses_branch(const std::vector<std::string_view>& lines, std::string_view full_ref) {
    const std::string wanted = fmt::format("branch {}", full_ref);
    for (std::string_view line : lines) {
        if (line == wanted) return true;
    }
    return false;
}

std::string delete_local_failed_text(std::string_view git_failure) {
    return fmt::format("删除本地分支失败：{}\n若分支未完全合并，可重新选择“保存恢复点后删除”并输入完整分支名。", git_failure);
}

std::string recovery_kept_text(std::string_view recovery_ref, std::string_view git_failure) {
    return fmt::format("本地分支未删除，提交已保存在 {}。请刷新后核对分支：{}", recovery_ref, git_failure);
}

std::string deleted_refresh_failed_text(std::string_view refresh_failure, std::string_view recovery_ref) {
    return fmt::format("{}\n删除前的提交保存在 {}。", refresh_failure, recovery_ref);
}

Result<RepoSnapshot> switch_branch(const std::string& repo_path, const std::string& branch) {
    return run_switch(repo_path, branch, false);
}

Result<RepoSnapshot> create_and_switch_branch(const std::string& repo_path, const std::string& branch) {
    return run_switch(repo_path, branch, true);
}

Result<RepoSnapshot> delete_local_branch(const DeleteLocalBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    const std::string& branch = request.branch;
    const std::string& expected = request.expected_commit_id;
    if (!validate_branch_name(branch)) return Failure{std::string(kInvalidName)};
    if (Result<std::string> ok = run_git(root, {"check-ref-format", "--branch", branch}); !ok)
        return ok.take_failure();

    const std::string ref = local_ref(branch);
    Result<std::string> tip = read_tip(root, ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != expected) return Failure{"本地分支已变化，请刷新仓库后重新确认。"};

    // The full name: git's short one turns into "heads/{}" beside a tag of
    // the same name.
    if (output_equals(run_git(root, {"symbolic-ref", "--quiet", "HEAD"}), ref))
        return Failure{"不能删除当前工作分支，请先切换到其他本地分支。"};

    Result<std::string> worktrees = run_git(root, {"worktree", "list", "--porcelain"});
    if (!worktrees) return worktrees.take_failure();
    if (worktree_uses_branch(raw_lines(worktrees.value()), ref))
        return Failure{"此分支仍在当前或其他工作树中使用，请先切换该工作树的分支。"};

    if (!request.save_recovery_point) {
        Result<std::string> deleted = run_git_args(root, {"branch", "-d", "--", branch});
        if (!deleted) return Failure{delete_local_failed_text(deleted.error())};
        return refresh_after_operation(root);
    }

    const std::string recovery_ref = recovery_ref_name(branch, expected).second;
    if (Result<std::string> ok = run_git(root, {"check-ref-format", recovery_ref}); !ok)
        return ok.take_failure();
    const std::string zero_id(expected.size(), '0');
    Result<std::string> kept = run_git_args(root, {"update-ref", recovery_ref, expected, zero_id});
    if (!kept) {
        // An earlier deletion at the same commit already keeps it under this name.
        Result<std::string> existing = read_tip(root, recovery_ref);
        if (!existing || existing.value() != expected)
            return Failure{fmt::format("无法为分支创建本地恢复引用；分支未删除：{}", kept.error())};
    }
    Result<std::string> deleted = run_git_args(root, {"update-ref", "-d", ref, expected});
    if (!deleted) return Failure{recovery_kept_text(recovery_ref, deleted.error())};
    // A branch without settings has no section; that failure means nothing.
    (void)run_git_args(root, {"config", "--remove-section", fmt::format("branch.{}", branch)});

    Result<RepoSnapshot> refreshed = refresh_after_operation(root);
    if (!refreshed) return Failure{deleted_refresh_failed_text(refreshed.error(), recovery_ref)};
    return refreshed;
}

Result<RepoSnapshot> rename_local_branch(const RenameLocalBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    const std::string& old_name = request.old_name;
    const std::string& new_name = request.new_name;
    if (!validate_branch_name(old_name) || !validate_branch_name(new_name)) return Failure{std::string(kInvalidName)};
    if (Result<std::string> ok = run_git(root, {"check-ref-format", "--branch", new_name}); !ok)
        return ok.take_failure();
    if (old_name == new_name) return Failure{"新旧分支名称相同。"};

    Result<std::string> tip = read_tip(root, local_ref(old_name));
    if (!tip) return tip.take_failure();
    if (tip.value() != request.expected_commit_id) return Failure{"本地分支已变化，请刷新后重新命名。"};
    if (run_git(root, {"rev-parse", "--verify", local_ref(new_name)}).ok()) return Failure{"新名称已被本地分支占用。"};

    Result<std::string> renamed = run_git_args(root, {"branch", "-m", "--", old_name, new_name});
    if (!renamed) return renamed.take_failure();
    return refresh_after_operation(root);
}

void switch_branch_job(SwitchBranchRequest request) {
    request.result_sender.send(OperationResult(switch_branch(request.repo_path, request.branch)));
}

void create_and_switch_branch_job(SwitchBranchRequest request) {
    request.result_sender.send(OperationResult(create_and_switch_branch(request.repo_path, request.branch)));
}

void delete_local_branch_job(DeleteLocalBranchRequest request) {
    request.result_sender.send(OperationResult(delete_local_branch(request)));
}

void rename_local_branch_job(RenameLocalBranchRequest request) {
    request.result_sender.send(OperationResult(rename_local_branch(request)));
}

// ---- Start methods (UI thread) ----

}  // namespace tovik
