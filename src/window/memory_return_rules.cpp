/*
 * The frame loop calls painted after each paint and step once a frame. step launches a worker that
 * holds its own copy of the shared pointer, and the running flag lets only one worker in at a
 * time.
 */
#include "window/memory_return_rules.hpp"

#include <algorithm>
#include <utility>

#include "platform/free_memory.hpp"

namespace tovik {

AllocatorCalls platform_allocator_calls() {
    return AllocatorCalls{platform::allocator_free_bytes, platform::return_free_memory};
}

FreeMemoryReturn::FreeMemoryReturn(AllocatorCalls calls, WorkerLauncher& launcher,
                                   std::chrono::steady_clock::time_point start)
    : shared_(std::make_shared<Shared>()), launcher_(launcher), checked_(start) {
    shared_->calls = std::move(calls);
}

bool FreeMemoryReturn::step(std::chrono::steady_clock::time_point now) {
    if (!painted_) return false;
    if (now - checked_ < kReturnFreeMemoryEvery) return false;
    checked_ = now;
    painted_ = false;
    // One still running from ten seconds ago has the allocator to itself.
    if (shared_->running.exchange(true)) return false;
    // The worker's writes are seen by the next one through `running`.
    const Result<std::stop_source> started = launcher_.launch([shared = shared_](const std::stop_token& stop) {
        if (!stop.stop_requested()) shared->hand_back();
        shared->running.store(false);
    });
    // A failed launch clears the flag so that a later step can retry.
    if (!started) {
        shared_->running.store(false);
        return false;
    }
    return true;
}

void FreeMemoryReturn::Shared::hand_back() {
    const std::optional<size_t> free = calls.free_bytes();
    // A hand-back happens on the first run, when the allocator reports no count, or when free
    // memory grew by 4 MB over the lowest seen; otherwise only the low mark follows a drop.
    if (free && returned_once && *free < lowest_free + kFreedWorthReturning) {
        lowest_free = std::min(lowest_free, *free);
        return;
    }
    calls.return_free();
    returned_once = true;
    lowest_free = calls.free_bytes().value_or(0);
}

}  // namespace tovik
