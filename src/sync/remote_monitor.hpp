#pragma once
// The remote monitor at work: its tick once per frame, its reset, the sync
// status it shows, and the reading of a failed fetch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "git/repo_types.hpp"
#include "identity/identity_types.hpp"
#include "sync/monitor_types.hpp"

namespace tovik {

// Advances the monitor once per frame: takes in what its workers answered,
// starts the HEAD check, re-read and fetch that are due while nothing else
// runs, and returns a fresh snapshot of the open repository when one is to
// be installed. `snapshot` is the open repository's (null without one), and
// `identity` the active identity, moved into a fetch worker that starts.
std::optional<RepoSnapshot> tick_remote_monitor(RemoteMonitor& monitor, Instant now, const RepoSnapshot* snapshot,
                                                bool busy, std::optional<IdentityProfile> identity);

// Forgets the watched repository and everything learned about it and makes
// every running worker's answer void; a running fetch is parked, its answer
// thrown away. The timers restart at `now` (the present instant without it).
void reset_remote_monitor(RemoteMonitor& monitor, Instant now);
void reset_remote_monitor(RemoteMonitor& monitor);

// The sync status's short text and its hover text at `now` (the present
// instant without it).
std::string remote_monitor_label(const RemoteMonitor& monitor, Instant now);
std::string remote_monitor_label(const RemoteMonitor& monitor);
std::string remote_monitor_tooltip(const RemoteMonitor& monitor);

// Stores the automatic-fetch interval clamped to 5..3600 s; a changed value
// also moves the next fetch to now plus the interval unless a fetch is
// requested or running.
void set_fetch_interval(RemoteMonitor& monitor, uint64_t secs, Instant now);

// A failed fetch's label and detail. `identity_has_entries`: the identity
// the tick was given has authentication entries, so a refusal names its
// token rather than the system's credentials.
remote_check::Failed classify_fetch_failure(std::string_view text, bool identity_has_entries);

}  // namespace tovik
