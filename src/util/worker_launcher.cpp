#include "util/worker_launcher.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "util/detached_thread.hpp"

namespace tovik {

namespace {
// A plain pointer, not a token: a thread-local with a destructor can run it
// after the thread's own storage is gone (MinGW frees its emulated TLS
// before the C++ thread-exit destructors), so the scope owns the token.
thread_local const std::stop_token* t_stop_token = nullptr;
}  // namespace

std::stop_token current_stop_token() { return t_stop_token ? *t_stop_token : std::stop_token{}; }

StopScope::StopScope(std::stop_token token) : token_(std::move(token)), previous_(std::exchange(t_stop_token, &token_)) {}

StopScope::~StopScope() { t_stop_token = previous_; }

struct WorkerLauncher::State {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    uint64_t next_id = 0;
    // The stop source of each running worker, by launch number.
    std::map<uint64_t, std::stop_source> running;

    void finish(uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex);
        running.erase(id);
        if (running.empty()) idle.notify_all();
    }
};

WorkerLauncher::WorkerLauncher() : state_(std::make_shared<State>()) {}

WorkerLauncher::~WorkerLauncher() = default;

Result<std::stop_source> WorkerLauncher::launch(Body body) {
    std::stop_source source;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        id = state_->next_id++;
        state_->running.emplace(id, source);
    }
    try {
        start_detached_thread([state = state_, id, token = source.get_token(), body = std::move(body)]() mutable {
            try {
                body(token);
            } catch (...) {
                // A body reports its own failures; one that throws anyway
                // ends only its worker, not the program.
            }
            // What the body captured goes before the count drops, so a
            // waiter that sees no worker also sees every channel closed.
            body = nullptr;
            state->finish(id);
        });
    } catch (const std::system_error& e) {
        state_->finish(id);
        return Failure{e.what()};
    }
    return source;
}

size_t WorkerLauncher::running() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running.size();
}

void WorkerLauncher::request_stop_all() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& [id, source] : state_->running) source.request_stop();
}

bool WorkerLauncher::wait_until_idle(std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->idle.wait_for(lock, bound, [this] { return state_->running.empty(); });
}

bool WorkerLauncher::stop_all_and_wait(std::chrono::milliseconds bound) {
    request_stop_all();
    return wait_until_idle(bound);
}

WorkerLauncher& worker_launcher() {
    // Leaked on purpose: see the header.
    static WorkerLauncher* const launcher = new WorkerLauncher;
    return *launcher;
}

}  // namespace tovik
