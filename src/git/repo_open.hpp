#pragma once
// Turning a folder the user chose (or the recent list holds) into the
// repository's canonical root, reading it, initialising a new repository,
// and the small questions other features ask before they act.

#include <optional>
#include <string>
#include <string_view>

#include "git/repo_types.hpp"
#include "git/snapshot.hpp"
#include "util/result.hpp"

namespace tovik {

inline constexpr std::string_view kNotARepositoryPrefix = "所选文件夹不是 Git 仓库：";
inline constexpr std::string_view kRefreshFailedPrefix = "操作已完成，但仓库状态刷新失败：";

// A failure to resolve or open a folder. When git said the folder is inside
// no repository and no ".git" is in it or above it (else the repository is
// reported as damaged), `not_a_repository_folder` holds the canonical folder, so the
// folder offered for initialisation never has to be parsed back out of the
// message (a folder name may hold a line feed).
struct OpenFailure {
    std::string message;
    std::optional<std::string> not_a_repository_folder;
};

template <typename T>
class OpenResult {
public:
    OpenResult(T value) : value_(std::move(value)) {}
    OpenResult(OpenFailure failure) : failure_(std::move(failure)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    const OpenFailure& failure() const { return *failure_; }
    const std::string& error() const { return failure_->message; }

private:
    std::optional<T> value_;
    std::optional<OpenFailure> failure_;
};

// The canonical root of the repository that holds `folder` (trimmed first).
OpenResult<std::string> resolve_repo_root_detailed(std::string_view folder);
Result<std::string> resolve_repo_root(std::string_view folder);

// resolve_repo_root, then read_repo_snapshot of the root. With a sink, a
// first page of the history is handed to it while the whole is read.
OpenResult<RepoSnapshot> open_repository_detailed(std::string_view folder);
OpenResult<RepoSnapshot> open_repository_detailed(std::string_view folder, const FirstPageSink& first_page);
Result<RepoSnapshot> open_repository(std::string_view folder);

// An existing folder holding a ".git" entry of any kind. No git runs.
bool is_git_repository_dir(std::string_view path);

// What a run nobody asked for (a recent entry's background fetch or count)
// says about a folder in which git finds no repository of the folder's own,
// such as one whose ".git" was emptied: git would go on to the repository
// around it and act on that one.
inline constexpr std::string_view kNoRepositoryOfItsOwnText =
    "此文件夹不是 Git 仓库：其中的 .git 不含可用的仓库元数据。";

// Whether git finds the repository of `folder` itself: searching no higher
// than the folder (GIT_CEILING_DIRECTORIES at its parent, where the parent's
// path can be named there), the top level git names must be the folder.
// kNoRepositoryOfItsOwnText when the folder has a ".git" of any kind but no
// repository of its own; any other failure of git (a folder without ".git"
// included) as git's text.
Status check_repository_of_its_own(const std::string& folder);

// A rebase (merge or apply backend) stopped in this repository.
bool rebase_in_progress(const std::string& folder);

// read_repo_snapshot after an operation that did its work; a failure carries
// the refresh prefix so the app layer reports the operation as done.
Result<RepoSnapshot> refresh_after_operation(const std::string& folder);

// The body of the initialise job: initialises the folder with `init -b main`
// only when git says it is inside no repository, then opens it. A time-out,
// git's refusal of an unsafe enclosing repository, or a ".git" in the folder
// or above that git cannot read (a damaged repository) is reported, never
// answered with a new repository.
OpenResult<RepoSnapshot> open_or_init_repository(std::string_view folder);

}  // namespace tovik
