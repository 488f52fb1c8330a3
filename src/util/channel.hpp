#pragma once
// A multi-producer, single-consumer channel for worker results. The receiver
// never blocks and can tell "nothing yet" from "every sender is gone without
// sending", so a worker that dies can never leave the UI waiting forever.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tovik {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

enum class RecvStatus { Value, Empty, Disconnected };

template <typename T>
struct Received {
    RecvStatus status = RecvStatus::Empty;
    std::optional<T> value;

    bool has_value() const { return status == RecvStatus::Value; }
    bool empty() const { return status == RecvStatus::Empty; }
    bool disconnected() const { return status == RecvStatus::Disconnected; }
};

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { add(); }
    Sender(const Sender& other) : state_(other.state_) { add(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone (the result is dropped).
    bool send(T value) const {
        if (!state_) return false;
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        return true;
    }

    bool valid() const { return static_cast<bool>(state_); }

private:
    void add() {
        if (!state_) return;
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            --state_->senders;
        }
        // Outside the lock: this may be the last owner, and the mutex goes
        // with the state.
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Takes one value without waiting.
    Received<T> try_recv() {
        Received<T> out;
        if (!state_) {
            out.status = RecvStatus::Disconnected;
            return out;
        }
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->queue.empty()) {
            out.status = RecvStatus::Value;
            out.value.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
        } else if (state_->senders == 0) {
            out.status = RecvStatus::Disconnected;
        }
        return out;
    }

    bool valid() const { return static_cast<bool>(state_); }

    // Drops the receiver: later sends are refused.
    void close() {
        if (!state_) return;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
        }
        state_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tovik
