/*
 * Counts the live ExitHold objects in one process-wide counter guarded by a mutex, and lets the
 * exit path block on a condition variable until that counter reaches zero or a time bound runs
 * out. Each hold shares one Count among its copies through a shared_ptr, so the counter rises when
 * a hold is made and falls when the last copy is gone.
 */
#include "util/exit_hold.hpp"

#include <condition_variable>
#include <mutex>

namespace tovik {

namespace {

struct Holds {
    std::mutex mutex;
    std::condition_variable released;
    size_t left = 0;
};

// Never destroyed: a hold may outlive the statics of a closing program.
Holds& holds() {
    static Holds* const all = new Holds;
    return *all;
}

}  // namespace

struct ExitHold::Count {
    Count() {
        Holds& all = holds();
        const std::lock_guard<std::mutex> lock(all.mutex);
        ++all.left;
    }
    ~Count() {
        Holds& all = holds();
        {
            const std::lock_guard<std::mutex> lock(all.mutex);
            --all.left;
        }
        // Notifying after the lock is released means woken waiters do not block straight away on
        // the mutex; notify_all wakes every waiting exit path, not just one.
        all.released.notify_all();
    }
    Count(const Count&) = delete;
    Count& operator=(const Count&) = delete;
};

ExitHold::ExitHold() : count_(std::make_shared<Count>()) {}

bool wait_for_exit_holds(std::chrono::milliseconds bound) {
    Holds& all = holds();
    std::unique_lock<std::mutex> lock(all.mutex);
    // The predicate is rechecked under the lock, so a spurious wakeup cannot end the wait early;
    // at the timeout wait_for returns the predicate's value.
    return all.released.wait_for(lock, bound, [&] { return all.left == 0; });
}

}  // namespace tovik
