#pragma once
// The rules a path that git printed passes before it reaches git again or
// the file system: a plain relative path that stays inside the root, named
// in exactly the bytes git gave, and joined to the root in the platform's
// own form.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tovik {

// A plain relative path: not empty, not starting with "/", no NUL, line
// feed or carriage return, no backslash where it separates folders (Windows;
// elsewhere it is an ordinary character of a name), and no empty, "." or
// ".." piece between the slashes. Returns the path unchanged, or
// "拒绝操作不安全的路径：{}".
Result<std::string> check_safe_relative_path(std::string_view path);

// Whether a path read from git reaches git and the file system as exactly
// these bytes. Names travel as bytes; on Windows they cross into UTF-16,
// where bytes that are not UTF-8 would turn into U+FFFD and name another
// file, so there such a name is refused with kInexactPathText. Elsewhere
// every name passes.
inline constexpr const char* kInexactPathText =
    "文件名不是有效的 UTF-8，在 Windows 上无法准确传给 Git 和文件系统，已拒绝操作：{}";
Status check_exact_path(std::string_view path);
Status check_exact_paths(const std::vector<std::string>& paths);

// The root joined with a repository-relative path.
std::string join_repo_path(const std::string& root, const std::string& relative);

// Paths as a message names them: decoded for display and joined with "、";
// past the first ten, "等 {} 项" with the whole count.
std::string named_paths_text(const std::vector<std::string>& paths);

}  // namespace tovik
