#pragma once
// The frame's hosting of the branch windows: for each open one, the facts of
// this frame are worked out from the current snapshot, the content is shown
// as a modal window, and cancel, Escape or a backdrop click drops it, a
// confirmation starts its job, and anything else keeps it with the user's
// edits.

#include "ui/window_port.hpp"

namespace tovik {

struct App;

void host_checkout_remote_dialog(App& app, WindowPort& port);
void host_create_remote_branch_dialog(App& app, WindowPort& port);
void host_set_upstream_dialog(App& app, WindowPort& port);
void host_rename_branch_dialog(App& app, WindowPort& port);
void host_delete_branch_dialog(App& app, WindowPort& port);

// All of them in the frame's order.
void host_branch_dialogs(App& app, WindowPort& port);

}  // namespace tovik
