#pragma once
// The jobs that change branches on the server or fetch one from it. Each
// proves first that what the user confirmed still holds, locally and on the
// server, changes the server only through a push with a lease, and sends
// exactly one OperationResult.

#include <optional>
#include <string>
#include <string_view>

#include "branches/branch_types.hpp"
#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

// The bodies, returning what the job sends.
Result<RepoSnapshot> delete_remote_branch(const DeleteRemoteBranchRequest& request);

Result<RepoSnapshot> checkout_remote(const CheckoutRemoteBranchRequest& request);

// After the fetch: creates `local_branch` at the remote-tracking branch,
// tracking it, and switches to it, while that is still at `fetched_commit`.
Result<RepoSnapshot> checkout_remote_branch(const std::string& repo_path, const std::string& remote_branch,
                                            const std::string& local_branch, const std::string& fetched_commit);

// A failure after the fetch: the refresh failure as it is, anything else
// inside "已获取远程最新提交，但未能创建并切换本地分支：{}".
std::string fetched_checkout_failed_text(std::string_view failure);

void delete_remote_branch_job(DeleteRemoteBranchRequest request);

// Creates `new_name` (trimmed) on the source's remote at the source's
// commit and records its remote-tracking ref without a fetch.
Result<RepoSnapshot> create_remote_branch(const CreateRemoteBranchRequest& request);
// A failed local record after the push: done, with what to check.
std::string remote_created_tracking_failed_text(std::string_view failure);
void create_remote_branch_job(CreateRemoteBranchRequest request);

// Creates the new name on the server at the commit shown, deletes the old
// one, then moves the remote-tracking ref and the upstreams of the local
// branches that tracked the old name. Nothing is undone when a later step
// fails; once both pushes succeeded every failure reads as done.
Result<RepoSnapshot> rename_remote_branch(const std::string& repo_path, const std::string& remote_branch,
                                          const std::string& expected_commit_id, const std::string& new_name,
                                          const std::optional<IdentityProfile>& identity);
// The failures after both pushes, each with the refresh-failure prefix.
std::string rename_tracking_create_failed_text(std::string_view failure);
std::string rename_tracking_remove_failed_text(std::string_view failure);
std::string rename_upstream_unverified_text(std::string_view failure);
std::string rename_upstream_failed_text(std::string_view failure);
void rename_remote_branch_job(RenameRemoteBranchRequest request);

}  // namespace tovik
