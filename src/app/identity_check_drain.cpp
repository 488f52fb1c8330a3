/*
 * Applies finished remote-access checks to the app state during a frame. drain_identity_check
 * polls the single user-started check without blocking, frees its slot, and drops the answer if
 * the active identity or open repository changed meanwhile. Otherwise it binds the repository and
 * records a Public or Verified outcome, or records a Failed outcome and explains it on the status
 * line. drain_recheck_results empties the batch recheck channel but updates only outcomes already
 * shown and never ones the user checked. Both stamp outcomes with the frame time through
 * record_outcome.
 */
#include "app/identity_check_drain.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "git/repo_open.hpp"
#include "settings/repo_bindings.hpp"

namespace tovik {

namespace {

constexpr std::string_view kCheckInterruptedText = "远程身份验证已中断，请重试。";
constexpr std::string_view kPublicBoundText =
    "这是公开仓库：已匿名验证可读取，并加入当前身份的仓库列表；推送仍需有写入权限的令牌。";
constexpr std::string_view kVerifiedBoundText = "当前身份令牌可读取远程，已关联此仓库";
constexpr std::string_view kBindingKeptLeadIn = "当前仓库的身份关联已保留，但本次远程验证失败";
constexpr std::string_view kNotBoundLeadIn = "此仓库未关联到当前身份";
constexpr std::string_view kCheckFailedTemplate = "{}：{}\n\n请检查网络连接，以及当前身份的 HTTPS 地址、认证用户名和令牌。";
constexpr std::string_view kRecentFolderLostText = "最近仓库目录缺少 .git 或已不存在；请从“全部仓库”检查此记录。";

// Result and time are keyed by the same path, so each recorded outcome has a matching timestamp;
// an earlier entry for the path is overwritten.
void record_outcome(App& app, const std::string& path, RemoteCheckOutcome outcome, Instant now) {
    app.identity.remote_check_results[path] = std::move(outcome);
    app.identity.remote_check_times[path] = now;
}

}  // namespace

void drain_identity_check(App& app, FrameContext& frame) {
    if (!app.identity.identity_check_task) return;
    Received<Result<RemoteAccessResult>> received = app.identity.identity_check_task->receiver.try_recv();
    if (received.empty()) return;
    // A received item that carries no value is treated as an interrupted check, so the task is
    // still cleared below and the user sees a retry message.
    Result<RemoteAccessResult> result =
        received.has_value() ? std::move(*received.value) : Result<RemoteAccessResult>(Failure{std::string(kCheckInterruptedText)});
    // The task is moved out and reset before any early return, so every answer, even one that is
    // discarded, frees the slot for a new check.
    const IdentityCheckTask task = std::move(*app.identity.identity_check_task);
    app.identity.identity_check_task.reset();

    // The user switched identity or repository meanwhile: the answer is about
    // something no longer shown.
    if (!app.identity.identity_store.active_id || *app.identity.identity_store.active_id != task.identity_id ||
        app.repo.repo_path != task.repo_path) {
        return;
    }

    if (result) {
        const IdentityProfile* profile = active_profile(app.identity.identity_store);
        if (!profile) return;
        // A successful read can still stop here: when reverify_lost_remote_message returns a
        // message for this repository and its entries, that message becomes the status and nothing
        // is bound.
        if (std::optional<std::string> lost =
                reverify_lost_remote_message(task.repo_path, result->remote_url, task.auth_entries, *profile)) {
            set_status(app, std::move(*lost));
            return;
        }
        if (std::optional<StoreError> error =
                bind_repository(app.settings.binding_store, task.repo_path, task.identity_id, result->is_public)) {
            set_status(app, error->text());
            return;
        }
        // Marking the path as user-checked keeps drain_recheck_results from overwriting this
        // outcome later.
        app.identity.user_checked_repos.insert(task.repo_path);
        if (result->is_public) {
            record_outcome(app, task.repo_path, remote_outcome::Public{}, frame.now);
            app.status.status_text = std::string(kPublicBoundText);
        } else {
            record_outcome(app, task.repo_path, remote_outcome::Verified{}, frame.now);
            app.status.status_text = std::string(kVerifiedBoundText);
        }
        return;
    }

    const std::string& text = result.error();
    app.identity.user_checked_repos.insert(task.repo_path);
    record_outcome(app, task.repo_path, remote_outcome::Failed{text}, frame.now);
    // Failure never unbinds; the lead-in only tells whether a binding from before is still in
    // place.
    const std::string_view lead_in =
        is_bound_to_identity(app.settings.binding_store.bindings, task.repo_path, task.identity_id) ? kBindingKeptLeadIn
                                                                                             : kNotBoundLeadIn;
    set_status(app, fmt::format(kCheckFailedTemplate, lead_in, text));
}

void drain_recheck_results(App& app, FrameContext& frame) {
    // Reads until the channel is empty for this frame; a disconnected channel is dropped, so later
    // frames skip the loop entirely.
    while (app.identity.remote_check_rx) {
        Received<RecheckResult> received = app.identity.remote_check_rx->try_recv();
        if (received.empty()) return;
        if (received.disconnected()) {
            app.identity.remote_check_rx.reset();
            return;
        }
        RecheckResult& message = *received.value;
        const std::string& path = message.path;
        // Only repositories the list already shows an outcome for, and never
        // over what the user settled themselves.
        if (!app.identity.remote_check_results.count(path) || app.identity.user_checked_repos.count(path)) continue;
        RemoteCheckOutcome outcome;
        // A folder that is no longer a git repository is recorded as failed, whatever the message
        // says.
        if (!is_git_repository_dir(path)) {
            outcome = remote_outcome::Failed{std::string(kRecentFolderLostText)};
        } else if (message.outcome) {
            outcome = *message.outcome ? RemoteCheckOutcome(remote_outcome::Public{})
                                       : RemoteCheckOutcome(remote_outcome::Verified{});
        } else {
            outcome = remote_outcome::Failed{message.outcome.error()};
        }
        record_outcome(app, path, std::move(outcome), frame.now);
    }
}

}  // namespace tovik
