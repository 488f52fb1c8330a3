#pragma once
// The thin wrappers almost every feature runs git through: a 120 s limit,
// standard output as text on success, and one sanitised failure text that
// starts with "Git 命令失败：" otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"
#include "util/result.hpp"

namespace tovik {

Result<std::string> run_git(const std::string& folder, const std::vector<std::string_view>& args);
Result<std::string> run_git_args(const std::string& folder, std::vector<std::string> args);
Result<std::string> run_git_with_env(const std::string& folder, std::vector<std::string> args, const EnvPairs& env);

// run_git_args with the standard output returned as the bytes git wrote, not
// decoded: for output that names files (status, ls-files, diffs), whose names
// must reach the next git run or file-system call exactly as they are even
// when they are not UTF-8. Failure texts are decoded as usual.
Result<std::string> run_git_raw(const std::string& folder, std::vector<std::string> args);

// run_git_raw for output that may be too big to hold (a diff of a big
// file): it is read only up to `max_bytes`, and when git writes more, git is
// stopped there and the result is none; nothing more is read or kept.
Result<std::optional<std::string>> run_git_raw_bounded(const std::string& folder, const std::vector<std::string>& args,
                                                       uint64_t max_bytes);

// `args` behind a fixed prefix under which nothing the repository configures
// acts while git runs: no replace objects, no file-system monitor, no
// untracked cache, no hooks. For runs on a repository that the user is about
// to change for good (a rollback, a folder deletion): what git reports must
// be the repository's own state, and reading it must start nothing.
std::vector<std::string> hardened_git_args(std::vector<std::string> args);

// The one path a git command printed on a line of its own (`rev-parse
// --show-toplevel`, `--absolute-git-dir`, `--git-path`): only the final line
// break is taken off. A blank, a tab or any other white space at either end
// is part of a folder's name, and git writes the name as it is.
std::string_view git_printed_path(std::string_view printed);

// A path that `rev-parse --git-path` printed for the working tree at `root`,
// as this platform opens it: git writes "/" between names, which the
// extended-length root of Win32 canonical paths does not take, and gives a
// path relative to the root when the git folder lies inside it.
std::string git_path_on_disk(const std::string& root, std::string_view printed);

// The environment of a run that nobody clicked and that reads objects: git
// may use no transport at all. In a repository that lacks objects it was
// promised (a partial clone), git fetches a missing object it reads from a
// promisor remote, in a child that inherits this environment, through
// whatever that remote's configuration names (an ext:: address, an
// upload-pack, a remote helper an alias stands for). Such a run needs no
// network, so it fails where an object is missing instead. The variable
// outranks every protocol setting, where `-c protocol.allow=never` would
// not outrank a repository's own `protocol.<name>.allow`.
EnvPairs no_transport_env();

// The repository's own value of `key` (config --local); none when missing,
// blank or on any failure.
std::optional<std::string> git_config_local_value(const std::string& folder, std::string_view key);

// What git wrote on its error stream in a run that succeeded (such as
// "warning: could not open directory 'x/': Permission denied"): the trimmed
// text passed through sanitize_git_text; none when it wrote nothing.
std::optional<std::string> git_warning_text(const GitOutput& output);

// "Git 命令失败：{}" with the trimmed error output, else the trimmed standard
// output, else the command line, passed through sanitize_git_text.
std::string git_failure_text(const std::vector<std::string>& args, const GitOutput& output);

}  // namespace tovik
