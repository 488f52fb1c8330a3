/*
 * Runs read_https_remote on a launched worker and waits for its answer in a slot shared under a
 * mutex and signalled by a condition variable. The caller takes the answer, or on time-out asks
 * the worker to stop and returns the time-out text.
 */
#include "identity/remote_read.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "identity/identity_types.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

struct SharedAnswer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<std::string>> answer;
};

}  // namespace

Result<std::string> read_https_remote_bounded(const std::string& folder, std::chrono::milliseconds wait) {
    // Held by shared pointer: after a time-out the worker keeps running and still writes its
    // answer here, so the slot must outlive this call.
    auto shared = std::make_shared<SharedAnswer>();
    Result<std::stop_source> started = worker_launcher().launch([shared, folder](std::stop_token stop) {
        StopScope scope(std::move(stop));
        Result<std::string> read = read_https_remote(folder);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->answer = std::move(read);
        shared->ready.notify_all();
    });
    if (!started) return started.take_failure();
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The predicate guards against spurious wake-ups; false means `wait` passed with no answer.
    if (!shared->ready.wait_for(lock, wait, [&] { return shared->answer.has_value(); })) {
        started->request_stop();
        return Failure{fmt::format(fmt::runtime(kRemoteReadTimeoutText),
                                   std::chrono::duration_cast<std::chrono::seconds>(wait).count())};
    }
    return std::move(*shared->answer);
}

}  // namespace tovik
