#pragma once
// The read-only check before a whole folder is deleted, and the two rules of
// paths and worktrees it shares with the deletion and the app layer.

#include <string_view>

#include "folder_delete/folder_delete.hpp"
#include "util/result.hpp"

namespace tovik {

// Decides, reading only, whether the whole folder may be removed, and
// returns the facts that the confirmation shows and the deletion compares.
// Reads the environment at call time; runs git with the canonical folder.
Result<FolderDeletePlan> check_folder_deletable(std::string_view requested_path, const ScanLimits& limits = {});

// `inner` is `outer` or lies inside it, compared component by component by
// the platform's rule for names.
bool path_within(std::string_view inner, std::string_view outer);

}  // namespace tovik
