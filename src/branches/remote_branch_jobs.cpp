/*
 * Jobs that delete, create and rename a branch on a remote's server, and that check a
 * remote-tracking branch out as a new local branch. Each job resolves the repository root, reads
 * the remotes' fetch refspecs and splits the listed name into remote and branch, checks names and
 * the local tracking ref against the commit the user saw, then reads the server on one URL before
 * pushing with a lease. After the server has changed, a local failure is returned with
 * kRefreshFailedPrefix in front, through done_but or a *_text helper. Each job ends in
 * refresh_after_operation, and each worker entry sends one OperationResult.
 */
#include "branches/remote_branch_jobs.hpp"

#include <fmt/format.h>

#include "branches/branch_names.hpp"
#include "branches/local_branch_jobs.hpp"
#include "branches/server_checks.hpp"
#include "git/branch_remote.hpp"
#include "git/git_commands.hpp"
#include "git/output_lines.hpp"
#include "git/remote_refspecs.hpp"
#include "git/repo_open.hpp"
#include "identity/auth_env.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Trimmed id from `rev-parse --verify`; git's failure text when the ref does not resolve, which
// callers below also read as the ref being absent.
Result<std::string> read_tip(const std::string& root, const std::string& ref) {
    Result<std::string> out = run_git(root, {"rev-parse", "--verify", ref});
    if (!out) return out;
    return std::string(trim(out.value()));
}

// git's check-ref-format on a full ref; its failure text is passed up unchanged.
Status check_ref_format(const std::string& root, const std::string& ref) {
    Result<std::string> ok = run_git(root, {"check-ref-format", ref});
    if (!ok) return ok.take_failure();
    return ok_status();
}

// The server changed already: a later local failure must not read as if
// nothing happened.
Failure done_but(std::string_view text) { return Failure{fmt::format("{}{}", kRefreshFailedPrefix, text)}; }

// Branch "dev" gives "refs/heads/dev" on the server; listed name "origin/dev" gives
// "refs/remotes/origin/dev" locally.
std::string server_ref(std::string_view branch) { return fmt::format("refs/heads/{}", branch); }
std::string tracking_ref(std::string_view remote_branch) { return fmt::format("refs/remotes/{}", remote_branch); }

// Creates `ref` on the server at `commit`; the empty lease makes git refuse
// when the server has the branch already.
Result<std::string> push_new_branch(const std::string& root, const std::string& remote, const std::string& ref,
                                    const std::string& commit, const std::optional<IdentityProfile>& identity,
                                    const std::string& url) {
    // For ref refs/heads/feat at commit abc this runs `push --force-with-lease=refs/heads/feat:
    // <remote> abc:refs/heads/feat`, pushing the commit the caller names rather than any local
    // branch.
    return run_git_authenticated(
        root, {"push", fmt::format("--force-with-lease={}:", ref), remote, fmt::format("{}:{}", commit, ref)}, identity,
        url);
}

// Deletes `ref` on the server while it is still at `commit`.
Result<std::string> push_delete_branch(const std::string& root, const std::string& remote, const std::string& ref,
                                       const std::string& commit, const std::optional<IdentityProfile>& identity,
                                       const std::string& url) {
    // The empty source in ":refs/heads/x" asks the server to delete the ref, and the lease
    // "ref:commit" refuses the push when the server's ref no longer points at that commit.
    return run_git_authenticated(
        root, {"push", fmt::format("--force-with-lease={}:{}", ref, commit), remote, ":" + ref}, identity, url);
}

