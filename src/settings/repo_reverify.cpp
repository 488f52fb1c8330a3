/*
 * Shares a batch's repository paths among at most kReverifyWorkers groups, and runs one group's
 * verifications, sending one RecheckResult per path as soon as it is known.
 */
#include "settings/repo_reverify.hpp"

#include <algorithm>

#include "identity/remote_access.hpp"

namespace tovik {

std::vector<std::vector<std::string>> reverify_groups(const std::vector<std::string>& candidates) {
    // With no candidates the count is zero and the loop never runs, so there is no modulo by zero.
    // Six candidates give four groups: paths 0 and 4 in the first, 1 and 5 in the second.
    const size_t count = std::min(candidates.size(), kReverifyWorkers);
    std::vector<std::vector<std::string>> groups(count);
    for (size_t i = 0; i < candidates.size(); ++i) groups[i % count].push_back(candidates[i]);
    return groups;
}

void reverify_repositories_job(std::vector<std::string> paths, IdentityProfile profile, IdentityStore store,
                               Sender<RecheckResult> sender, TokenVault& vault) {
    for (std::string& path : paths) {
        Result<RemoteAccessResult> checked = verify_remote_access(path, profile, store, vault);
        RecheckResult message;
        message.path = std::move(path);
        if (checked) {
            message.outcome = checked->is_public;
        } else {
            message.outcome = Failure{checked.take_error()};
        }
        // A failed send means the receiver is gone, so the remaining paths are left unverified.
        if (!sender.send(std::move(message))) return;
    }
}

}  // namespace tovik
