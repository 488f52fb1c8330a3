/*
 * Hosts the bind-remote dialog while add_origin_url holds the typed address, mapping the dialog's
 * chosen action to modal flags: Cancel closes, BindOnly confirms, and BindAndPush sets the action
 * flag, which bind_origin_and_push receives as its push choice.
 */
#include "app/bind_remote_host_view.hpp"

#include "app/app.hpp"
#include "app/sync_actions.hpp"
#include "sync/bind_remote_view.hpp"
#include "ui/modal_host.hpp"

namespace tovik {

void host_bind_remote_window(App& app, WindowPort& port) {
    if (!app.sync.add_origin_url) return;
    ui::BindRemoteDialogItems items;
    items.repo_path = app.repo.repo_path;
    // The identity label stays empty when no profile is active.
    if (const IdentityProfile* active = active_profile(app.identity.identity_store))
        items.identity_label = active->label;
    const RepoSnapshot* snapshot = app.current_snapshot();
    // False both without a snapshot and when the snapshot's head has no commit.
    items.has_commit = snapshot && snapshot->head_oid.has_value();
    ui::host_modal_state(
        port, app.sync.add_origin_url, kBindRemoteDialogId, ui::ModalPlacement::centred(),
        [&](std::string& address, ui::ModalFlags& flags) {
            BindRemoteAction action = BindRemoteAction::None;
            ui::bind_remote_dialog(items, address, action);
            flags.close = action == BindRemoteAction::Cancel;
            flags.confirm = action == BindRemoteAction::BindOnly;
            flags.action = action == BindRemoteAction::BindAndPush;
        },
        [&](std::string address, const ui::ModalFlags& flags) {
            bind_origin_and_push(app, std::move(address), flags.action);
        });
}

}  // namespace tovik
