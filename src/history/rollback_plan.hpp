#pragma once
// The plan of a rollback: built from the checks by the preparation and
// re-verified against the repository before anything acts on it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "history/rollback_types.hpp"
#include "util/result.hpp"

namespace tovik {

// The system clock, replaceable for tests.
using RollbackClock = std::function<std::chrono::system_clock::time_point()>;

// "tovik-backup/rollback-{ns}-{counter}-{first 8 of HEAD}".
std::string rollback_backup_name(uint64_t nanoseconds, uint64_t counter, std::string_view head_id);

// The process-wide counter of backup names: the value before one atomic
// increment, so two preparations never share a name.
uint64_t take_backup_name_counter();

// Runs every check, reads the target's subject, names the backup branch and
// re-verifies the finished plan. The first refusal is the result.
Result<RollbackPlan> prepare_rollback_plan(std::string_view repo_path, std::string_view target_id,
                                           const RollbackClock& clock = {});

// The plan still describes the repository: the plan agrees with its own
// copies (before anything runs), the location, branch and HEAD are the
// same, every check passes again and the count of leaving commits is the
// same. Changes nothing.
Status rollback_preflight(const RollbackPlan& plan);

}  // namespace tovik
