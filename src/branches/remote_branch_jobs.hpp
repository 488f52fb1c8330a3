#pragma once
// The jobs that change branches on the server or fetch one from it. Each
// proves first that what the user confirmed still holds, locally and on the
// server, changes the server only through a push with a lease, and sends
// exactly one OperationResult.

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

}  // namespace tovik
