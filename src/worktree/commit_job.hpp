#pragma once
// Committing the staged changes of chosen paths without touching the
// repository's own index: the staged patch of those paths is applied to a
// private index built from HEAD (or empty on a branch without commits) in a
// folder of its own in the system's temporary folder, and committed from
// there under the chosen identity.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "util/result.hpp"

namespace tovik {

struct CommitRequest {
    std::string repo_path;  // the open folder as the app layer holds it
    std::string message;    // trimmed
    std::vector<std::string> paths;
    // Where staged renames among `paths` came from. The old path has to go
    // into the same commit, or the commit would keep the old file and leave
    // its deletion staged.
    std::vector<std::string> rename_sources;
    std::string author_name;
    std::string author_email;
};

// The request for committing every staged entry of `entries` (in their
// order) with the message as typed; the message is trimmed of surrounding
// white space.
CommitRequest make_commit_request(std::string repo_path, std::string_view message,
                                  const std::vector<StatusEntry>& entries, std::string author_name,
                                  std::string author_email);

// The temporary folder names begin with this, followed by
// "{process id}-{nanoseconds since 1970}-{attempt counter}".
inline constexpr std::string_view kTempCommitDirPrefix = "tovik-commit-";

// The refusal while the repository's index is locked: "{}" is the lock file.
inline constexpr std::string_view kIndexLockedText =
    "另一个 Git 进程似乎正在此仓库中运行（存在 {}），未创建提交。请确认这些进程都已结束后再提交；如果 Git "
    "进程此前异常退出，请手动删除该文件后重试。";

// Makes the commit in the repository root, as the request's person (author
// and committer) with the message as typed. While another git holds the
// index locked it refuses, as plain `git commit` does. Afterwards the real
// index holds what the commit holds for the listed paths, and for whatever
// else the commit changed (a pre-commit hook's staged fix) where nothing
// was staged for that path; what was staged there stays. On every way out
// the temporary folder is gone again.
Status commit_staged_in_root(const std::string& root, const CommitRequest& request);

// The worker's body: resolves the folder to its root, commits, and re-reads
// the repository. The result is what the worker sends.
Result<RepoSnapshot> commit_job(const CommitRequest& request);

namespace detail {

// Creates "{base}/tovik-commit-{pid}-{ns}-{counter}" as a new folder, taking
// the next counter value for each of at most 8 attempts; a name that exists
// already moves on to the next attempt.
Result<std::string> create_temp_commit_dir_in(const std::string& base, uint64_t pid, uint64_t ns,
                                              std::atomic<uint64_t>& counter);

}  // namespace detail

}  // namespace tovik
