#pragma once
// Staging and unstaging chosen paths: one git run per request, every path
// taken literally.

#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

struct StageRequest {
    std::string repo_path;           // the open folder as the app layer holds it
    std::vector<std::string> paths;  // repository-relative, "/" separators, as the snapshot reports them
    bool stage = true;               // false: unstage
    // Where staged renames among `paths` came from. Unstaging only the new
    // name would leave the old one staged as deleted, and the next commit
    // would record that deletion.
    std::vector<std::string> rename_sources{};
};

// The old paths of the staged renames among `paths`, as `entries` show
// them, in the entries' order; a path that `paths` names already is left out.
std::vector<std::string> staged_rename_sources(const std::vector<std::string>& paths,
                                               const std::vector<StatusEntry>& entries);

// Said instead of success when a submodule's row was asked to be staged
// while the change is only inside the submodule: `git add` has nothing to
// record for it.
inline constexpr std::string_view kSubmoduleStageText = "子模块中的修改要先在子模块仓库中提交，这里无法暂存：{}";

// Stages or unstages every path with a single git run in the repository
// root. Unstaging restores the paths and `rename_sources` from HEAD; on a
// branch without a commit there is nothing to restore from, so they leave
// the index altogether and show as untracked again. Staging leaves out the
// submodules whose changes are only inside them and then says so. The
// failure is the runner's text unchanged.
Status stage_paths_in_root(const std::string& root, const std::vector<std::string>& paths, bool stage,
                           const std::vector<std::string>& rename_sources = {});

// The worker's body: resolves the folder to its root, stages or unstages,
// and re-reads the repository. The result is what the worker sends.
Result<RepoSnapshot> stage_paths_job(const StageRequest& request);

}  // namespace tovik
