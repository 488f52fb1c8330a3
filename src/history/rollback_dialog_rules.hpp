#pragma once
// The rules of the rollback dialog that need no drawing: the three steps'
// conditions, the typed confirmation, and the texts of the result.

#include <string>
#include <string_view>

#include "history/rollback_types.hpp"

namespace tovik {

// What a rollback worker that ended without sending is reported as.
inline constexpr std::string_view kRollbackInterrupted =
    "回退检查或操作线程已中断。请刷新并检查本地分支与 tovik-backup 备份，不要直接重试。";

// The first 12 characters of the plan's target id (the whole id when shorter):
// what the third step asks the user to type.
std::string rollback_typed_prefix_wanted(const RollbackPlan& plan);

// The current step's forward button (or, in the third step, the final
// button) may be clicked: the first step needs `reviewed`, the second also
// `understood`, the third also both typed texts exactly as shown (no
// trimming, letter case counts).
bool rollback_step_enabled(const RollbackConfirmation& confirmation);

// A click on the forward button: step 0 goes to 1 while reviewed; step 1
// empties both typed texts and goes to 2 while both boxes are ticked. There
// is no way back.
void advance_rollback_step(RollbackConfirmation& confirmation);

// Every condition for starting the execution: the third step and what its
// final button needs.
bool rollback_confirmed(const RollbackConfirmation& confirmation);

// The message of a finished rollback: where the branch is now, where the
// backup went (or that there is none), and that the remote is untouched.
std::string rollback_success_message(const RollbackOutcome& outcome);

// The content width: the screen width (snapped to 1/32 point) less 60
// points, at most 560.
float rollback_dialog_width(float screen_width);

}  // namespace tovik
