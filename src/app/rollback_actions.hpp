#pragma once
// The rollback as the App carries it: starting the read-only check, taking
// in the check's plan and the execution's outcome each frame, and the
// dialog's answer after its frame. `busy` is held from the start of the
// check until the dialog is closed, so nothing else can start meanwhile.

#include <string>

#include "app/app.hpp"
#include "history/rollback_types.hpp"

namespace tovik {

// Starts the check of rolling the current branch back to `target`; does
// nothing while an operation or a rollback runs or no repository is open.
void start_rollback_check(App& app, const std::string& target, Instant now);

// After the execution sent its outcome: the history selection is cleared,
// the fresh snapshot installed (a failed read is told in the message) and
// the status line set. Returns the dialog's message.
std::string complete_rollback(App& app, RollbackOutcome outcome, Instant now);

// The dialog's answer after its frame. `task` is the task the dialog was
// shown with (taken out of the App for the frame); it is put back unless the
// dialog closed it. Closing is ignored while the rollback runs; a confirm
// starts the execution only when every condition of the third step holds.
void settle_rollback_window(App& app, RollbackTask task, bool close, bool confirm, Instant now);

}  // namespace tovik
