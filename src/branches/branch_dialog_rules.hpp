#pragma once
// What the set-upstream, delete and rename windows decide each frame without
// drawing: whether what they show still holds against the current snapshot,
// the rename window's name checks, and when their confirm buttons are
// enabled. The jobs check everything again with git.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "branches/branch_types.hpp"
#include "git/repo_types.hpp"
#include "history/history_scope.hpp"

namespace tovik {

// Content widths: the screen's width less 60, capped.
inline constexpr float kDeleteBranchDialogMaxWidth = 480.0f;
inline constexpr float kRenameBranchDialogMaxWidth = 520.0f;
inline constexpr float kSetUpstreamDialogMaxWidth = 520.0f;
float branch_dialog_width(float screen_width, float max_width);

inline constexpr float kCheckoutRemoteDialogMaxWidth = 480.0f;
inline constexpr float kCreateRemoteBranchDialogMaxWidth = 490.0f;

// ---- Check out a remote branch ----

struct CheckoutFacts {
    std::string local_name;  // trimmed
    bool exists = false;     // a local branch has that name
    bool unchanged = false;  // the remote-tracking branch is still at the commit shown
};
CheckoutFacts checkout_facts(const CheckoutRemoteDialog& dialog, const RepoSnapshot* snapshot);
// "切换已有本地分支" is offered for an existing unchanged name.
bool checkout_switch_offered(const CheckoutFacts& facts);
bool checkout_create_enabled(const CheckoutFacts& facts, bool busy);
// The proposed local name: the branch on the remote that the
// remote-tracking branch belongs to, or empty when that is not one remote.
std::string proposed_local_name(std::string_view remote_branch, const std::vector<RemoteFetchRefspecs>& remotes);

// ---- Create a remote branch ----

struct CreateRemoteFacts {
    std::string remote;           // the source's remote; empty without a snapshot or when it is not one remote
    bool source_current = false;  // same repository, source still at the commit shown
    bool name_valid = false;      // the trimmed name passes validate_branch_name
    bool target_exists = false;   // the remote already has a remote-tracking branch of that name
};
CreateRemoteFacts create_remote_facts(const CreateRemoteBranchDialog& dialog, std::string_view repo_path,
                                      const RepoSnapshot* snapshot);
bool create_remote_confirm_enabled(const CreateRemoteFacts& facts, bool busy);

// ---- Set upstream ----

// The same repository is open, and the snapshot still has both branches at
// the commits the window opened with.
bool set_upstream_target_current(const SetUpstreamDialog& dialog, std::string_view repo_path,
                                 const RepoSnapshot* snapshot);
bool set_upstream_confirm_enabled(bool busy, bool target_current, bool acknowledged);
// "原目标：{}", "无" when the branch had no upstream.
std::string previous_upstream_line(const std::optional<std::string>& upstream);

// ---- Delete ----

// The same repository is open and the branch is still at its commit; a local
// branch that became the current branch, or a remote-tracking branch that
// became the current branch's upstream, no longer holds.
bool delete_target_still_valid(const BranchTargetDialog& dialog, std::string_view repo_path,
                               const RepoSnapshot* snapshot);
// Needs the tick, no running operation, and with the recovery point a local
// branch whose name is typed exactly (no trimming, no case folding).
bool delete_confirm_enabled(const BranchTargetDialog& dialog, bool unchanged, bool busy);

// ---- Rename ----

struct RenameFacts {
    std::string candidate_name;  // the input trimmed of Unicode white space
    std::string old_short_name;  // the branch, or a remote branch's name on its remote
    std::string remote;          // a remote-tracking branch's remote; empty for a local one
    // Where the remote keeps the new name ("origin/next"); empty for a local
    // branch, without a snapshot, or when the remote's refspecs give none.
    std::string new_tracking_name;
    bool name_valid = false;
    bool name_taken = false;
    bool unchanged = false;
};
RenameFacts rename_facts(const BranchTargetDialog& dialog, std::string_view repo_path, const RepoSnapshot* snapshot);
// "此名称已被现有分支占用。" is shown for a taken name other than the old one.
bool rename_name_taken_shown(const RenameFacts& facts);
bool rename_confirm_enabled(const BranchTargetDialog& dialog, const RenameFacts& facts, bool busy);
// The history scopes before and after the rename, for the history to follow.
std::pair<HistoryScope, HistoryScope> rename_scopes(const BranchTargetDialog& dialog, const RenameFacts& facts);

}  // namespace tovik
