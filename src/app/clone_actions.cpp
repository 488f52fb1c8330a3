#include "app/clone_actions.hpp"

#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "clone/clone_dialog_rules.hpp"
#include "clone/remote_branches.hpp"
#include "util/exit_hold.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

std::optional<IdentityProfile> clone_panel_identity(const App& app) {
    return clone_choice_identity(app.clone.clone_identity_choice, app.identity.identity_store);
}

bool start_clone(App& app, Instant now) {
    if (app.op.busy) return false;
    const std::string url(trim(app.clone.clone_url_input));
    const std::string folder(trim(app.clone.clone_folder_input));
    if (url.empty() || folder.empty()) {
        set_status(app, "请输入远程地址和克隆目标目录");
        return false;
    }
    std::optional<IdentityProfile> identity;
    if (app.clone.clone_identity_choice) {
        identity = clone_panel_identity(app);
        if (!identity) {
            // The user sees the changed choice before anything starts.
            app.clone.clone_identity_choice.reset();
            set_status(app, "克隆面板选中的身份已不存在，已改回“跟随当前启用身份”；请确认后重试。");
            return false;
        }
    } else {
        identity = clone_panel_identity(app);
    }

    auto [progress_tx, progress_rx] = make_channel<CloneProgress>();
    app.clone.clone_progress_rx = std::move(progress_rx);
    app.clone.clone_progress_text.reset();
    CloneRequest request;
    request.progress_tx = std::move(progress_tx);
    request.remote_url = url;
    request.clone_folder = folder;
    request.identity = std::move(identity);
    request.branch = app.clone.clone_branch_choice;
    request.shallow = app.clone.clone_shallow;
    // A clone writes only the folder it makes, and a stopped clone removes
    // that: closing the window may stop git, but the clean-up after it runs
    // to its end, or the clone's files would stay without what tells them
    // from the user's.
    return start_operation(
        app, "正在克隆仓库…",
        [request = std::move(request), hold = ExitHold()](OperationGuard& guard) mutable {
            StopScope scope(guard.stop_token());
            guard.send(clone_job(std::move(request)));
        },
        now);
}

bool start_clone(App& app) { return start_clone(app, std::chrono::steady_clock::now()); }

void start_clone_branch_listing(App& app) {
    if (app.clone.clone_branches_loading) return;
    const std::string url(trim(app.clone.clone_url_input));
    if (url.empty()) {
        app.clone.clone_branches_message = "请先填写远程仓库地址";
        return;
    }
    auto [result_tx, result_rx] = make_channel<Result<RemoteBranchListing>>();
    app.clone.clone_branches_rx = std::move(result_rx);
    app.clone.clone_branches_loading = true;
    app.clone.clone_branches_message.reset();
    // A worker that cannot start drops the sender: the next poll finds the
    // channel closed and ends the listing.
    (void)worker_launcher().launch(
        [url, identity = clone_panel_identity(app), tx = std::move(result_tx)](std::stop_token stop) mutable {
            // Listing only reads: closing the window may cut it off.
            StopScope scope(stop);
            list_remote_branches_job(std::move(url), std::move(identity), std::move(tx));
        });
}

}  // namespace tovik
