#include "app/sync_actions.hpp"

#include "app/app.hpp"
#include "sync/sync_types.hpp"

namespace tovik {

bool is_fetch_running_for_current_repo(const App& app) {
    for (const BackgroundFetchJob& job : app.sync.fetch_jobs) {
        if (job.path == app.repo.repo_path) return true;
    }
    return false;
}


}  // namespace tovik
