// The plan of a rollback: built from the checks by the preparation job and
// re-verified against the repository before anything acts on it.

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "history/rollback_checks.hpp"
#include "history/rollback_plan.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// Shared by every preparation in the process and starting at 0, so names made within the same
// nanosecond still differ.
std::atomic<uint64_t> g_backup_name_counter{0};

}  // namespace

// With nanoseconds 5, counter 0 and a HEAD starting "0123456789" the name is
// "tovik-backup/rollback-5-0-01234567".
std::string rollback_backup_name(uint64_t nanoseconds, uint64_t counter, std::string_view head_id) {
    return fmt::format("tovik-backup/rollback-{}-{}-{}", nanoseconds, counter, head_id.substr(0, 8));
}

// fetch_add returns the value before the increment, so the first call gives 0.
uint64_t take_backup_name_counter() { return g_backup_name_counter.fetch_add(1); }

// The checks run in their header order and stop at the first refusal, which becomes the result
// unchanged.
Result<RollbackPlan> prepare_rollback_plan(std::string_view repo_path, std::string_view target_id,
                                           const RollbackClock& clock) {
    Result<RollbackRepository> repository = check_rollback_repository(repo_path);
    if (!repository) return repository.take_failure();
    const std::string& root = repository->root;
    Result<RollbackHead> head = check_head_branch(root);
    if (!head) return head.take_failure();
    if (Status quiet = check_repository_quiet(root); !quiet) return quiet.take_failure();
    Result<std::string> target = verify_target_commit(root, target_id);
    if (!target) return target.take_failure();
    Result<uint64_t> count = count_commits_between(root, *target, head->head_id);
    if (!count) return count.take_failure();
    if (Status collisions = check_ignored_collisions(root, *target); !collisions)
        return collisions.take_failure();
    // The subject alone, in UTF-8, whatever the user's log settings add.
    Result<std::string> subject = run_rollback_git(
        root, {"show", "--no-patch", "--no-show-signature", "--encoding=UTF-8", "--format=%s", *target, "--"});
    if (!subject) return subject.take_failure();

    // A supplied clock replaces the system clock, so tests can fix the backup name's time.
    const auto now = clock ? clock() : std::chrono::system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    // A time before the epoch would not fit the unsigned nanoseconds of the name, so it refuses.
    if (since_epoch.count() < 0) return Failure{"系统时间异常，无法创建备份分支名称。"};
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const uint64_t counter = take_backup_name_counter();

    RollbackPlan plan;
    plan.root = root;
    plan.branch = head->branch;
    plan.head_id = head->head_id;
    plan.target_id = *target;
    plan.target_subject = std::string(trim(*subject));
    plan.backup_branch = rollback_backup_name(static_cast<uint64_t>(nanoseconds), counter, plan.head_id);
    plan.commit_count = *count;
    // The confirmed_* copies are what rollback_preflight compares the working fields against, so a
    // plan whose fields were altered after preparation is refused before git runs.
    plan.confirmed_root = plan.root;
    plan.git_dir = repository->git_dir;
    plan.confirmed_branch = plan.branch;
    plan.confirmed_head_id = plan.head_id;
    plan.confirmed_target_id = plan.target_id;
    plan.confirmed_subject = plan.target_subject;
    plan.confirmed_backup_branch = plan.backup_branch;
    plan.confirmed_commit_count = plan.commit_count;

    // The finished plan is verified once more, so a repository that changed during preparation
    // yields a refusal instead of a plan.
    if (Status again = rollback_preflight(plan); !again) return again.take_failure();
    return plan;
}

Status rollback_preflight(const RollbackPlan& plan) {
    const bool consistent = platform::same_components(plan.root, plan.confirmed_root) &&
                            plan.branch == plan.confirmed_branch && plan.head_id == plan.confirmed_head_id &&
                            plan.target_id == plan.confirmed_target_id &&
                            plan.target_subject == plan.confirmed_subject &&
                            plan.backup_branch == plan.confirmed_backup_branch &&
                            plan.commit_count == plan.confirmed_commit_count;
    if (!consistent) return Failure{"回退确认信息已改变，请取消并重新选择目标版本。"};

    Result<RollbackRepository> repository = check_rollback_repository(plan.root);
    if (!repository) return repository.take_failure();
    // Both the work tree and the git directory must still resolve to the places recorded when the
    // plan was made.
    if (!platform::same_components(repository->root, plan.confirmed_root) ||
        !platform::same_components(repository->git_dir, plan.git_dir))
        return Failure{"仓库或工作区位置已改变，请重新发起回退。"};
    const std::string& root = repository->root;

    Result<RollbackHead> head = check_head_branch(root);
    if (!head) return head.take_failure();
    if (head->branch != plan.branch || head->head_id != plan.head_id)
        return Failure{"确认期间分支或 HEAD 已发生变化，回退已取消；请刷新仓库后重试。"};
    if (Status quiet = check_repository_quiet(root); !quiet) return quiet.take_failure();
    // The check itself insists that git resolves the id to exactly this id.
    if (Result<std::string> target = verify_target_commit(root, plan.target_id); !target)
        return target.take_failure();
    Result<uint64_t> count = count_commits_between(root, plan.target_id, head->head_id);
    if (!count) return count.take_failure();
    // The same HEAD and target must still leave the same number of commits as the user confirmed.
    if (*count != plan.commit_count) return Failure{"回退范围已改变，请重新确认。"};
    // The ignored-file check is last, and its status is the result.
    return check_ignored_collisions(root, plan.target_id);
}

void prepare_rollback_job(PrepareRollbackRequest request) {
    (void)request.result_sender.send(prepare_rollback_plan(request.repo_path, request.target_id));
}

}  // namespace tovik
