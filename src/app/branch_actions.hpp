#pragma once

#include "app/app.hpp"
#include "branches/local_branch_jobs.hpp"
#include "branches/branch_types.hpp"

namespace tovik {


// Start methods: each drops its request while an operation runs.
void start_switch_branch(App& app, std::string branch);
void open_checkout_remote_dialog(App& app, const std::string& remote_branch);
void start_create_remote_branch(App& app, CreateRemoteBranchRequest request);
void start_rename_local_branch(App& app, RenameLocalBranchRequest request);
void start_rename_remote_branch(App& app, RenameRemoteBranchRequest request);
void start_delete_local_branch(App& app, DeleteLocalBranchRequest request);
void start_delete_remote_branch(App& app, DeleteRemoteBranchRequest request);


}  // namespace tovik
