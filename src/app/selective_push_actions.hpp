#pragma once
// The push dialog's work on App: building its plan off the UI thread,
// checking the chosen commits off the UI thread, and turning the dialog's
// answer into a refusal or one of the three push jobs.

#include <optional>
#include <string>

#include "app/app.hpp"
#include "sync/sync_types.hpp"

namespace tovik {

// Starts building a plan from the open repository's snapshot; the dialog
// opens at once on its waiting state. With `undo_target` the plan opens on
// the take-back confirmation of that commit, once it is known to qualify.
void start_push_plan_build(App& app, std::optional<std::string> undo_target);

// Takes in a finished plan build (the plan, or its refusal through
// set_status) and a finished check of the chosen commits.
void poll_push_dialog_work(App& app);

// "仅推送勾选提交": copies the plan's check marks into its selective part and
// starts checking them; the answer arrives through poll_push_dialog_work.
void start_selective_range_check(App& app, PushPlan& plan);

// A check mark changed: the last check no longer holds and one still running
// is forgotten.
void selection_changed(App& app, PushPlan& plan);

// Whether the dialog waits for a plan, or for the check of the chosen commits.
bool push_plan_building(const App& app);
bool selective_range_checking(const App& app);

// Acts on the dialog's answer after its frame. `plan` is the plan the frame
// took out of push_plan; it goes back, is dropped or moves into a job.
void settle_push_dialog(App& app, PushPlan plan, SelectivePushAction action);

// Closes the dialog: the plan, a build or a check under way are dropped.
void close_push_dialog(App& app);

}  // namespace tovik
