#include "branches/upstream_job.hpp"

#include <fmt/format.h>

#include "branches/branch_names.hpp"
#include "git/git_commands.hpp"
#include "git/remote_refspecs.hpp"
#include "git/repo_open.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// The ref's commit id, trimmed; git's failure text when it cannot be read.
Result<std::string> read_tip(const std::string& root, const std::string& ref) {
    Result<std::string> out = run_git(root, {"rev-parse", "--verify", ref});
    if (!out) return out;
    return std::string(trim(out.value()));
}

}  // namespace

Result<std::optional<std::string>> read_branch_upstream(const std::string& repo_root, const std::string& branch) {
    Result<std::string> out =
        run_git(repo_root, {"for-each-ref", "--format=%(upstream:short)", fmt::format("refs/heads/{}", branch)});
    if (!out) return out.take_failure();
    std::string_view first = out.value();
    if (const size_t end = first.find('\n'); end != std::string_view::npos) {
        first = first.substr(0, end);
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    }
    first = trim(first);
    if (first.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(first));
}

Result<RepoSnapshot> set_upstream(const SetUpstreamRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();

    if (Status valid = validate_branch_name(request.local_branch); !valid) return valid.take_failure();
    const std::string local_ref = fmt::format("refs/heads/{}", request.local_branch);
    if (Result<std::string> ok = run_git(root, {"check-ref-format", local_ref}); !ok) return ok.take_failure();
    Result<std::string> local_tip = read_tip(root, local_ref);
    if (!local_tip) return local_tip.take_failure();
    if (local_tip.value() != request.local_commit) return Failure{"本地分支已变化，请刷新后重新选择跟踪目标。"};

    Result<std::optional<std::string>> upstream = read_branch_upstream(root, request.local_branch);
    if (!upstream) return upstream.take_failure();
    if (upstream.value() != request.previous_upstream) return Failure{"本地分支的原跟踪关系已变化，请刷新后重新选择。"};

    // git records as the upstream the remote whose fetch refspecs map the
    // chosen ref; one claimed by no remote, or by several, must not become
    // an upstream of some other remote.
    Result<std::vector<RemoteFetchRefspecs>> remotes = read_remote_fetch_refspecs(root);
    if (!remotes) return remotes.take_failure();
    if (Result<RemoteBranchParts> parts = split_remote_branch(request.remote_branch, remotes.value()); !parts)
        return parts.take_failure();
    const std::string remote_ref = fmt::format("refs/remotes/{}", request.remote_branch);
    if (Result<std::string> ok = run_git(root, {"check-ref-format", remote_ref}); !ok) return ok.take_failure();
    Result<std::string> remote_tip = read_tip(root, remote_ref);
    if (!remote_tip) return remote_tip.take_failure();
    if (remote_tip.value() != request.remote_commit) return Failure{"目标远程分支已变化，请刷新后重新选择。"};

    // The full ref: beside a local branch or a tag named like the
    // remote-tracking branch (a local "origin/main"), git refuses the short
    // name as ambiguous, and the remote-tracking branch is what was chosen.
    Result<std::string> set =
        run_git_args(root, {"branch", fmt::format("--set-upstream-to={}", remote_ref), request.local_branch});
    if (!set) return set.take_failure();
    return refresh_after_operation(root);
}

void set_upstream_job(SetUpstreamRequest request) {
    request.result_sender.send(OperationResult(set_upstream(request)));
}

}  // namespace tovik
