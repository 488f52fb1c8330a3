#pragma once
// Ignoring untracked files: one rule per file appended to the .gitignore of
// the repository root, each rule matching exactly that file.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

struct GitignoreRequest {
    std::string repo_path;           // the repository root (the job resolves the open folder to it first)
    std::vector<std::string> paths;  // untracked files, repository-relative, "/" separators
};

// The rule that matches exactly this one path: anchored at the root with a
// leading "/", and a backslash before each of space ! # * ? [ ] so that git
// reads every character literally. Refused: "不能安全地将此路径加入 .gitignore：{}".
Result<std::string> gitignore_pattern(std::string_view path);

// Appends the rules of every requested path to `{repo_path}/.gitignore` in
// the file's own line-ending style, after git has confirmed that each path
// is still untracked and not ignored. Any refusal writes nothing.
Status add_to_gitignore(const GitignoreRequest& request);

}  // namespace tovik
