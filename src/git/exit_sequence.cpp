#include "git/exit_sequence.hpp"

#include <algorithm>

#include "platform/process.hpp"
#include "util/exit_hold.hpp"

namespace tovik {

void end_background_work(std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    WorkerLauncher& launcher = worker_launcher();
    launcher.request_stop_all();
    // Work that must finish runs to its end, on its own bound, before any
    // git child is ended: its children are among them.
    (void)wait_for_exit_holds(kExitHoldWait);
    const Clock::time_point deadline = Clock::now() + bound;
    // The workers' own wait leaves room for the children's grace and for
    // their owners to take in the end.
    const std::chrono::milliseconds grace = std::min(platform::kChildEndGrace, bound / 4);
    const bool idle = launcher.wait_until_idle(bound - 2 * grace);
    platform::end_children_at_exit(idle ? std::chrono::milliseconds(0) : grace);
    if (idle) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left > std::chrono::milliseconds(0)) (void)launcher.wait_until_idle(left);
}

}  // namespace tovik
