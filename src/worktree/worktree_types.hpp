#pragma once
// Records of the working-tree feature that the application record holds and
// the app layer passes around: diff loads, hunk states and hunk-rollback requests.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovik {

// One byte per hunk of a commit file diff.
enum class HunkState : uint8_t {
    Revertible = 0,     // the hunk's patch applies in reverse to the working tree
    RolledBack = 1,     // the working tree already holds the content from before
    NotRevertible = 2,  // neither applies, or the hunk could not be cut out
};

// The result of one diff load. A load delivers this or a failure text.
struct DiffLoad {
    std::string key;                     // "staged:{}", "unstaged:{}" or "commit:{}:{}"
    std::string text;                    // the diff, or a fixed sentence when there is nothing
    std::vector<HunkState> hunk_states;  // empty for working-tree and whole-commit diffs
    uint64_t generation = 0;             // diff_generation when the load started
};

// Where the diff of a hunk rollback comes from.
struct HunkSourceCommit {
    std::string commit;  // the full id
    std::string path;
};
struct HunkSourceUnstaged {
    std::string path;
};
using HunkSource = std::variant<HunkSourceCommit, HunkSourceUnstaged>;

// One hunk (by index, 0 = first) or every hunk of the file.
struct HunkScopeHunk {
    unsigned index = 0;
};
struct HunkScopeAll {};
using HunkScope = std::variant<HunkScopeHunk, HunkScopeAll>;

struct HunkRollbackRequest {
    HunkScope scope;
    HunkSource source;
    std::string expected_diff;                // diff_text when the request was made
    std::string label;                        // the hunk header trimmed, or "此文件的全部 {} 个区块"
    std::optional<std::string> expected_head; // HEAD of the open snapshot
    std::string expected_branch;              // branch of the open snapshot
};

}  // namespace tovik
