#pragma once
// The three kinds of worker the remote monitor starts for the open
// repository, and the non-blocking look into a worker's slot. Each worker
// owns copies of what it needs, sends exactly one answer and ends; every
// failure text it sends has been sanitised.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "identity/identity_types.hpp"
#include "sync/monitor_types.hpp"

namespace tovik {

// The answer of a worker that ended without sending one.
inline constexpr std::string_view kMonitorWorkerVanishedText = "后台检测已中断，将在下次检测时重试。";

// `git rev-parse --verify -q HEAD`: the commit id, none on an unborn branch.
void check_local_head_job(Sender<HeadCheckAnswer> sender, std::string repo_path);

// A fresh snapshot of the folder as given (not resolved again).
void reload_snapshot_job(Sender<OperationResult> sender, std::string repo_path);

// Fetches the current branch's remote with the identity's authentication
// when it covers the remote, then reads a fresh snapshot if the fetch moved
// a ref. Without a remote to fetch it does neither.
void auto_fetch_current_job(Sender<FetchOutcome> sender, std::string repo_path,
                            std::optional<IdentityProfile> identity);

// What a finished worker left in its slot: the stamps it started with and
// its answer.
template <typename Answer>
struct MonitorAnswer {
    uint64_t context_generation = 0;
    uint64_t op_counter = 0;
    Answer answer;
};

// Takes the slot's answer without waiting. None while there is no job or no
// answer yet (the job stays in its slot); otherwise the slot is emptied, and a
// worker gone without answering counts as the interruption failure.
template <typename Answer>
std::optional<MonitorAnswer<Answer>> poll_monitor_job(std::optional<MonitorJob<Answer>>& slot) {
    if (!slot) return std::nullopt;
    Received<Answer> received = slot->receiver.try_recv();
    if (received.empty()) return std::nullopt;
    MonitorJob<Answer> job = std::move(*slot);
    slot.reset();
    if (received.has_value()) {
        return MonitorAnswer<Answer>{job.context_generation, job.op_counter, std::move(*received.value)};
    }
    return MonitorAnswer<Answer>{job.context_generation, job.op_counter,
                                 Answer(Failure{std::string(kMonitorWorkerVanishedText)})};
}

}  // namespace tovik
