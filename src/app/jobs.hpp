#pragma once
// The one way a user operation runs: started on the UI thread (refused while
// another runs), carried out by one worker that sends exactly one
// OperationResult, and taken in by poll_operation_results at the start of
// the next frame.

#include <functional>
#include <stop_token>
#include <string>

#include "git/operation_result.hpp"
#include "sync/monitor_types.hpp"

namespace tovik {

struct App;

// The sending end handed to a job body. When the body ends without sending
// (an early return, an exception), the guard sends a failure instead, so the
// operation can never stay busy for the rest of the run.
class OperationGuard {
public:
    explicit OperationGuard(OperationSender sender, std::stop_token stop = {})
        : sender_(std::move(sender)), stop_(std::move(stop)) {}
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    ~OperationGuard();

    // Sends the one result; later sends are ignored. A gone receiver is fine.
    void send(OperationResult result);
    bool sent() const { return sent_; }

    // Requested when the program closes. Only a body that merely reads may
    // put it in scope for its git runs: a write must never be cut off.
    const std::stop_token& stop_token() const { return stop_; }

private:
    OperationSender sender_;
    std::stop_token stop_;
    bool sent_ = false;
};

using OperationBody = std::function<void(OperationGuard&)>;

// The text of a worker that ended without a result.
inline constexpr std::string_view kWorkerVanishedText =
    "后台操作意外结束，没有返回结果。请刷新仓库核对当前状态后再重试。";

// Starts a user operation: does nothing while `busy` is set; otherwise sets
// the busy state, clears the spinner's instants, counts the start, shows the
// busy text, replaces op_rx and starts one worker running `body`.
// Returns whether the operation started.
bool start_operation(App& app, std::string busy_text, OperationBody body, Instant now);
bool start_operation(App& app, std::string busy_text, OperationBody body);

// Opens (or refreshes) the repository holding `folder`.
void start_open_repository(App& app, const std::string& folder);
void start_open_repository(App& app, const std::string& folder, Instant now);

// The initialise job offered for a folder that is inside no repository.
void start_init_repository(App& app, const std::string& folder);
void start_init_repository(App& app, const std::string& folder, Instant now);

// Opens a path of the recent list, or explains why it cannot be opened.
void open_recent_repository(App& app, const std::string& path);
void open_recent_repository(App& app, const std::string& path, Instant now);

// Takes in what the workers have sent: clone progress, the clone branch
// listing, the operation result, the diff and the commit file list.
void poll_operation_results(App& app, Instant now);

}  // namespace tovik
