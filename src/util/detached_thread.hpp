#pragma once
// Starts a thread nobody joins.
//
// The thread does nothing until the creator has detached it. With the
// thread library of the Windows build, a thread that has already ended when
// it is detached hands its record back for reuse while its own exit still
// writes to that record; the next thread given the record then never starts
// (seen under load about once in a few thousand starts). A thread that is
// detached while it runs releases its record itself, as the last thing it
// does, so the wait closes that window on every system.

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tovik {

// Runs `body` on a detached thread. Throws std::system_error when no thread
// could start; `body` has then been destroyed, with whatever it held.
template <typename F>
void start_detached_thread(F&& body) {
    // Shared: the thread may take and release it after the creator is gone.
    auto detached = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> creating(*detached);
    std::thread thread([detached, body = std::forward<F>(body)]() mutable {
        // Passes once the creator has detached this thread.
        { std::lock_guard<std::mutex> wait(*detached); }
        body();
    });
    thread.detach();
    creating.unlock();
}

}  // namespace tovik