// The full ref of a local branch's upstream; none when it has none.
Result<std::optional<std::string>> read_upstream_ref(const std::string& root, const std::string& branch) {
    // Full ref names on both sides, so the comparison below is exact.
    const std::string ref = fmt::format("refs/heads/{}", branch);
    // Each output line is "<refname>\t<upstream>", with the upstream field empty when the branch
    // tracks nothing.
    Result<std::string> listed = run_git(root, {"for-each-ref", "--format=%(refname)\t%(upstream)", ref});
    if (!listed) return listed.take_failure();
    // The pattern also matches refs below it: the line of the branch itself.
    for (std::string_view line : split_lines(listed.value())) {
        const size_t tab = line.find('\t');
        // For branch "dev" a line for "refs/heads/dev/x" is skipped here.
        if (tab == std::string_view::npos || line.substr(0, tab) != ref) continue;
        const std::string_view upstream = line.substr(tab + 1);
        // An empty upstream field means the branch tracks nothing.
        if (upstream.empty()) return std::optional<std::string>();
        return std::optional<std::string>(std::string(upstream));
    }
    // A branch that is gone meanwhile reads as one without an upstream.
    return std::optional<std::string>();
}

}  // namespace

// All local checks come first, then the server reads, and only then the push, so a refusal before
// the push leaves both sides as they were.
Result<RepoSnapshot> delete_remote_branch(const DeleteRemoteBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    Result<std::vector<RemoteFetchRefspecs>> remotes = read_remote_fetch_refspecs(root);
    if (!remotes) return remotes.take_failure();
    Result<RemoteBranchParts> parts = split_remote_branch(request.remote_branch, remotes.value());
    if (!parts) return parts.take_failure();
    const std::string& remote = parts->remote;
    const std::string branch_ref = server_ref(parts->branch);
    // Built from the name as listed ("origin/dev"), which is the ref the user saw; `parts`
    // supplies only the server side.
    const std::string branch_tracking_ref = tracking_ref(request.remote_branch);
    const std::string& expected = request.expected_commit_id;
    if (Status s = check_ref_format(root, branch_ref); !s) return s.take_failure();
    if (Status s = check_ref_format(root, branch_tracking_ref); !s) return s.take_failure();

    Result<std::string> tip = read_tip(root, branch_tracking_ref);
    if (!tip) return tip.take_failure();
    // The id the user confirmed must still be the local tip; every later comparison and the push
    // lease use this same id.
    if (tip.value() != expected) return Failure{"本地远程跟踪记录已变化，请刷新仓库后重新确认。"};

    // The full name: git's short one turns into "remotes/{}" beside a local
    // branch named like the remote-tracking one.
    if (output_equals(run_git(root, {"rev-parse", "--symbolic-full-name", "@{upstream}"}), branch_tracking_ref)) {
        // Reached only when the run succeeded and the full upstream name matches; on a detached
        // HEAD or a branch with no upstream the run fails and the deletion goes on.
        return Failure{"当前工作分支正在跟踪此远程分支；请先切换或解除跟踪。"};
    }

    // The one URL read here is handed to every authenticated run below, so all the server reads
    // and the push use the same address.
    Result<std::string> url = read_single_remote_url(
        root, remote, "此远程配置了多个地址，或读取与推送地址不同；无法安全确认删除目标。请在托管平台管理该分支。");
    if (!url) return url.take_failure();

    Result<std::string> head = run_git_authenticated(root, {"ls-remote", "--symref", remote, "HEAD"}, request.identity,
                                                     url.value());
    if (!head) return head.take_failure();
    // The server's HEAD is read with its symbolic target; a line naming this branch's ref refuses
    // the deletion before anything is pushed.
    if (output_has_line(head.value(), branch_ref))
        return Failure{"不能在此删除远程默认分支；请先在托管平台更改默认分支。"};

    Result<std::string> heads =
        run_git_authenticated(root, {"ls-remote", "--heads", remote, branch_ref}, request.identity, url.value());
    if (!heads) return heads.take_failure();
    // Only the line for exactly this ref counts; a missing line means the branch is already gone
    // on the server.
    const std::optional<std::string> server_id = ls_remote_ref_id(heads.value(), branch_ref);
    if (!server_id || *server_id != expected)
        return Failure{"服务器上的分支已变化或不存在。请先获取更新，再重新确认删除。"};

    // The lease repeats the check just made, so a push landing on the server between the listing
    // and this push makes git refuse.
    Result<std::string> pushed = push_delete_branch(root, remote, branch_ref, expected, request.identity, url.value());
    if (!pushed) return pushed.take_failure();

    // git as a rule removes the tracking ref itself; one that still holds
    // the deleted commit goes, one that moved meanwhile stays.
    if (output_equals(run_git(root, {"rev-parse", "--verify", branch_tracking_ref}), expected)) {
        // The old value makes git refuse if a fetch moved the ref since it was read; a failure
        // here comes after the server deletion, so it reads as done with a warning.
        Result<std::string> removed = run_git_args(root, {"update-ref", "-d", branch_tracking_ref, expected});
        if (!removed) return done_but(removed.error());
    }
    return refresh_after_operation(root);
}

