/*
 * Checks app.op.busy in a loop, calling poll_operation_results with the current time on each pass
 * and sleeping 5 ms between passes, until busy clears or 60 seconds pass.
 */
#include "support/operation_wait.hpp"

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/jobs.hpp"

namespace tovik::test {

::testing::AssertionResult wait_for_operation(App& app) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (app.op.busy && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        // No sleep once busy has cleared, so the wait ends as soon as the result is polled.
        if (app.op.busy) std::this_thread::sleep_for(5ms);
    }
    if (app.op.busy) return ::testing::AssertionFailure() << "no result arrived";
    return ::testing::AssertionSuccess();
}

}  // namespace tovik::test
