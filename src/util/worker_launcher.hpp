#pragma once
// The one way a background thread starts. Every worker is counted while it
// runs and gets a stop token of its own: a load that something newer
// replaces is stopped alone, and at exit the program asks all of them to
// stop and waits for them, but only for a bounded while — a worker stuck in
// something that cannot be stopped must not keep a closed window's process
// alive.
//
// A stop is a request: a worker notices it where it looks. Git runs look by
// themselves once the worker puts its token in scope (StopScope), which is
// for work that may be cut off at any point — reads. A worker that changes
// a repository leaves the token out of scope and runs to its end: its git
// child is never killed halfway through a write.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

#include "util/result.hpp"

namespace tovik {

// How long the program waits at exit for its workers to end.
inline constexpr std::chrono::milliseconds kWorkerExitWait{2500};

// The stop token in scope on this thread; an empty token (no stop possible)
// outside every StopScope.
std::stop_token current_stop_token();

// Puts `token` in scope on this thread until the scope ends.
class StopScope {
public:
    explicit StopScope(std::stop_token token);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token token_;
    const std::stop_token* previous_;
};

class WorkerLauncher {
public:
    using Body = std::function<void(std::stop_token)>;

    WorkerLauncher();
    // Neither stops nor waits: workers still running keep what they share
    // with the launcher alive on their own.
    ~WorkerLauncher();
    WorkerLauncher(const WorkerLauncher&) = delete;
    WorkerLauncher& operator=(const WorkerLauncher&) = delete;

    // Starts `body` on a thread of its own, counted until the body and
    // everything it captured are gone (so a result channel is closed by
    // then). Returns the worker's own stop source, or the failure text of a
    // thread that could not start; `body` has then been destroyed, and with
    // it whatever it held, such as the sending end of a channel.
    Result<std::stop_source> launch(Body body);

    // The workers started and not yet ended.
    size_t running() const;

    // Requests a stop of every worker running now.
    void request_stop_all();

    // Waits until no worker runs or `bound` has passed; true when none runs.
    bool wait_until_idle(std::chrono::milliseconds bound) const;

    // What the program does at exit: requests a stop of every worker, then
    // waits for them up to `bound`. True when none runs any more.
    bool stop_all_and_wait(std::chrono::milliseconds bound);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The program's launcher. It is never destroyed, so a worker that outlives
// the wait at exit never reaches a destroyed one.
WorkerLauncher& worker_launcher();

}  // namespace tovik
