#pragma once
// The read-only checks before a branch is rolled back to one of its
// ancestors, and the git invocation every rollback step shares. Every git
// run here carries the same hardened prefix (no replace objects, no
// file-system monitor, no untracked cache, no hooks), so nothing configured
// in the repository can act while it is checked or rolled back.
//
// Each check returns its value or exactly one refusal text for the user;
// none of them changes the repository or any file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"
#include "history/rollback_types.hpp"
#include "util/result.hpp"

namespace tovik {

// ---- Hardened invocation --------------------------------------------------

// Standard output (decoded, not trimmed) of a run that exits 0; otherwise
// "Git 命令失败：{}", or the runner's own failure text.
Result<std::string> run_rollback_git(const std::string& folder, std::vector<std::string> args);

// The whole output whatever the exit code; only the runner's failures fail.
Result<GitOutput> run_rollback_git_output(const std::string& folder, std::vector<std::string> args);

// The NUL-separated paths a listing wrote, in git's order, empty pieces
// dropped. A listing that fails, or names a file in bytes that are not
// UTF-8, refuses the rollback.
Result<std::vector<std::string>> list_git_paths(const std::string& folder, std::vector<std::string> args);

// ---- The checks, in the order the preparation runs them ---------------------

struct RollbackRepository {
    std::string root;     // canonical work-tree root
    std::string git_dir;  // canonical git directory
};

// No git location override in this program's environment, a folder that
// still exists, not bare, and the folder is the root of its own work tree.
Result<RollbackRepository> check_rollback_repository(std::string_view folder);

struct RollbackHead {
    std::string branch;   // the name after "refs/heads/"
    std::string head_id;  // full id as git printed it
};

// HEAD names a local branch that has a commit.
Result<RollbackHead> check_head_branch(const std::string& root);

// No operation in progress (merge, rebase, cherry-pick, revert, bisect, a
// held index or HEAD lock), no sparse checkout, no assume-unchanged or
// skip-worktree entries, and a clean working tree, untracked files included.
Status check_repository_quiet(const std::string& root);

// A full commit id (40 or 64 hex digits) that names a commit object itself;
// gives it as git resolved it (lower case).
Result<std::string> verify_target_commit(const std::string& root, std::string_view requested_id);

// The commits that leave the branch: reachable from HEAD, not from the
// target, which must be a proper ancestor of HEAD.
Result<uint64_t> count_commits_between(const std::string& root, std::string_view target_id, std::string_view head_id);

// No file git ignores would be overwritten by the target's tree.
Status check_ignored_collisions(const std::string& root, std::string_view target_id);

// The first of `ignored` (git's order) that collides with the target tree's
// `tree_files`, ignoring letter case: the same file, a folder of the tree,
// or a path inside one of the tree's files. As listed, not lower-cased.
std::optional<std::string> first_ignored_collision(const std::vector<std::string>& ignored,
                                                   const std::vector<std::string>& tree_files);

}  // namespace tovik
