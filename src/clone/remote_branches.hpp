#pragma once
// Which branches a remote repository has, and its default branch, read with
// `git ls-remote --symref` before a clone. Nothing is written anywhere but a
// temporary folder of the run's own.

#include <optional>
#include <string>
#include <string_view>

#include "clone/clone_types.hpp"
#include "git/git_runner.hpp"
#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

// The branches of an `ls-remote --symref` answer, sorted by bytes, and the
// default branch: the one HEAD names, else the branch HEAD's commit is on
// ("main" before "master" before the rest), else none.
RemoteBranchListing parse_remote_branch_listing(std::string_view output);

struct ListRemoteOptions {
    uint64_t timeout_secs = kGitListRemoteTimeoutSecs;
    TokenVault* vault = nullptr;  // none: the system's
};

// Asks the remote plainly, and once more with the identity's HTTPS
// authentication when the first answer was an authentication failure.
Result<RemoteBranchListing> list_remote_branches(std::string_view remote_url,
                                                 const std::optional<IdentityProfile>& identity,
                                                 const ListRemoteOptions& options = {});

// The body of the listing worker: sends exactly one listing or failure text.
void list_remote_branches_job(std::string remote_url, std::optional<IdentityProfile> identity,
                              Sender<Result<RemoteBranchListing>> result_tx);

}  // namespace tovik
