#pragma once
// The working trees a repository knows, as `git worktree list` reads them
// from the repository's own records.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

// The folders of `git worktree list --porcelain -z` run in `root`, the main
// working tree first, each exactly as git printed it.
Result<std::vector<std::string>> list_worktree_folders(const std::string& root);

// The folders listed in the NUL-separated porcelain output.
std::vector<std::string> parse_worktree_folders(std::string_view output);

// Whether the repository at `root` lists `folder` as one of its working
// trees: both sides compared as canonical paths where they exist, else as
// written.
Result<bool> worktree_listed(const std::string& root, const std::string& folder);

}  // namespace tovik
