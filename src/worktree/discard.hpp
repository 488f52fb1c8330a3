#pragma once
// Throwing away the unstaged changes of chosen paths: tracked files get their
// content back from the index (so what is staged stays), untracked entries
// are deleted from disk. A link is deleted as itself; whatever it points to
// is never touched.

#include <string>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

struct DiscardRequest {
    std::string repo_path;           // the open folder when the user confirmed
    std::vector<std::string> paths;  // repository-relative, "/" separators, in the order chosen
};

// The discard's own work in a repository root: every path is checked before
// any git runs; `ls-files --others` decides which paths are untracked; one
// `restore --worktree` brings back all tracked paths, and only when it
// succeeded are the untracked entries deleted, in order, stopping at the
// first that cannot be read or deleted. Every pathspec is literal.
Status discard_in_root(const std::string& root, const std::vector<std::string>& paths);

// The worker's body: refuses an empty list and unsafe paths before anything
// runs, resolves the folder to its root, discards, and re-reads the
// repository. The result is what the worker sends.
Result<RepoSnapshot> discard_changes_job(const DiscardRequest& request);

// How many pending paths the snapshot lists as untracked (kind "a", not
// staged): only whether the confirmation warns about deletion depends on
// it; the job decides for itself. 0 without a snapshot.
size_t discard_untracked_count(const RepoSnapshot* snapshot, const std::vector<std::string>& paths);

}  // namespace tovik
