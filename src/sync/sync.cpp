#include "sync/sync_types.hpp"

#include "app/app.hpp"

namespace tovik {

bool is_fetch_running_for_current_repo(const App& app) {
    for (const BackgroundFetchJob& job : app.fetch_jobs) {
        if (job.path == app.repo_path) return true;
    }
    return false;
}

std::vector<std::string> checked_commit_ids(const SelectivePushPlan& plan) {
    std::vector<std::string> ids;
    for (const PrepushCommit& commit : plan.commits) {
        if (commit.checked) ids.push_back(commit.id);
    }
    return ids;
}

}  // namespace tovik
