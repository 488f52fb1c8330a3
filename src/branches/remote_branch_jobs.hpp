#pragma once
// The jobs that change branches on the server or fetch one from it. Each
// proves first that what the user confirmed still holds, locally and on the
// server, changes the server only through a push with a lease, and sends
// exactly one OperationResult.

#include "branches/branch_types.hpp"
#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

// The bodies, returning what the job sends.
Result<RepoSnapshot> delete_remote_branch(const DeleteRemoteBranchRequest& request);

void delete_remote_branch_job(DeleteRemoteBranchRequest request);

}  // namespace tovik