// ---- Create ----

std::string remote_created_tracking_failed_text(std::string_view failure) {
    return fmt::format("{}远程分支已创建，但本地跟踪记录未更新：{}\n请点击“获取变更”核对，不要重复创建。",
                       kRefreshFailedPrefix, failure);
}

// The name is trimmed before any check, so "  feat " becomes the branch "feat"; the request keeps
// the text as typed.
Result<RepoSnapshot> create_remote_branch(const CreateRemoteBranchRequest& request) {
    const std::string new_name(trim(request.new_name));
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    Result<std::vector<RemoteFetchRefspecs>> remotes = read_remote_fetch_refspecs(root);
    if (!remotes) return remotes.take_failure();
    Result<RemoteBranchParts> parts = split_remote_branch(request.remote_branch, remotes.value());
    if (!parts) return parts.take_failure();
    if (Status valid = validate_branch_name(new_name); !valid) return valid.take_failure();
    if (Status s = check_new_branch_name(root, new_name); !s) return s.take_failure();
    const std::string& remote = parts->remote;
    const std::string& expected = request.expected_commit_id;
    const std::string source_server_ref = server_ref(parts->branch);
    const std::string new_server_ref = server_ref(new_name);
    const std::string source_tracking_ref = tracking_ref(request.remote_branch);
    // Where this remote's refspecs would keep the new branch; a name that more than one remote
    // would claim is refused before the server is contacted.
    Result<std::string> new_tracking_name = tracking_name_for(remote, new_name, remotes.value());
    if (!new_tracking_name) return new_tracking_name.take_failure();
    const std::string new_tracking_ref = tracking_ref(new_tracking_name.value());
    if (Status s = check_ref_format(root, new_server_ref); !s) return s.take_failure();

    Result<std::string> tip = read_tip(root, source_tracking_ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != expected) return Failure{"源远程分支的本地记录已变化，请刷新后重试。"};
    // A local tracking ref already under the new name means the server very likely has the branch
    // already.
    if (run_git(root, {"rev-parse", "--verify", new_tracking_ref}).ok())
        return Failure{"同名远程分支已存在，请刷新后重新命名。"};

    Result<std::string> url =
        read_single_remote_url(root, remote, "此远程配置了多个地址，或读取与推送地址不同；无法安全确认新分支目标。");
    if (!url) return url.take_failure();
    Result<std::string> heads = run_git_authenticated(
        root, {"ls-remote", "--heads", remote, source_server_ref, new_server_ref}, request.identity, url.value());
    if (!heads) return heads.take_failure();
    // The server's listing of both refs is judged by check_server_heads, with the text used when
    // the source branch has moved or is gone.
    if (Status s = check_server_heads(heads.value(), source_server_ref, new_server_ref, expected,
                                      "服务器上的源分支已有更新或已删除，请先获取更新再创建。");
        !s)
        return s.take_failure();

    // Pushes the confirmed commit, not the server's current tip; the empty lease refuses if the
    // new name appeared on the server since the listing.
    Result<std::string> pushed = push_new_branch(root, remote, new_server_ref, expected, request.identity, url.value());
    if (!pushed) return pushed.take_failure();
    // Recorded without a fetch; when the push recorded it already, this
    // changes nothing.
    Result<std::string> recorded = run_git_args(root, {"update-ref", new_tracking_ref, expected});
    // The server branch exists now, so this text tells the user to fetch and not create it again.
    if (!recorded) return Failure{remote_created_tracking_failed_text(recorded.error())};
    return refresh_after_operation(root);
}

