/*
 * Hosts the five branch windows each frame. Each host does nothing unless its window's optional
 * state is set. Otherwise it works out that window's facts from the current snapshot and reads the
 * busy flag before drawing. It then gives the state to ui::host_modal_state, whose first callback
 * draws the content and sets the flags. Its second callback gets the state by value and calls the
 * matching confirmation in branch_actions.
 */
#include "app/branch_dialogs_host_view.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/branch_actions.hpp"
#include "branches/branch_dialog_rules.hpp"
#include "branches/branch_dialogs_view.hpp"
#include "ui/modal_host.hpp"

namespace tovik {

namespace {

// The width comes from the display's width and the window's own maximum, through
// branch_dialog_width.
float dialog_width(float max_width) { return branch_dialog_width(ImGui::GetIO().DisplaySize.x, max_width); }

}  // namespace

void host_checkout_remote_dialog(App& app, WindowPort& port) {
    if (!app.branches.checkout_remote_dialog) return;
    // Worked out before drawing, from this frame's snapshot, so changes to the repository since
    // the window opened show while it is up.
    const CheckoutFacts facts = checkout_facts(*app.branches.checkout_remote_dialog, app.current_snapshot());
    const bool busy = app.op.busy;
    const float width = dialog_width(kCheckoutRemoteDialogMaxWidth);
    ui::host_modal_state(
        port, app.branches.checkout_remote_dialog, "checkout-remote", ui::ModalPlacement::centred(),
        [&](CheckoutRemoteDialog& state, ui::ModalFlags& flags) {
            ui::show_checkout_remote_dialog(state, facts, busy, width, flags.close, flags.action, flags.confirm);
        },
        [&](CheckoutRemoteDialog state, const ui::ModalFlags& flags) {
            // flags.action is the window's second button: switch to the existing branch of the
            // typed name; any other confirmation fetches and creates the local branch.
            if (flags.action) {
                switch_to_existing_from_checkout(app, state);
            } else {
                confirm_checkout_remote(app, std::move(state));
            }
        });
}

void host_create_remote_branch_dialog(App& app, WindowPort& port) {
    if (!app.branches.create_remote_branch_dialog) return;
    const CreateRemoteFacts facts =
        create_remote_facts(*app.branches.create_remote_branch_dialog, app.repo.repo_path, app.current_snapshot());
    const bool busy = app.op.busy;
    const float width = dialog_width(kCreateRemoteBranchDialogMaxWidth);
    ui::host_modal_state(
        port, app.branches.create_remote_branch_dialog, "create-remote-branch", ui::ModalPlacement::centred(),
        [&](CreateRemoteBranchDialog& state, ui::ModalFlags& flags) {
            ui::show_create_remote_branch_dialog(state, facts, busy, width, flags.close, flags.confirm);
        },
        [&](CreateRemoteBranchDialog state, const ui::ModalFlags&) {
            confirm_create_remote_branch(app, std::move(state));
        });
}

void host_set_upstream_dialog(App& app, WindowPort& port) {
    if (!app.branches.set_upstream_dialog) return;
    // Computed every frame but handed only to the content; the confirm callback doesn't read it.
    const bool current =
        set_upstream_target_current(*app.branches.set_upstream_dialog, app.repo.repo_path, app.current_snapshot());
    const bool busy = app.op.busy;
    const float width = dialog_width(kSetUpstreamDialogMaxWidth);
    ui::host_modal_state(
        port, app.branches.set_upstream_dialog, "set-upstream", ui::ModalPlacement::centred(),
        [&](SetUpstreamDialog& state, ui::ModalFlags& flags) {
            ui::show_set_upstream_dialog(state, current, busy, width, flags.close, flags.confirm);
        },
        [&](SetUpstreamDialog state, const ui::ModalFlags&) { confirm_set_upstream(app, std::move(state)); });
}

void host_rename_branch_dialog(App& app, WindowPort& port) {
    if (!app.branches.rename_branch_dialog) return;
    const RenameFacts facts = rename_facts(*app.branches.rename_branch_dialog, app.repo.repo_path, app.current_snapshot());
    const bool busy = app.op.busy;
    const float width = dialog_width(kRenameBranchDialogMaxWidth);
    ui::host_modal_state(
        port, app.branches.rename_branch_dialog, "rename-branch", ui::ModalPlacement::centred(),
        [&](BranchTargetDialog& state, ui::ModalFlags& flags) {
            ui::show_rename_branch_dialog(state, facts, busy, width, flags.close, flags.confirm);
        },
        [&](BranchTargetDialog state, const ui::ModalFlags&) { confirm_rename_branch(app, std::move(state), facts); });
}

void host_delete_branch_dialog(App& app, WindowPort& port) {
    if (!app.branches.delete_branch_dialog) return;
    // Like the set-upstream value, this is only shown; the confirmation receives the state alone.
    const bool unchanged =
        delete_target_still_valid(*app.branches.delete_branch_dialog, app.repo.repo_path, app.current_snapshot());
    const bool busy = app.op.busy;
    const float width = dialog_width(kDeleteBranchDialogMaxWidth);
    ui::host_modal_state(
        port, app.branches.delete_branch_dialog, "delete-branch", ui::ModalPlacement::centred(),
        [&](BranchTargetDialog& state, ui::ModalFlags& flags) {
            ui::show_delete_branch_dialog(state, unchanged, busy, width, flags.close, flags.confirm);
        },
        [&](BranchTargetDialog state, const ui::ModalFlags&) { confirm_delete_branch(app, std::move(state)); });
}

// Each host checks its own window, so any number of them may be hosted in one frame, in this
// order.
void host_branch_dialogs(App& app, WindowPort& port) {
    host_checkout_remote_dialog(app, port);
    host_create_remote_branch_dialog(app, port);
    host_set_upstream_dialog(app, port);
    host_rename_branch_dialog(app, port);
    host_delete_branch_dialog(app, port);
}

}  // namespace tovik
