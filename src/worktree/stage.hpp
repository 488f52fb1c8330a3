#pragma once
// Staging and unstaging chosen paths: one git run per request, every path
// taken literally.

#include <string>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

struct StageRequest {
    std::string repo_path;           // the open folder as the app layer holds it
    std::vector<std::string> paths;  // repository-relative, "/" separators, as the snapshot reports them
    bool stage = true;               // false: unstage
};

// Stages or unstages every path with a single git run in the repository
// root. Unstaging restores the paths from HEAD; on a branch without a commit
// there is nothing to restore from, so they leave the index altogether and
// show as untracked again. The failure is the runner's text unchanged.
Status stage_paths_in_root(const std::string& root, const std::vector<std::string>& paths, bool stage);

// The worker's body: resolves the folder to its root, stages or unstages,
// and re-reads the repository. The result is what the worker sends.
Result<RepoSnapshot> stage_paths_job(const StageRequest& request);

}  // namespace tovik
