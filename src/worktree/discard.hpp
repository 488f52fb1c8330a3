#pragma once
// Throwing away the unstaged changes of chosen paths: tracked files get their
// content back from the index (so what is staged stays), untracked entries
// are deleted from disk. A link is deleted as itself; whatever it points to
// is never touched.

#include <string>
#include <vector>

#include "util/result.hpp"

namespace tovik {

struct DiscardRequest {
    std::string repo_path;           // the repository root
    std::vector<std::string> paths;  // repository-relative, "/" separators, in the order chosen
};

// The discard's own work, in the request's root: every path is checked
// before any git runs; `ls-files --others` decides which paths are
// untracked; one `restore --worktree` brings back all tracked paths, and only
// when it succeeded are the untracked entries deleted, in order, stopping at
// the first that cannot be read or deleted. Every pathspec is literal.
Status discard_changes_job(const DiscardRequest& request);

}  // namespace tovik
