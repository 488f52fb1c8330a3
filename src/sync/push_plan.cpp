/*
 * Freezes what the push dialog shows into a PushPlan and later checks that it still holds.
 * build_push_plan turns the snapshot's remote-tracking branches into sorted targets, then, when
 * commits are ahead, asks git for the upstream commit and the commits not yet on it, and may
 * attach a selective part through prepare_selective. Push jobs call check_push_plan_current to
 * compare branch, HEAD, upstream and upstream commit against the plan before acting, and
 * remote_branch_head to read the server's branch commit with ls-remote. The remaining helpers
 * filter the checked rows and decide which commit may be taken back.
 */
#include "sync/push_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "git/branch_remote.hpp"
#include "git/git_commands.hpp"
#include "git/parsers.hpp"
#include "git/remote_refspecs.hpp"
#include "git/repo_open.hpp"
#include "identity/auth_env.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

std::string trimmed(const std::string& text) { return std::string(trim(text)); }

std::string tracking_ref(std::string_view tracking_name) { return fmt::format("refs/remotes/{}", tracking_name); }

// The part of the plan offered for pushing only the checked commits. Any
// obstacle leaves it out without a word: the plain push is still offered.
std::optional<SelectivePushPlan> prepare_selective(const RepoSnapshot& snapshot, const std::string& upstream,
                                                   const std::string& head_oid) {
    std::string remote;
    std::string remote_branch;
    // The remote whose fetch refspecs map the upstream's ref (a remote may be
    // called "a/b"); without one, the text before its first "/".
    const std::vector<TrackingRefOwner> owners =
        tracking_ref_owners(snapshot.remote_fetch_refspecs, tracking_ref(upstream));
    // Two remotes whose refspecs map the same ref leave the owner ambiguous, so no selective part
    // is offered.
    if (owners.size() > 1) return std::nullopt;
    if (owners.size() == 1) {
        constexpr std::string_view kHeads = "refs/heads/";
        // A source outside refs/heads/ gives no branch name to push to.
        if (!starts_with(owners.front().source, kHeads)) return std::nullopt;
        remote = owners.front().remote;
        remote_branch = owners.front().source.substr(kHeads.size());
    } else {
        // Example: upstream "origin/feature/x" with no owner splits at the first "/" into remote
        // "origin" and branch "feature/x".
        const size_t slash = upstream.find('/');
        if (slash == std::string::npos) return std::nullopt;
        remote = upstream.substr(0, slash);
        remote_branch = upstream.substr(slash + 1);
    }
    // A leading "-" would let git read the name as an option, so such names are refused.
    if (remote.empty() || remote_branch.empty() || remote.front() == '-' || remote_branch.front() == '-')
        return std::nullopt;
    Result<std::string> root = resolve_repo_root(snapshot.path);
    if (!root) return std::nullopt;
    Result<std::string> upstream_oid = run_git_args(*root, {"rev-parse", "--verify", tracking_ref(upstream)});
    if (!upstream_oid) return std::nullopt;
    Result<std::string> head = run_git(*root, {"rev-parse", "HEAD"});
    // HEAD must still be the commit the snapshot saw; otherwise the listed commits would not match
    // what the dialog shows.
    if (!head || trimmed(*head) != head_oid) return std::nullopt;
    Result<std::vector<PrepushCommit>> commits = list_prepush_commits(*root, trimmed(*upstream_oid), head_oid);
    // The count must equal the snapshot's ahead count, and a selection needs at least two commits
    // to choose among.
    if (!commits || commits->size() != snapshot.ahead || commits->size() < 2) return std::nullopt;
    SelectivePushPlan part;
    part.repo_path = snapshot.path;
    part.branch = snapshot.head;
    part.upstream = upstream;
    part.remote = std::move(remote);
    part.remote_branch = std::move(remote_branch);
    part.upstream_oid = trimmed(*upstream_oid);
    part.head_oid = head_oid;
    part.commits = std::move(commits).value();
    part.range = selective_range::Unchecked{};
    return part;
}

}  // namespace

