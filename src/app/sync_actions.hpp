#pragma once

#include "app/app.hpp"
#include "sync/sync_types.hpp"

namespace tovik {


// Validates the branch and its upstream, then refuses or starts one pull or
// push job.
void start_pull_push(App& app, std::string busy_text, std::vector<std::string> args);

// Checks the address and starts binding `origin`, followed by a push when
// asked.
void bind_origin_and_push(App& app, std::string address, bool push);


// A background fetch of the open repository runs.
bool is_fetch_running_for_current_repo(const App& app);

}  // namespace tovik
