/*
 * Switches the active commit identity and starts the remote-access check of the active identity.
 * activate_identity refuses while an operation or a check runs, stores the new active id, then
 * keeps or closes the open repository depending on its binding. After that it resets view caches,
 * editor fields and the remote monitor. start_identity_remote_check copies the identity, path and
 * store, registers an IdentityCheckTask holding the receiver, and runs identity_remote_check_job
 * on a launched worker.
 */
#include "app/identity_actions.hpp"

#include <system_error>
#include <thread>
#include <utility>
#include <fmt/format.h>
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/identity_editor_actions.hpp"
#include "app/reverify_actions.hpp"
#include "identity/identity_activation.hpp"
#include "identity/identity_types.hpp"
#include "identity/remote_access.hpp"
#include "platform/data_dir.hpp"
#include "settings/repo_bindings.hpp"
#include "sync/remote_monitor.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

void activate_identity(App& app, size_t index) {
    // An out-of-range index is ignored.
    if (index >= app.identity.identity_profiles.size()) return;
    const IdentityProfile identity = app.identity.identity_profiles[index];
    // A running job or check works for the current identity; switching under
    // it would attribute its result to the wrong one.
    if (app.op.busy || app.identity.identity_check_task) {
        app.status.status_text = std::string(kSwitchWhileBusyText);
        return;
    }
    const bool already_active = app.identity.identity_store.active_id == identity.id;
    // A store error shows in the status line, the identity list is refreshed, and nothing else
    // changes.
    if (std::optional<StoreError> error = set_active_identity(app.identity.identity_store, identity.id)) {
        set_status(app, error->text());
        follow_stored_identities(app);
        return;
    }
    app.settings.editor_profile_index = index;

    if (already_active) {
        // Re-activating the current identity keeps the repository open.
        app.recent.show_all_repositories = false;
    } else {
        const std::optional<size_t> binding =
            app.repo.repo_path.empty() ? std::nullopt : find_binding(app.settings.binding_store.bindings, app.repo.repo_path);
        const Binding* bound = binding ? &app.settings.binding_store.bindings[*binding] : nullptr;
        // The repository is closed when none is open or loaded, or when its binding names another
        // identity.
        if (app.repo.repo_path.empty() || !app.repo.snapshot || (bound && bound->identity_id != identity.id)) {
            app.recent.show_all_repositories = false;
            reset_repository_state(app);
            app.repo.repo_path.clear();
            app.repo.repo_name.clear();
        } else {
            // All repositories are listed when the repository has no binding or its binding is not
            // confirmed for this identity.
            app.recent.show_all_repositories = !(bound && bound->confirmed_for(identity.id));
        }
    }

    reset_repo_view_caches(app);
    app.settings.editor_label = identity.label;
    app.settings.editor_name = identity.name;
    app.settings.editor_email = identity.email;
    reset_remote_monitor(app.sync.monitor);
    app.status.status_text = fmt::format("已启用提交身份：{}", identity.label);
    follow_stored_identities(app);
}

void start_identity_remote_check(App& app) {
    const IdentityProfile* active = active_profile(app.identity.identity_store);
    if (!active) return;
    IdentityProfile identity = *active;
    // Needs a loaded repository and no check already running.
    if (!app.repo.snapshot || app.repo.repo_path.empty() || app.identity.identity_check_task) return;

    reverify_bound_repositories(app, std::chrono::steady_clock::now());

    std::string repo_path = app.repo.repo_path;
    IdentityStore store = app.identity.identity_store;
    auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
    // The task is registered before the launch, so the frame polls its receiver even if no thread
    // starts.
    app.identity.identity_check_task =
        IdentityCheckTask{std::move(receiver), repo_path, identity.id, effective_auth_entries(identity)};
    app.status.status_text = std::string(kIdentityCheckRunningText);
    // No thread: the sender is gone with the body, and the frame reports
    // the check as interrupted.
    (void)worker_launcher().launch([sender = std::move(sender), repo_path = std::move(repo_path),
                                    identity = std::move(identity), store = std::move(store)](std::stop_token stop) {
        // The check only reads, so closing the window may cut it off.
        StopScope scope(std::move(stop));
        identity_remote_check_job(sender, repo_path, identity, store);
    });
}


}  // namespace tovik
