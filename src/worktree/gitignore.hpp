#pragma once
// Ignoring untracked files: one rule per file appended to the .gitignore of
// the repository root, each rule matching exactly that file.

#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

struct GitignoreRequest {
    std::string repo_path;           // the open folder as the app layer holds it
    std::vector<std::string> paths;  // untracked files, repository-relative, "/" separators
};

// The rule that matches exactly this one path: anchored at the root with a
// leading "/", and a backslash before each of space ! # * ? [ ] (and before a
// backslash, which only Windows refuses as a separator) so that git reads
// every character literally. Refused: "不能安全地将此路径加入 .gitignore：{}";
// a name that is not UTF-8 is refused with kGitignoreNotUtf8Name.
inline constexpr const char* kGitignoreNotUtf8Name =
    "文件名不是有效的 UTF-8，不能写入 .gitignore：{}";
Result<std::string> gitignore_pattern(std::string_view path);

// Appends the rules of every path to the .gitignore of the repository root,
// in the file's own line-ending style, after git has confirmed that each
// path is still untracked and not ignored. Any refusal writes nothing.
// Where git still lists a path once the rules are written (a deeper
// .gitignore brings it back with "!"), the rules stay and the result is
// kGitignoreStillVisibleText naming each such path and the rule that keeps it.
inline constexpr const char* kGitignoreStillVisibleText =
    "规则已写入仓库根目录的 .gitignore，但以下文件仍未被忽略：更深层的 .gitignore 中的规则让它们保持可见，"
    "请修改这些规则后再试。{}";
Status add_to_gitignore_in_root(const std::string& root, const std::vector<std::string>& paths);

// The worker's body: refuses an empty list, resolves the folder to its root,
// appends the rules and re-reads the repository. The result is what the
// worker sends.
Result<RepoSnapshot> add_to_gitignore_job(const GitignoreRequest& request);

}  // namespace tovik
