#pragma once
// Branch-name checks shared by every branch operation and dialog.

#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace tovik {

// Refuses with "分支名称无效。" a name that, trimmed of white space, is empty,
// starts with "-", holds a line break, ".." or "@{", or ends with ".". The
// other rules of ref names are git's own check. "@{" is never part of a ref
// name; git reads it as a reference to another branch ("@{-1}", the one
// checked out before).
Status validate_branch_name(std::string_view name);

// git's own check of a name a new branch is to get (`check-ref-format
// --branch`): its failure text, or "分支名称无效。" when git expanded the name
// into another one, which a branch made from it would be called.
Status check_new_branch_name(const std::string& root, const std::string& name);

struct RemoteBranchParts {
    std::string remote;
    std::string branch;
};

// "remote/branch" split at the first "/", both parts untrimmed; the branch
// part may hold further "/". "远程分支名称无效。" without a "/", with an empty
// part or a leading "-"; a branch part refused by validate_branch_name gives
// that refusal.
Result<RemoteBranchParts> split_remote_branch(std::string_view tracking_name);

// The branch name and the ref that keeps its commit after a deletion.
std::pair<std::string, std::string> recovery_ref_name(std::string_view branch, std::string_view commit_id);

}  // namespace tovik
