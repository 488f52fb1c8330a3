#pragma once
// Every branch operation that takes App: the start methods, the side
// panel's dispatch of the branch lists' action, the openings of the branch
// windows and what their confirmations start.

#include <string>

#include "app/app.hpp"
#include "branches/branch_dialog_rules.hpp"
#include "branches/branch_types.hpp"
#include "branches/local_branch_jobs.hpp"

namespace tovik {

// Start methods: each drops its request while an operation runs.
void start_switch_branch(App& app, std::string branch);
void open_checkout_remote_dialog(App& app, const std::string& remote_branch);
void open_create_remote_branch_dialog(App& app, const std::string& remote_branch);
void start_create_remote_branch(App& app, CreateRemoteBranchRequest request);
void start_rename_local_branch(App& app, RenameLocalBranchRequest request);
void start_rename_remote_branch(App& app, RenameRemoteBranchRequest request);
void start_delete_local_branch(App& app, DeleteLocalBranchRequest request);
void start_delete_remote_branch(App& app, DeleteRemoteBranchRequest request);
void start_set_upstream(App& app, SetUpstreamRequest request);
// Creates `branch` at the current commit and switches to it.
void start_create_and_switch_branch(App& app, std::string branch);

// The new-branch form's button: a blank name is reported; otherwise the
// trimmed name is created and switched to. The field is emptied either way
// once a name was given, also when another operation runs and nothing starts.
void submit_new_branch_form(App& app);

// Carries out what the branch lists and menus left this frame. Showing a
// branch's history and switching pass on unchecked (their callees decide);
// a window opens only when nothing runs, a repository and its snapshot are
// there, that window is closed and the snapshot still has the branch.
void dispatch_branch_action(App& app, BranchPanelAction action);

// The openings of the windows, refused without a message as above. The
// set-upstream window also reads the branch's present upstream with git, on
// this thread; when that fails it does not open.
void open_set_upstream_dialog(App& app, const std::string& local_branch, const std::string& remote_branch);
void open_rename_branch_dialog(App& app, BranchKind kind, const std::string& branch);
void open_delete_branch_dialog(App& app, BranchKind kind, const std::string& branch);

// The confirmations, each given the window's state taken out of App.
// The check-out window's two: switching to the existing branch of the typed
// name, or fetching the remote branch and creating the local one.
void switch_to_existing_from_checkout(App& app, const CheckoutRemoteDialog& dialog);
void confirm_checkout_remote(App& app, CheckoutRemoteDialog dialog);
// Refused while a fetch of the open repository runs; the name goes as typed.
void confirm_create_remote_branch(App& app, CreateRemoteBranchDialog dialog);
void confirm_set_upstream(App& app, SetUpstreamDialog dialog);
void confirm_delete_branch(App& app, BranchTargetDialog dialog);
// `facts` are the ones the window showed this frame: the new name is their
// trimmed candidate.
void confirm_rename_branch(App& app, BranchTargetDialog dialog, const RenameFacts& facts);

}  // namespace tovik
