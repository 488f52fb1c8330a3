#pragma once
// Branch-name checks shared by every branch operation and dialog.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/remote_refspecs.hpp"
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

// A remote-tracking name ("a/b/c", the ref after "refs/remotes/") split into
// the remote whose fetch refspecs map that ref and the branch on it: with
// remotes "a" (refspec mapped into refs/remotes/A/) and "a/b", "a/b/c" is
// remote "a/b" and branch "c"; on their usual refspecs both claim it and it
// is refused, as git refuses it. "远程分支名称无效。" without a "/", with an empty part or a
// leading "-" (also of the remote found); a refusal naming the ref when no
// remote or more than one claims it, or when it is not a branch on the
// remote; a branch refused by validate_branch_name gives that refusal.
Result<RemoteBranchParts> split_remote_branch(std::string_view tracking_name,
                                              const std::vector<RemoteFetchRefspecs>& remotes);

// The remote-tracking name (after "refs/remotes/") under which `remote`'s
// fetch refspecs keep its branch `branch`, when that name belongs to that
// remote alone; otherwise a refusal naming the branch.
Result<std::string> tracking_name_for(const std::string& remote, std::string_view branch,
                                      const std::vector<RemoteFetchRefspecs>& remotes);

// The branch name and the ref that keeps its commit after a deletion.
std::pair<std::string, std::string> recovery_ref_name(std::string_view branch, std::string_view commit_id);

}  // namespace tovik
