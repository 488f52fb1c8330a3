#pragma once
// The working trees a repository knows, as `git worktree list` reads them
// from the repository's own records.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

// One working tree of `git worktree list --porcelain -z`.
struct WorktreeRecord {
    std::string folder;  // exactly as git printed it
    std::string branch;  // the full ref checked out there; empty when detached or bare
};

// The records of the NUL-separated porcelain output, the main working tree
// first. Only -z keeps a folder whose name holds a line break whole.
std::vector<WorktreeRecord> parse_worktree_records(std::string_view output);

// Whether a listed working tree has `full_ref` checked out.
bool worktree_uses_branch(const std::vector<WorktreeRecord>& records, std::string_view full_ref);

// Whether the repository at `root` lists `folder` as one of its working
// trees: both sides compared as canonical paths where they exist, else as
// written.
Result<bool> worktree_listed(const std::string& root, const std::string& folder);

}  // namespace tovik