// ---- Rename ----

std::string rename_tracking_create_failed_text(std::string_view failure) {
    // All four texts are for failures after the server rename and carry kRefreshFailedPrefix.
    return fmt::format("{}远程已重命名，但本地记录未更新：{}", kRefreshFailedPrefix, failure);
}
std::string rename_tracking_remove_failed_text(std::string_view failure) {
    return fmt::format("{}远程已重命名，但旧跟踪记录未移除：{}", kRefreshFailedPrefix, failure);
}
std::string rename_upstream_unverified_text(std::string_view failure) {
    return fmt::format("{}远程已重命名，但无法核对本地跟踪目标：{}", kRefreshFailedPrefix, failure);
}
std::string rename_upstream_failed_text(std::string_view failure) {
    return fmt::format("{}远程已重命名，但本地分支跟踪目标未更新：{}", kRefreshFailedPrefix, failure);
}

// The rename is two pushes, one creating the new name and one deleting the old, followed by local
// repairs of the tracking refs and of the upstreams of local branches.
Result<RepoSnapshot> rename_remote_branch(const std::string& repo_path, const std::string& remote_branch,
                                          const std::string& expected_commit_id, const std::string& new_name,
                                          const std::optional<IdentityProfile>& identity) {
    Result<std::string> resolved = resolve_repo_root(repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    Result<std::vector<RemoteFetchRefspecs>> remotes = read_remote_fetch_refspecs(root);
    if (!remotes) return remotes.take_failure();
    Result<RemoteBranchParts> parts = split_remote_branch(remote_branch, remotes.value());
    if (!parts) return parts.take_failure();
    const std::string& remote = parts->remote;
    const std::string& expected = expected_commit_id;
    if (Status valid = validate_branch_name(new_name); !valid) return valid.take_failure();
    if (Status s = check_new_branch_name(root, new_name); !s) return s.take_failure();
    // Compared on the branch part: renaming "origin/dev" to "dev" is refused as the same name.
    if (parts->branch == new_name) return Failure{"新旧分支名称相同。"};
    const std::string old_server_ref = server_ref(parts->branch);
    const std::string new_server_ref = server_ref(new_name);
    const std::string old_tracking_ref = tracking_ref(remote_branch);
    Result<std::string> new_tracking_name = tracking_name_for(remote, new_name, remotes.value());
    if (!new_tracking_name) return new_tracking_name.take_failure();
    const std::string new_tracking_ref = tracking_ref(new_tracking_name.value());
    if (Status s = check_ref_format(root, new_server_ref); !s) return s.take_failure();
    // Both new refs are checked here, because both are written after the server has changed.
    if (Status s = check_ref_format(root, new_tracking_ref); !s) return s.take_failure();

    Result<std::string> tip = read_tip(root, old_tracking_ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != expected) return Failure{"远程分支的本地记录已变化，请获取更新后重新命名。"};
    if (run_git(root, {"rev-parse", "--verify", new_tracking_ref}).ok())
        return Failure{"新名称已被远程跟踪分支占用，请获取更新后重试。"};

    Result<std::string> url =
        read_single_remote_url(root, remote, "此远程配置了多个地址，或读取与推送地址不同；无法安全确认重命名目标。");
    if (!url) return url.take_failure();
    Result<std::string> head =
        run_git_authenticated(root, {"ls-remote", "--symref", remote, "HEAD"}, identity, url.value());
    if (!head) return head.take_failure();
    const std::optional<std::string> default_ref = symref_head_target(head.value());
    // A server whose default branch cannot be read is refused rather than risk renaming that
    // default.
    if (!default_ref) return Failure{"无法确认服务器的默认分支，请在托管平台重命名。"};
    if (*default_ref == old_server_ref) return Failure{"不能在此重命名远程默认分支；请先在托管平台更改默认分支。"};
    Result<std::string> heads = run_git_authenticated(
        root, {"ls-remote", "--heads", remote, old_server_ref, new_server_ref}, identity, url.value());
    if (!heads) return heads.take_failure();
    if (Status s = check_server_heads(heads.value(), old_server_ref, new_server_ref, expected,
                                      "服务器上的源分支已变化或已删除，请先获取更新。");
        !s)
        return s.take_failure();

    // Full ref names on both sides: a local branch named like the
    // remote-tracking one ("origin/dev") makes git's short forms of it
    // "remotes/origin/dev", which a short comparison would miss.
    Result<std::string> listed =
        run_git(root, {"for-each-ref", "--format=%(refname:strip=2)\t%(upstream)", "refs/heads"});
    if (!listed) return listed.take_failure();
    // Local branches whose upstream is the old tracking ref, listed before the server changes;
    // each one is read again before it is moved.
    const std::vector<std::string> tracking = collect_branches_tracking(listed.value(), old_tracking_ref);

    // Create first and delete second, so a failure between the two leaves both names on the server
    // and never neither.
    Result<std::string> created = push_new_branch(root, remote, new_server_ref, expected, identity, url.value());
    if (!created) return created.take_failure();
    Result<std::string> deleted = push_delete_branch(root, remote, old_server_ref, expected, identity, url.value());
    if (!deleted) {
        // Not prefixed: the rename is only half done, and this text says both branches may exist.
        return Failure{fmt::format(
            "新分支 {}/{} 已创建，但旧分支 {} 删除失败：{}\n两条远程分支可能同时存在。请获取变更核对，避免重复操作。",
            remote, new_name, remote_branch, deleted.error())};
    }

    // From here the server has only the new name: every failure reads as
    // done with a warning.
    Result<std::string> new_tip = read_tip(root, new_tracking_ref);
    // An absent new tracking ref is created, with an all-zero old value of the id's length (40
    // zeros for a 40-digit id) so git refuses if a fetch wrote it meanwhile.
    if (!new_tip) {
        const std::string zero_id(expected.size(), '0');
        Result<std::string> made = run_git_args(root, {"update-ref", new_tracking_ref, expected, zero_id});
        if (!made) return Failure{rename_tracking_create_failed_text(made.error())};
    } else if (new_tip.value() != expected) {
        return done_but("新远程跟踪记录已变化，请获取变更核对。");
    }
    // An old tracking ref the delete push already removed is skipped; one still at the confirmed
    // id is deleted with that id as its old value.
    if (Result<std::string> old_tip = read_tip(root, old_tracking_ref)) {
        if (old_tip.value() != expected) return done_but("旧远程跟踪记录已变化，请获取变更核对。");
        Result<std::string> removed = run_git_args(root, {"update-ref", "-d", old_tracking_ref, expected});
        if (!removed) return Failure{rename_tracking_remove_failed_text(removed.error())};
    }
    for (const std::string& branch : tracking) {
        // Re-read right before the change, so a branch pointed elsewhere after the listing keeps
        // its new upstream.
        Result<std::optional<std::string>> upstream = read_upstream_ref(root, branch);
        if (!upstream) return Failure{rename_upstream_unverified_text(upstream.error())};
        // Pointed elsewhere meanwhile: somebody else's choice stays.
        if (upstream.value() != old_tracking_ref) continue;
        // The name is git's own listing of refs/heads: one such as "-f"
        // must not read as an option.
        Result<std::string> moved =
            run_git_args(root, {"branch", fmt::format("--set-upstream-to={}", new_tracking_ref), "--", branch});
        if (!moved) return Failure{rename_upstream_failed_text(moved.error())};
    }
    return refresh_after_operation(root);
}

// Fetches the chosen branch into its tracking ref before the switch, so the new local branch
// starts at the server's current tip and not at a stale local record.
Result<RepoSnapshot> checkout_remote(const CheckoutRemoteBranchRequest& request) {
    Result<std::string> resolved = resolve_repo_root(request.repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    Result<std::vector<RemoteFetchRefspecs>> remotes = read_remote_fetch_refspecs(root);
    if (!remotes) return remotes.take_failure();
    Result<RemoteBranchParts> parts = split_remote_branch(request.remote_branch, remotes.value());
    if (!parts) return parts.take_failure();
    if (Status valid = validate_branch_name(request.local_branch); !valid) return valid.take_failure();
    if (Status s = check_new_branch_name(root, request.local_branch); !s) return s.take_failure();
    // A name already taken, even by a link under refs/heads that resolves to nothing, is refused
    // before the server is contacted.
    Result<bool> taken = local_branch_name_taken(root, request.local_branch);
    if (!taken) return taken.take_failure();
    if (taken.value()) return Failure{std::string(kLocalNameTakenText)};
    const std::string tracking_ref = fmt::format("refs/remotes/{}", request.remote_branch);
    Result<std::string> tip = read_tip(root, tracking_ref);
    if (!tip) return tip.take_failure();
    if (tip.value() != request.expected_commit_id) return Failure{"远程分支的本地记录已变化，请刷新后重新选择。"};

    // This URL is the remote's first address as git gives it, trimmed before use; it is not
    // checked for a single address.
    Result<std::string> url = run_git(root, {"remote", "get-url", parts->remote});
    if (!url) return url.take_failure();
    // The leading "+" lets the tracking ref follow the server even when the branch was rewritten,
    // e.g. "+refs/heads/dev:refs/remotes/origin/dev".
    Result<std::string> fetched = run_git_authenticated(
        root, {"fetch", parts->remote, fmt::format("+refs/heads/{}:{}", parts->branch, tracking_ref)}, request.identity,
        trim(url.value()));
    if (!fetched) return fetched.take_failure();
    Result<std::string> fetched_tip = read_tip(root, tracking_ref);
    if (!fetched_tip) return fetched_tip.take_failure();

    // The fetched id is passed on, so a tracking ref moved between the fetch and the switch is
    // refused there.
    Result<RepoSnapshot> done =
        checkout_remote_branch(request.repo_path, request.remote_branch, request.local_branch, fetched_tip.value());
    if (!done) return Failure{fetched_checkout_failed_text(done.error())};
    return done;
}

// Callable on its own: it checks its names again and checks the remote name only for a "/" and for
// no leading "-".
Result<RepoSnapshot> checkout_remote_branch(const std::string& repo_path, const std::string& remote_branch,
                                            const std::string& local_branch, const std::string& fetched_commit) {
    Result<std::string> resolved = resolve_repo_root(repo_path);
    if (!resolved) return resolved.take_failure();
    const std::string& root = resolved.value();
    if (Status valid = validate_branch_name(local_branch); !valid) return valid.take_failure();
    if (remote_branch.find('/') == std::string::npos || starts_with(remote_branch, "-"))
        return Failure{"远程分支名称无效。"};
    if (Status s = check_new_branch_name(root, local_branch); !s) return s.take_failure();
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

// A text that already carries kRefreshFailedPrefix (the switch happened and only the refresh
// failed) passes unchanged; any other failure is said to come after a successful fetch.
std::string fetched_checkout_failed_text(std::string_view failure) {
    if (starts_with(failure, kRefreshFailedPrefix)) return std::string(failure);
    return fmt::format("已获取远程最新提交，但未能创建并切换本地分支：{}", failure);
}

// Each worker entry runs its job body and sends exactly one result on the request's sender.
void checkout_remote_branch_job(CheckoutRemoteBranchRequest request) {
    request.result_sender.send(OperationResult(checkout_remote(request)));
}

void delete_remote_branch_job(DeleteRemoteBranchRequest request) {
    request.result_sender.send(OperationResult(delete_remote_branch(request)));
}

void create_remote_branch_job(CreateRemoteBranchRequest request) {
    request.result_sender.send(OperationResult(create_remote_branch(request)));
}

// The rename body takes the request's fields one by one, so it can also be called without a
// request.
void rename_remote_branch_job(RenameRemoteBranchRequest request) {
    request.result_sender.send(OperationResult(rename_remote_branch(
        request.repo_path, request.remote_branch, request.expected_commit_id, request.new_name, request.identity)));
}

}  // namespace tovik
