#include "branches/remote_branch_jobs.hpp"

#include <fmt/format.h>

#include "branches/branch_names.hpp"
#include "branches/local_branch_jobs.hpp"
#include "branches/server_checks.hpp"
#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "identity/auth_env.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

Result<std::string> read_tip(const std::string& root, const std::string& ref) {
    Result<std::string> out = run_git(root, {"rev-parse", "--verify", ref});
    if (!out) return out;
    return std::string(trim(out.value()));
}

Status check_ref_format(const std::string& root, const std::string& ref) {
    Result<std::string> ok = run_git(root, {"check-ref-format", ref});
    if (!ok) return ok.take_failure();
    return ok_status();
}

// The server changed already: a later local failure must not read as if
// nothing happened.
Failure done_but(std::string_view text) { return Failure{fmt::format("{}{}", kRefreshFailedPrefix, text)}; }

}  // namespace

Result<RepoSnapshot> delete_remote_branch(const DeleteRemoteBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    Result<RemoteBranchParts> parts = split_remote_branch(request.remote_branch);
    if (!parts) return parts.take_failure();
    const std::string& remote = parts->remote;
    const std::string server_ref = fmt::format("refs/heads/{}", parts->branch);
    const std::string tracking_ref = fmt::format("refs/remotes/{}", request.remote_branch);
    const std::string& expected = request.expected_commit_id;
    if (Status s = check_ref_format(root, server_ref); !s) return s.take_failure();
    if (Status s = check_ref_format(root, tracking_ref); !s) return s.take_failure();

    Result<std::string> tip = read_tip(root, tracking_ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != expected) return Failure{"本地远程跟踪记录已变化，请刷新仓库后重新确认。"};

    if (output_equals(run_git(root, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}),
                      request.remote_branch)) {
        return Failure{"当前工作分支正在跟踪此远程分支；请先切换或解除跟踪。"};
    }

    Result<std::string> url = read_single_remote_url(
        root, remote, "此远程配置了多个地址，或读取与推送地址不同；无法安全确认删除目标。请在托管平台管理该分支。");
    if (!url) return url.take_failure();

    Result<std::string> head = run_git_authenticated(root, {"ls-remote", "--symref", remote, "HEAD"}, request.identity,
                                                     url.value());
    if (!head) return head.take_failure();
    if (output_has_line(head.value(), server_ref)) return Failure{"不能在此删除远程默认分支；请先在托管平台更改默认分支。"};

    Result<std::string> heads = run_git_authenticated(root, {"ls-remote", "--heads", remote, server_ref},
                                                      request.identity, url.value());
    if (!heads) return heads.take_failure();
    const std::optional<std::string> server_id = ls_remote_ref_id(heads.value(), server_ref);
    if (!server_id || *server_id != expected)
        return Failure{"服务器上的分支已变化或不存在。请先获取更新，再重新确认删除。"};

    Result<std::string> pushed = run_git_authenticated(
        root, {"push", fmt::format("--force-with-lease={}:{}", server_ref, expected), remote, ":" + server_ref},
        request.identity, url.value());
    if (!pushed) return pushed.take_failure();

    // git as a rule removes the tracking ref itself; one that still holds
    // the deleted commit goes, one that moved meanwhile stays.
    if (output_equals(run_git(root, {"rev-parse", "--verify", tracking_ref}), expected)) {
        Result<std::string> removed = run_git_args(root, {"update-ref", "-d", tracking_ref, expected});
        if (!removed) return done_but(removed.error());
    }
    return refresh_after_operation(root);
}

Result<RepoSnapshot> checkout_remote(const CheckoutRemoteBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    Result<RemoteBranchParts> parts = split_remote_branch(request.remote_branch);
    if (!parts) return parts.take_failure();
    if (Status valid = validate_branch_name(request.local_branch); !valid) return valid.take_failure();
    if (Result<std::string> ok = run_git(root, {"check-ref-format", "--branch", request.local_branch}); !ok)
        return ok.take_failure();
    if (run_git(root, {"rev-parse", "--verify", fmt::format("refs/heads/{}", request.local_branch)}).ok())
        return Failure{"同名本地分支已存在，请更换名称或切换已有分支。"};
    const std::string tracking_ref = fmt::format("refs/remotes/{}", request.remote_branch);
    Result<std::string> tip = read_tip(root, tracking_ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != request.expected_commit_id) return Failure{"远程分支的本地记录已变化，请刷新后重新选择。"};

    Result<std::string> url = run_git(root, {"remote", "get-url", parts->remote});
    if (!url) return url.take_failure();
    Result<std::string> fetched = run_git_authenticated(
        root, {"fetch", parts->remote, fmt::format("+refs/heads/{}:{}", parts->branch, tracking_ref)}, request.identity,
        trim(url.value()));
    if (!fetched) return fetched.take_failure();
    Result<std::string> fetched_tip = read_tip(root, tracking_ref);
    if (!fetched_tip) return fetched_tip.take_failure();

    Result<RepoSnapshot> done =
        checkout_remote_branch(request.repo_path, request.remote_branch, request.local_branch, fetched_tip.value());
    if (!done) return Failure{fetched_checkout_failed_text(done.error())};
    return done;
}

Result<RepoSnapshot> checkout_remote_branch(const std::string& repo_path, const std::string& remote_branch,
                                            const std::string& local_branch, const std::string& fetched_commit) {
    Result<std::string> resolved = resolve_repo_root(repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    if (Status valid = validate_branch_name(local_branch); !valid) return valid.take_failure();
    if (remote_branch.find('/') == std::string::npos || starts_with(remote_branch, "-"))
        return Failure{"远程分支名称无效。"};
    if (Result<std::string> ok = run_git(root, {"check-ref-format", "--branch", local_branch}); !ok)
        return ok.take_failure();
    const std::string tracking_ref = fmt::format("refs/remotes/{}", remote_branch);
    if (Status s = check_ref_format(root, tracking_ref); !s) return s.take_failure();
    Result<std::string> tip = read_tip(root, tracking_ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != fetched_commit) return Failure{"远程分支的提交已变化，请刷新后重新检出。"};
    // The full ref: a local branch or a tag named like the remote-tracking
    // branch would make git refuse the short name as ambiguous.
    Result<std::string> switched = run_git_args(root, {"switch", "--track", "-c", local_branch, tracking_ref});
    if (!switched) return switched.take_failure();
    return refresh_after_operation(root);
}

std::string fetched_checkout_failed_text(std::string_view failure) {
    if (starts_with(failure, kRefreshFailedPrefix)) return std::string(failure);
    return fmt::format("已获取远程最新提交，但未能创建并切换本地分支：{}", failure);
}

void checkout_remote_branch_job(CheckoutRemoteBranchRequest request) {
    request.result_sender.send(OperationResult(checkout_remote(request)));
}

void delete_remote_branch_job(DeleteRemoteBranchRequest request) {
    request.result_sender.send(OperationResult(delete_remote_branch(request)));
}

}  // namespace tovik
