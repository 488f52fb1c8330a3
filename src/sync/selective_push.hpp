#pragma once
// The three jobs of the push dialog: pushing HEAD to chosen remote branches,
// pushing only the checked commits (directly, or copied onto the upstream
// in a temporary worktree), and taking back one commit that is not pushed
// yet. Each reads the repository (and before a push the server) again and
// refuses without changes when anything differs from the plan.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "identity/identity_types.hpp"
#include "sync/sync_types.hpp"
#include "util/result.hpp"

namespace tovik {

// The name of the private folder that holds one temporary worktree.
inline constexpr std::string_view kSelectivePushDirPrefix = "tovik-selective-push-";

// The file beside the worktree in its private folder that names the
// repository the worktree belongs to. It is written before git adds the
// worktree, so a run killed at any later point leaves the way to the
// repository that must forget it.
inline constexpr std::string_view kWorktreeOwnerFile = "repository";

// One temporary worktree: `path` lies inside `folder`, a folder of the
// user's temporary folder that only this user may enter, made for it alone.
struct TempWorktree {
    std::string repo_root;
    std::string folder;
    std::string path;
};

// A cleanup that did not finish: what stays behind and why.
struct CleanupFailure {
    std::string path;
    std::string text;
};

// "{}\n清理临时工作区 {} 失败：{}" after a failure `text`.
std::string with_cleanup_failure(std::string_view text, const CleanupFailure& cleanup);

// Makes the private folder and adds a detached worktree at `base` inside it.
// On failure nothing is left behind, or the text names what is.
Result<TempWorktree> add_selective_push_worktree(const std::string& root, const std::string& base);

// `git worktree remove --force`, then the private folder. When git cannot
// remove the worktree, both stay (no other removal is tried) and the failure
// names the worktree.
std::optional<CleanupFailure> remove_selective_push_worktree(TempWorktree worktree);

// Removes the private folder that a killed run left behind. A worktree in
// it that the recorded repository still lists, and whose own `.git` file
// leads to that repository, goes through `git worktree remove --force` in
// that repository, so git forgets it and the commits it kept alive; one
// whose `.git` file leads nowhere any more is a plain folder. A worktree
// that leads to a repository this cannot confirm stays, with the folder
// (the failure says why), for a later start to try again.
Status remove_selective_push_leftover(const std::string& folder);

// The commit ids to push and how: Direct when they are exactly the oldest
// pre-push commits up to the newest checked one, else Copy.
Result<SelectiveRangeState> selected_commit_range(const SelectivePushPlan& plan);

// Cherry-picks the ids (with -x) in the worktree, the identity as committer;
// the new last commit.
Result<std::string> cherry_pick_as_identity(const std::vector<std::string>& ids,
                                            const std::optional<IdentityProfile>& identity,
                                            const TempWorktree& worktree);

struct PushCommitRequest {
    std::string root;
    std::string tracking_ref;  // refs/remotes/<upstream>
    std::string remote;
    std::string remote_branch;
    std::string base;    // the upstream commit the push must extend
    std::string commit;  // the commit to push
    std::optional<IdentityProfile> identity;
    std::string remote_url;
};

// Pushes one commit by id as a fast-forward of `base`, then settles the
// tracking reference with a compare-and-swap.
Result<RepoSnapshot> push_commit_to_branch(const PushCommitRequest& request);

// "<head_oid>:refs/heads/<branch>" per row, in row order, appended to `args`.
void push_refspec(std::vector<std::string>& args, const std::vector<PushTarget>& rows, const std::string& commit);

std::string not_fast_forward_message(const PushTarget& row);

// The job behind "确认推送".
Result<RepoSnapshot> push_to_selected_branches(PushPlan plan, std::optional<IdentityProfile> identity);

// The job behind "确认选择性推送".
Result<RepoSnapshot> push_selected_commits(SelectivePushPlan plan, std::optional<IdentityProfile> identity);

// Rebuilds the commits after `index` onto the worktree's HEAD; the new last
// commit.
Result<std::string> replay_commit_as_identity(const std::vector<PrepushCommit>& commits, size_t index,
                                              const std::optional<IdentityProfile>& identity,
                                              const TempWorktree& worktree);

// Checks the plan once more, then `git reset --soft <new_head>`.
Status reset_branch_soft(const std::string& new_head, const std::string& root, const PushPlan& plan);

// The job behind "确认撤销此提交".
Result<RepoSnapshot> undo_prepush_commit(PushPlan plan, std::string commit_id,
                                         std::optional<IdentityProfile> identity);

}  // namespace tovik
