#pragma once
// Staging and unstaging chosen paths: one git run per request, every path
// taken literally.

#include <string>
#include <vector>

#include "util/result.hpp"

namespace tovik {

struct StageRequest {
    std::string repo_path;           // the repository root (the job resolves the open folder to it first)
    std::vector<std::string> paths;  // repository-relative, "/" separators, as the snapshot reports them
    bool stage = true;               // false: unstage
};

// Stages or unstages every path of the request with a single git run in
// `request.repo_path`. Unstaging restores the paths from HEAD; on a branch
// without a commit there is nothing to restore from, so they leave the index
// altogether and show as untracked again. The failure is the runner's text
// unchanged.
Status stage_paths(const StageRequest& request);

}  // namespace tovik
