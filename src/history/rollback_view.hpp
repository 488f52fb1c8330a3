#pragma once
// The rollback dialog: the progress of the check, the three confirmation
// steps, the progress of the execution and its result. It edits only the
// confirming state of the task and reports two requests of the frame
// (cancel and confirm); it never starts anything itself.

#include "history/rollback_types.hpp"

namespace tovik {

// The dialog's content for the task's state, `width` points wide.
void show_rollback_dialog(RollbackTask& task, float width, bool& cancel, bool& confirm);

// The button row of the confirmation steps.
void rollback_dialog_body(RollbackConfirmation& confirmation, bool& cancel, bool& confirm);

// The current step's forward button, or the final button in the third step;
// a new widget scope for each step.
void rollback_step_buttons(RollbackConfirmation& confirmation, bool& confirm);

}  // namespace tovik
