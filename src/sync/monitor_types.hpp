#pragma once
// The records of the remote monitor kept in App as `monitor`: its worker
// slots, the watched repository, the reachability of its remote, and the
// automatic-fetch settings and timers that the app layer reads and writes
// directly. What advances it is in remote_monitor.hpp.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "git/repo_types.hpp"
#include "identity/identity_types.hpp"
#include "git/operation_result.hpp"
#include "sync/repository_watch.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

using Instant = std::chrono::steady_clock::time_point;

// One running monitor worker and the monitor's generations when it started.
template <typename Answer>
struct MonitorJob {
    Receiver<Answer> receiver;
    uint64_t context_generation = 0;
    uint64_t op_counter = 0;
};

// The HEAD check's answer: the commit id (none without a commit) or a failure.
using HeadCheckAnswer = Result<std::optional<std::string>>;

struct FetchSuccess {
    // A fresh snapshot when the fetch moved a ref; none when it moved none
    // or there was no remote to fetch: the re-read that follows every fetch
    // then reads whatever else changed.
    std::optional<RepoSnapshot> snapshot;
    bool has_network_remote = false;
    bool identity_matched = false;
};
using FetchOutcome = Result<FetchSuccess>;

// The repository the monitor watches.
struct MonitorContext {
    std::string path;
    std::string branch;
    std::optional<std::string> upstream;
    bool operator==(const MonitorContext&) const = default;
};

namespace remote_check {
struct NotChecked {};
struct Reachable {
    Instant at;
    bool identity_matched = false;
};
struct NoNetworkRemote {};
struct Failed {
    std::string label;
    std::string detail;
};
}  // namespace remote_check

using RemoteCheckState = std::variant<remote_check::NotChecked, remote_check::Reachable,
                                      remote_check::NoNetworkRemote, remote_check::Failed>;

struct RemoteMonitor {
    explicit RemoteMonitor(Instant now = std::chrono::steady_clock::now())
        : op_changed_at(now), next_head_check_at(now), next_fetch_at(now) {}

    // The repository changed by a local step (an operation began or ended,
    // its refs moved): answers begun before it are stale, and the re-read
    // is due at once.
    void note_local_change(Instant now) {
        op_counter += 1;
        op_changed_at = now;
    }

    std::optional<MonitorJob<OperationResult>> reload_job;
    std::optional<MonitorJob<HeadCheckAnswer>> head_check_job;
    std::optional<MonitorJob<FetchOutcome>> fetch_job;
    std::optional<MonitorJob<FetchOutcome>> stale_fetch_job;
    std::optional<MonitorContext> context;
    std::optional<std::string> local_error;
    RemoteCheckState remote_state;
    std::chrono::seconds fetch_interval_secs{30};
    Instant op_changed_at;
    Instant next_head_check_at;
    Instant next_fetch_at;
    uint64_t context_generation = 0;
    uint64_t op_counter = 0;
    bool auto_fetch = true;
    bool fetch_requested = false;

    // Whether the open repository's folders are watched, so that a due
    // re-read or HEAD check is skipped while nothing it reads changed. Off,
    // every one runs when due, as it does whenever the watch is in doubt.
    bool watch_changes = true;
    platform::WatchOptions watch_options;
    std::unique_ptr<RepositoryWatch> watch;
    std::optional<std::string> watched_head_ref;  // the ref HEAD names, none when detached
    // Since the running or last re-read (HEAD check) started, something it
    // reads may have changed.
    bool changed_since_read = true;
    bool head_changed = true;
    // A change the watch listed (not a doubt) since the last re-read
    // started, and when the last one was seen: a change brings the re-read
    // forward once the changes have settled.
    bool seen_since_read = false;
    Instant last_change_at;
    // Re-reads brought forward that found nothing new space out the next
    // ones (files that do not count, such as ignored build output, keep
    // changing), up to the regular period.
    std::chrono::milliseconds early_gap{0};
    Instant read_started_at;
    bool reading_early = false;

    bool fetch_running() const { return fetch_job.has_value(); }
};

}  // namespace tovik
