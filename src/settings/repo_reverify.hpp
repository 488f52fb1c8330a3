#pragma once
// The worker side of the background re-verification of bound repositories:
// how a batch's repositories are shared out among its workers, and the body
// each worker runs.

#include <string>
#include <vector>

#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "settings/repo_bindings.hpp"
#include "util/channel.hpp"

namespace tovik {

inline constexpr size_t kReverifyWorkers = 4;

// min(count, 4) groups; candidate i goes to group i modulo the group count,
// so the first candidate is the first path of the first group.
std::vector<std::vector<std::string>> reverify_groups(const std::vector<std::string>& candidates);

// Verifies each path in order and sends its outcome at once; stops when the
// batch's receiver is gone.
void reverify_repositories_job(std::vector<std::string> paths, IdentityProfile profile, IdentityStore store,
                               Sender<RecheckResult> sender, TokenVault& vault = system_token_vault());

}  // namespace tovik
