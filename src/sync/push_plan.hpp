#pragma once
// The push plan: what the user saw when the push dialog opened (branch, HEAD,
// upstream and its commit, the remote-tracking branches, the commits not yet
// on the upstream), frozen so that every push job can prove nothing moved
// before it changes anything. Also the checks and row operations the jobs
// and the dialog share. Everything here only reads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "identity/identity_types.hpp"
#include "sync/sync_types.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

// Texts the dialog and the jobs share.
inline constexpr std::string_view kPlanChangedText = "本地分支或提交已变化，请重新打开推送框。";
inline constexpr std::string_view kMultipleRemoteUrlsText =
    "此远程配置了多个地址或单独的推送地址，无法安全校验选择性推送目标。";

// The plan's invariants: a HEAD commit, a local branch (not detached); when
// commits are ahead, the upstream and its commit, and as many rows as the
// snapshot's ahead count; the selective part only for two or more rows with
// nothing behind. Runs up to seven git commands: call it off the UI thread.
Result<PushPlan> build_push_plan(const RepoSnapshot* snapshot);

// The commits of `base`..`head`, oldest first, parents before children.
Result<std::vector<PrepushCommit>> list_prepush_commits(const std::string& root, std::string_view base,
                                                        std::string_view head);

// The branch, HEAD, upstream and upstream commit are still what the plan saw.
Status check_push_plan_current(const std::string& root, const PushPlan& plan);

// The one remote shared by the checked rows.
Result<std::string> check_push_targets(const std::vector<PushTarget>& targets);

std::vector<PushTarget> selected_push_targets(const std::vector<PushTarget>& targets);
// The ids of the checked commits, in row order.
std::vector<std::string> checked_commit_ids(const std::vector<PrepushCommit>& commits);
std::vector<std::string> checked_commit_ids(const SelectivePushPlan& plan);

// Only a straight line of single-parent commits from the row up to HEAD can
// be taken back on its own.
bool can_undo_prepush_commit(const std::vector<PrepushCommit>& commits, size_t index);

// The remote's one address: one fetch address equal to its one push address.
Result<std::string> check_single_remote_url(const std::string& root, const std::string& remote);

// The branch's commit on the server, read with the identity's credentials.
Result<std::string> remote_branch_head(const std::string& root, const std::string& remote,
                                       const std::string& branch, const std::optional<IdentityProfile>& identity,
                                       const std::string& remote_url);

// Reads the server's answer for `git ls-remote --heads <remote> <ref>`.
Result<std::string> parse_remote_branch_head(std::string_view output, std::string_view ref);

// A plan being built off the UI thread while the dialog waits for it.
struct PushPlanBuild {
    Receiver<Result<PushPlan>> receiver;
    std::string repo_path;
    // The commit whose take-back the history menu asked for: the plan then
    // opens on its confirmation.
    std::optional<std::string> undo_target;
};

using SelectiveRangeReceiver = Receiver<Result<SelectiveRangeState>>;

}  // namespace tovik
