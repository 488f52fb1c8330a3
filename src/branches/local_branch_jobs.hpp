#pragma once
// The jobs that change local branches: switch, create and switch, delete
// (safely or keeping a recovery ref) and rename. Each runs on its worker,
// re-reads what the user saw right before it changes anything, and sends
// exactly one OperationResult.

#include <string>
#include <string_view>

#include "branches/branch_types.hpp"
#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kLocalNameTakenText = "同名本地分支已存在，请更换名称或切换已有分支。";

// Whether the name is taken by a local branch, or by a link (a symbolic
// ref) under refs/heads, also one to nothing; git's failure text when it
// cannot tell.
Result<bool> local_branch_name_taken(const std::string& root, const std::string& branch);

// True only when the run succeeded and its output, trimmed, equals `text`
// byte for byte.
bool output_equals(Result<std::string> run, std::string_view text);

std::string delete_local_failed_text(std::string_view git_failure);
std::string recovery_kept_text(std::string_view recovery_ref, std::string_view git_failure);
std::string deleted_refresh_failed_text(std::string_view refresh_failure, std::string_view recovery_ref);
// The branch's settings could not be set aside (its configuration locked by
// another git, say): nothing was deleted; the recovery ref keeps the commit.
std::string settings_not_set_aside_text(std::string_view branch, std::string_view git_failure,
                                        std::string_view recovery_ref);
// The branch is gone but its settings stay where a new branch of its name
// would take them over: said as done, with a warning naming the section.
std::string branch_settings_left_text(std::string_view branch, std::string_view failure);

// The bodies of the jobs, returning what the job sends.
Result<RepoSnapshot> switch_branch(const std::string& repo_path, const std::string& branch);
Result<RepoSnapshot> create_and_switch_branch(const std::string& repo_path, const std::string& branch);
Result<RepoSnapshot> delete_local_branch(const DeleteLocalBranchRequest& request);
Result<RepoSnapshot> rename_local_branch(const RenameLocalBranchRequest& request);

// Worker entries: each sends its one result on the request's sender.
void switch_branch_job(SwitchBranchRequest request);
void create_and_switch_branch_job(SwitchBranchRequest request);
void delete_local_branch_job(DeleteLocalBranchRequest request);
void rename_local_branch_job(RenameLocalBranchRequest request);

}  // namespace tovik