Result<PushPlan> build_push_plan(const RepoSnapshot* snapshot) {
    // A null snapshot and a branch without any commit are refused with the same text.
    if (!snapshot || !snapshot->head_oid || snapshot->head_oid->empty()) {
        return Failure{"当前仓库还没有提交，无法推送。"};
    }
    if (snapshot->head.empty() || snapshot->head == "(detached)") {
        return Failure{"请先切换到本地分支，再打开推送。"};
    }
    PushPlan plan;
    // The cursor walks the snapshot's remote-tracking branches together with the upstream and the
    // fetch refspecs, so each target carries its remote, branch, commit and whether it is the
    // upstream.
    TrackingNameCursor walk(snapshot->remote_branch_oids, snapshot->upstream, snapshot->remote_fetch_refspecs);
    while (std::optional<TrackingTarget> target = split_tracking_name(walk)) {
        plan.targets.push_back(PushTarget{std::move(target->name), std::move(target->remote),
                                          std::move(target->branch), std::move(target->oid), target->is_upstream});
    }
    // Byte order: std::string compares as unsigned bytes, a prefix first.
    std::sort(plan.targets.begin(), plan.targets.end(),
              [](const PushTarget& a, const PushTarget& b) { return a.tracking_name < b.tracking_name; });

    // A failure to resolve the root ends the plan with that failure.
    Result<std::string> root = resolve_repo_root(snapshot->path);
    if (!root) return root.take_failure();

    const std::string& head_oid = *snapshot->head_oid;
    // With nothing ahead, or with the counts unknown, the plan carries no commit rows and no
    // upstream commit.
    if (snapshot->ahead != 0 && snapshot->has_ahead_behind) {
        if (!snapshot->upstream) return Failure{"当前分支没有有效的远程跟踪目标。"};
        Result<std::string> upstream_oid = run_git_args(*root, {"rev-parse", "--verify", tracking_ref(*snapshot->upstream)});
        if (!upstream_oid) return upstream_oid.take_failure();
        plan.upstream_oid = trimmed(*upstream_oid);
        Result<std::vector<PrepushCommit>> commits = list_prepush_commits(*root, *plan.upstream_oid, head_oid);
        if (!commits) return commits.take_failure();
        // Example: the snapshot said 3 ahead but the log lists 4 because a commit arrived
        // meanwhile; the plan is refused rather than showing rows that disagree with the counts.
        if (commits->size() != snapshot->ahead) {
            return Failure{"待推送提交数量已变化，请刷新后重新打开推送框。"};
        }
        plan.prepush_commits = std::move(commits).value();
        // Selective pushing is offered only when the remote has nothing new; prepare_selective
        // repeats its own checks and may still return none.
        if (plan.prepush_commits.size() >= 2 && snapshot->behind == 0) {
            plan.selective = prepare_selective(*snapshot, *snapshot->upstream, head_oid);
        }
    }
    plan.repo_path = snapshot->path;
    plan.branch = snapshot->head;
    plan.head_oid = head_oid;
    plan.upstream = snapshot->upstream;
    return plan;
}

Result<std::vector<PrepushCommit>> list_prepush_commits(const std::string& root, std::string_view base,
                                                        std::string_view head) {
    // The commits as a push sends them (the repository's own, whatever a
    // replace ref stands in for them), with nothing the user's log settings
    // add to a listing: no signature check ahead of a line, subjects in UTF-8.
    Result<std::string> log =
        run_git_args(root, {"--no-replace-objects", "log", "--reverse", "--topo-order", "--no-show-signature",
                            "--encoding=UTF-8", "--format=%H%x09%P%x09%s", fmt::format("{}..{}", base, head)});
    if (!log) return log.take_failure();
    std::vector<PrepushCommit> commits;
    // Each line holds the hash, the parent hashes and the subject separated by tabs; base..head
    // lists the commits reachable from head but not from base, reversed so the oldest comes first.
    LineCursor lines(*log);
    while (std::optional<CommitListItem> item = parse_commit_list_lines(lines)) {
        commits.push_back(PrepushCommit{std::move(item->hash), std::move(item->parents), std::move(item->subject), false});
    }
    return commits;
}

