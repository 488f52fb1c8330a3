#pragma once
// The push dialog: the remote branches to push HEAD to, the commits not yet
// pushed with their check marks and take-back buttons, and the three
// confirmations. It edits the plan and leaves one action for the frame.

#include "app/app.hpp"
#include "sync/sync_types.hpp"
#include "ui/window_port.hpp"

namespace tovik {

// The dialog's content for one frame, `width` points wide.
void selective_push_dialog(PushPlan& plan, SelectivePushAction& action, App& app, float width);

// The dialog while its plan is being built; sets `cancel` on "取消".
void push_plan_waiting(float width, bool& cancel);

// Shows the dialog while a plan is held or being built, and settles its
// answer: Escape or a click outside closes it and drops the plan.
void host_selective_push_window(App& app, WindowPort& port);

}  // namespace tovik
