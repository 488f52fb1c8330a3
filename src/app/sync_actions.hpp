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

// ---- Background fetches and counts of the recent repositories ----
// Each repository is fetched at most once per rest period and counted at most
// once per count period, by at most two workers of each kind; answers of a
// repository that left the list, or fetched under an older cache generation,
// are dropped.

inline constexpr std::chrono::seconds kBackgroundFetchRest{120};
inline constexpr std::chrono::seconds kStatusCountRest{10};
inline constexpr size_t kBackgroundWorkers = 2;

// Forgets the counts and fetch times of paths no longer in the recent list.
void prune_fetch_caches(App& app);
// Takes in the fetches that ended.
void poll_background_fetches(App& app, Instant now);
// Starts the fetches that are due while nothing else holds them back.
void schedule_background_fetches(App& app, Instant now);
void prune_count_caches(App& app);
void poll_status_counts(App& app, Instant now);
void schedule_status_counts(App& app, Instant now);

// The six steps above in their order, once per frame.
void run_recent_background_work(App& app, Instant now);

}  // namespace tovik
