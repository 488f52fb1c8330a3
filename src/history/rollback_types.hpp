#pragma once
// The guarded local rollback: the plan of the read-only check, the
// three-step confirmation, the execution's outcome and the task that carries
// one rollback through these phases.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "git/repo_types.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

struct RollbackPlan {
    std::string root;
    std::string branch;
    std::string head_id;
    std::string target_id;
    std::string target_subject;
    std::string backup_branch;
    std::string confirmed_root;
    std::string git_dir;
    std::string confirmed_branch;
    std::string confirmed_head_id;
    std::string confirmed_target_id;
    std::string confirmed_subject;
    std::string confirmed_backup_branch;
    uint64_t confirmed_commit_count = 0;
    uint64_t commit_count = 0;
};

struct RollbackOutcome {
    std::string root;
    std::string previous_head_id;
    std::string target_id;
    std::optional<std::string> backup_branch;
    Result<RepoSnapshot> refreshed_snapshot = Failure{""};
};

struct PrepareRollbackRequest {
    Sender<Result<RollbackPlan>> result_sender;
    std::string repo_path;
    std::string target_id;
};

struct ExecuteRollbackRequest {
    Sender<Result<RollbackOutcome>> result_sender;
    RollbackPlan plan;
    bool create_backup = true;
};

struct RollbackConfirmation {
    RollbackPlan plan;
    std::string typed_branch;
    std::string typed_prefix;
    bool reviewed = false;
    bool understood = false;
    bool create_backup = true;
    uint8_t step = 0;
};

struct RollbackChecking {
    Receiver<Result<RollbackPlan>> receiver;
};
struct RollbackRunning {
    Receiver<Result<RollbackOutcome>> receiver;
};
struct RollbackFinished {
    std::string message;
    bool succeeded = false;
};

// None (monostate), checking, confirming, running or finished.
using RollbackTask =
    std::variant<std::monostate, RollbackChecking, RollbackConfirmation, RollbackRunning, RollbackFinished>;

// Worker bodies; each sends exactly one result on its channel.
void prepare_rollback_job(PrepareRollbackRequest request);
void execute_rollback_job(ExecuteRollbackRequest request);

}  // namespace tovik
