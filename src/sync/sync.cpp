/*
 * Lists the checked commits' ids in plan order; an empty list when none is checked.
 */
#include "sync/sync_types.hpp"


namespace tovik {

std::vector<std::string> checked_commit_ids(const SelectivePushPlan& plan) {
    std::vector<std::string> ids;
    for (const PrepushCommit& commit : plan.commits) {
        if (commit.checked) ids.push_back(commit.id);
    }
    return ids;
}

}  // namespace tovik