Status check_push_plan_current(const std::string& root, const PushPlan& plan) {
    // With --quiet, git symbolic-ref exits non-zero without a message on a detached HEAD.
    Result<std::string> branch = run_git(root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    if (!branch) return branch.take_failure();
    Result<std::string> head = run_git(root, {"rev-parse", "HEAD"});
    if (!head) return head.take_failure();
    if (trimmed(*branch) != plan.branch || trimmed(*head) != plan.head_oid) return Failure{std::string(kPlanChangedText)};
    if (!plan.upstream) return Failure{"当前分支没有上游，无法确定预推送提交。"};
    Result<std::string> upstream =
        run_git_args(root, {"for-each-ref", "--format=%(upstream:short)", fmt::format("refs/heads/{}", plan.branch)});
    if (!upstream) return upstream.take_failure();
    if (trimmed(*upstream) != *plan.upstream) return Failure{"本地分支的跟踪关系已变化，请重新打开推送框。"};
    Result<std::string> upstream_oid = run_git_args(root, {"rev-parse", "--verify", tracking_ref(*plan.upstream)});
    if (!upstream_oid) return upstream_oid.take_failure();
    // A plan built with nothing ahead has no upstream commit, so it never passes this last
    // comparison.
    if (plan.upstream_oid && *plan.upstream_oid == trimmed(*upstream_oid)) return ok_status();
    return Failure{"远程跟踪状态已变化，请重新打开推送框。"};
}

Result<std::string> check_push_targets(const std::vector<PushTarget>& targets) {
    const std::vector<PushTarget> chosen = selected_push_targets(targets);
    if (chosen.empty()) return Failure{"请先选择至少一个远程分支。"};
    for (const PushTarget& target : chosen) {
        // Example: checked rows origin/main and backup/main name two remotes and are refused,
        // since a push goes to one remote only.
        if (target.remote != chosen.front().remote) {
            return Failure{"一次推送只能选择同一个远程仓库中的分支。请分次推送不同远程仓库。"};
        }
    }
    return chosen.front().remote;
}

std::vector<PushTarget> selected_push_targets(const std::vector<PushTarget>& targets) {
    std::vector<PushTarget> chosen;
    for (const PushTarget& target : targets) {
        if (target.checked) chosen.push_back(target);
    }
    return chosen;
}

std::vector<std::string> checked_commit_ids(const std::vector<PrepushCommit>& commits) {
    std::vector<std::string> ids;
    for (const PrepushCommit& commit : commits) {
        if (commit.checked) ids.push_back(commit.id);
    }
    return ids;
}

std::vector<std::string> checked_commit_ids(const SelectivePushPlan& plan) { return checked_commit_ids(plan.commits); }

bool can_undo_prepush_commit(const std::vector<PrepushCommit>& commits, size_t index) {
    // Example: rows A, B, C, each with one parent that is the row before it; index 0 passes. A
    // merge row at or after the index, or a row whose parent is not the previous row, makes it
    // false.
    if (index >= commits.size() || commits[index].parents.size() != 1) return false;
    for (size_t i = index + 1; i < commits.size(); ++i) {
        if (commits[i].parents.size() != 1 || commits[i].parents.front() != commits[i - 1].id) return false;
    }
    return true;
}

Result<std::string> check_single_remote_url(const std::string& root, const std::string& remote) {
    return read_single_remote_url(root, remote, kMultipleRemoteUrlsText);
}

Result<std::string> parse_remote_branch_head(std::string_view output, std::string_view ref) {
    LineCursor lines(output);
    const std::optional<std::string_view> first = lines.next();
    if (!first) return Failure{"目标远程分支不存在，请获取变更后重试。"};
    const size_t tab = first->find('\t');
    if (tab == std::string_view::npos) return Failure{"远程分支信息无法解析。"};
    const std::string_view id = first->substr(0, tab);
    // Only a single line naming exactly the asked ref with a 40-character id is accepted; a second
    // line, another ref or an id of any other length is refused.
    if (first->substr(tab + 1) != ref || lines.next() || id.size() != 40) {
        return Failure{"远程分支信息无法确认，请稍后重试。"};
    }
    return std::string(id);
}

Result<std::string> remote_branch_head(const std::string& root, const std::string& remote,
                                       const std::string& branch, const std::optional<IdentityProfile>& identity,
                                       const std::string& remote_url) {
    const std::string ref = fmt::format("refs/heads/{}", branch);
    // Contacts the server through run_git_authenticated, using the identity and the remote address
    // passed in.
    Result<std::string> listed = run_git_authenticated(root, {"ls-remote", "--heads", remote, ref}, identity, remote_url);
    if (!listed) return listed.take_failure();
    return parse_remote_branch_head(*listed, ref);
}

}  // namespace tovik
