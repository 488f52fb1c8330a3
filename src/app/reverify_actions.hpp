#pragma once
// The background re-verification of the repositories bound to the active
// identity: which to verify now, the workers that do it, and forgetting the
// results a change of the identity's entries makes stale.

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "identity/identity_types.hpp"
#include "settings/repo_bindings.hpp"
#include "util/channel.hpp"

namespace tovik {

// One batch of the re-verification, ready to start: the workers' paths and
// what every worker gets a copy of. The batch's receiver is already in App.
struct ReverifyBatch {
    std::vector<std::vector<std::string>> groups;
    IdentityProfile profile;
    IdentityStore store;
    Sender<RecheckResult> sender;
};

// Follows changes of the active identity, its entries and the recent
// repositories' bindings, and picks the repositories to verify now: new or
// pending ones at once, else one stale for 300 s every 30 s. Returns the
// batch to start, if any.
std::optional<ReverifyBatch> plan_reverify(App& app, Instant now);

// plan_reverify, then one worker per group.
void reverify_bound_repositories(App& app, Instant now);

// Forgets the results of the bound recent repositories whose remote one of
// the addresses covers (or whose remote cannot be read), so they are
// verified again.
void invalidate_bound_repo_caches(App& app, const std::vector<std::string>& addresses);

}  // namespace tovik
