/*
 * Says whether a fetch of the open repository is running, from the remote monitor or a
 * recent-repository fetch, and turns that into a reported refusal.
 */
#include "app/modal_guard.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "sync/sync_types.hpp"
#include "app/sync_actions.hpp"

namespace tovik {

bool fetch_running_for_open_repository(const App& app) {
    return app.sync.monitor.fetch_running() || is_fetch_running_for_current_repo(app);
}

bool refuse_while_fetching(App& app, std::string refusal) {
    if (!fetch_running_for_open_repository(app)) return false;
    set_status(app, std::move(refusal));
    return true;
}

}  // namespace tovik
