#pragma once
// The file list of one commit, as its loader sends it to the history view.

#include <cstdint>
#include <string>
#include <vector>

namespace tovik {

// One file of a commit. The history view adds its own fields after the path.
struct CommitFileEntry {
    std::string path;
};

// What the file-list worker sends on `commit_files_rx` (or a failure text).
struct CommitFileList {
    std::string commit_id;
    std::vector<CommitFileEntry> files;
    uint64_t generation = 0;  // commit_files_generation when the load started
};

}  // namespace tovik
