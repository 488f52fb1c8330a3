#include "identity/identity_activation.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "settings/repo_bindings.hpp"
#include "identity/remote_access.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "sync/monitor_types.hpp"

namespace tovik {

void activate_identity(App& app, size_t index) {
    if (index >= app.identity_profiles.size()) return;
    const IdentityProfile identity = app.identity_profiles[index];
    // A running job or check works for the current identity; switching under
    // it would attribute its result to the wrong one.
    if (app.busy || app.identity_check_task) {
        app.status_text = std::string(kSwitchWhileBusyText);
        return;
    }
    const bool already_active = app.identity_store.active_id == identity.id;
    if (std::optional<IdentityStoreError> error = set_active_identity(app.identity_store, identity.id)) {
        set_status(app, error->text());
        return;
    }
    app.editor_profile_index = index;

    if (already_active) {
        app.show_all_repositories = false;
    } else {
        const std::optional<size_t> binding =
            app.repo_path.empty() ? std::nullopt : find_binding(app.binding_store.bindings, app.repo_path);
        const Binding* bound = binding ? &app.binding_store.bindings[*binding] : nullptr;
        if (app.repo_path.empty() || !app.snapshot || (bound && bound->identity_id != identity.id)) {
            app.show_all_repositories = false;
            reset_repository_state(app);
            app.repo_path.clear();
            app.repo_name.clear();
        } else {
            app.show_all_repositories = !(bound && bound->confirmed && bound->identity_id == identity.id);
        }
    }

    reset_repo_view_caches(app);
    app.editor_label = identity.label;
    app.editor_name = identity.name;
    app.editor_email = identity.email;
    reset_remote_monitor(app.monitor);
    app.status_text = fmt::format("已启用提交身份：{}", identity.label);
}

void identity_remote_check_job(Sender<Result<RemoteAccessResult>> sender, std::string repo_path,
                               IdentityProfile identity, IdentityStore store) {
    try {
        sender.send(verify_remote_access(repo_path, identity, store));
    } catch (...) {
        // Nothing is sent: the frame sees the worker gone and reports the
        // check as interrupted.
    }
}

void start_identity_remote_check(App& app) {
    const IdentityProfile* active = active_profile(app.identity_store);
    if (!active) return;
    IdentityProfile identity = *active;
    if (!app.snapshot || app.repo_path.empty() || app.identity_check_task) return;

    reverify_bound_repositories(app);

    std::string repo_path = app.repo_path;
    IdentityStore store = app.identity_store;
    auto [sender, receiver] = make_channel<Result<RemoteAccessResult>>();
    app.identity_check_task =
        IdentityCheckTask{std::move(receiver), repo_path, identity.id, effective_auth_entries(identity)};
    app.status_text = std::string(kIdentityCheckRunningText);
    try {
        std::thread(identity_remote_check_job, std::move(sender), std::move(repo_path), std::move(identity),
                    std::move(store))
            .detach();
    } catch (const std::system_error&) {
        // No thread: the sender is gone with it, and the frame reports the
        // check as interrupted.
    }
}

}  // namespace tovik
