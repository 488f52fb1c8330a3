#pragma once
// The execution of a confirmed rollback.

#include <functional>

#include "history/rollback_types.hpp"
#include "util/result.hpp"

namespace tovik {

// A place for tests to act between the execution's steps.
struct RollbackExecutionHooks {
    // Right after the backup branch was made (or declined), before the
    // second re-verification.
    std::function<void()> after_backup;
};

// Re-verifies, makes the backup branch unless declined, re-verifies again,
// resets the branch and the working tree to the target with `reset --keep`,
// confirms the branch and HEAD, then reads a fresh snapshot.
Result<RollbackOutcome> execute_rollback(const RollbackPlan& plan, bool create_backup,
                                         const RollbackExecutionHooks& hooks = {});

}  // namespace tovik
