#pragma once
// The clone dialog's actions on App: the identity it stands for, starting a
// clone and starting the listing of the remote's branches.

#include <optional>

#include "app/app.hpp"
#include "clone/clone_run.hpp"

namespace tovik {

// A copy of the identity the dialog stands for: the one-off choice (none
// when it no longer exists) or the active identity.
std::optional<IdentityProfile> clone_panel_identity(const App& app);

// The click on "开始克隆": checks the fields and the chosen identity,
// reporting a refusal through the status; otherwise starts the clone job as
// a user operation. True when the job started.
bool start_clone(App& app, Instant now);
bool start_clone(App& app);

// The click on "读取分支": starts the listing of the remote's branches on a
// worker of its own (it does not make the app layer busy), or leaves a hint when
// the address is blank.
void start_clone_branch_listing(App& app);

}  // namespace tovik
