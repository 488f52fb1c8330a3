#pragma once
// Throwing away the unstaged changes of chosen paths: tracked files get their
// content back from the index (so what is staged stays), untracked entries
// are deleted from disk. A link is deleted as itself; whatever it points to
// is never touched.

#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

struct DiscardRequest {
    std::string repo_path;           // the open folder when the user confirmed
    std::vector<std::string> paths;  // repository-relative, "/" separators, in the order chosen
};

// Said instead of success for a submodule's row: restoring it leaves the
// submodule's checkout alone, and its own commits and files are kept.
inline constexpr std::string_view kSubmoduleDiscardText =
    "子模块自身的提交和文件要在子模块仓库中处理，这里无法放弃：{}";

// The refusal when restoring a tracked path would remove untracked entries
// that stand where it goes (a file where its folder goes, a folder where it
// goes) and that the request does not name itself.
inline constexpr std::string_view kDiscardInTheWayText =
    "以下未跟踪的内容占据了要恢复的文件位置，放弃更改会将其删除：{}。未做任何修改，请先移走这些内容后再放弃更改。";

// The refusal when a folder that is a repository of its own (and not a
// submodule of this one) stands where a restored path goes: restoring would
// delete it with all its files and commits.
inline constexpr std::string_view kDiscardRepositoryInTheWayText =
    "以下文件夹是一个仓库，占据了要恢复的文件位置，放弃更改会将其连同其中的全部文件和提交删除：{}"
    "。未做任何修改，请先移走仓库后再放弃更改。";

// The discard's own work in a repository root: every path is checked before
// any git runs; `ls-files --others` decides which paths are untracked and
// the status which tracked ones are only intended to be added or are
// submodules. Then, as the working tree stands just before acting (read
// from the disk), an entry in the way of a restored path that the index
// does not hold and the request does not name, or a repository there,
// refuses the whole discard. One `restore --worktree` brings back the
// tracked paths; only when it succeeded do intended additions leave the
// index and are the untracked entries and those files deleted, in order,
// stopping at the first that cannot be read or deleted. Submodules are left
// as they are and named in the result. Every pathspec is literal.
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
