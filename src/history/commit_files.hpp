#pragma once
// The changed files of one commit, as the history view lists them: read on a
// worker with three git commands (the first parent, then the name-status and
// the line counts of the commit's diff against it) and sent back with the
// generation of the load, so that only the list of the commit selected last
// is installed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

// One file of a commit.
struct CommitFileEntry {
    // Repository-relative, as git wrote it (bytes, not necessarily UTF-8);
    // for a rename or a copy the new path.
    std::string path;
    std::optional<std::string> old_path;  // the former path of a rename or a copy
    std::string status;                   // git's letters, trimmed; R or C followed by the similarity
    std::optional<uint32_t> additions;    // none when git gives no count
    std::optional<uint32_t> deletions;
    bool binary = false;  // git gave no line counts

    bool operator==(const CommitFileEntry&) const = default;
};

// What the file-list worker sends on `commit_files_rx` (or a failure text).
struct CommitFileList {
    std::string commit_id;
    std::vector<CommitFileEntry> files;
    uint64_t generation = 0;  // commit_files_generation when the load started
};

// The files `commit` changed against its first parent (every file of a root
// commit), in git's order; runs in the repository root `root`.
Result<std::vector<CommitFileEntry>> commit_file_stats(const std::string& root, const std::string& commit);

// The two listings read together, by position (also for tests).
std::vector<CommitFileEntry> merge_commit_file_listings(std::string_view name_status, std::string_view numstat);

struct CommitFilesRequest {
    Sender<Result<CommitFileList>> sender;
    std::string repo_path;
    std::string commit_id;
    uint64_t generation = 0;
};

// Worker body: resolves the repository root, lists the files and sends one
// result (a failed send is ignored).
void load_commit_files_job(CommitFilesRequest request);

}  // namespace tovik
