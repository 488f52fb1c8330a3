/*
 * Reads the NUL-separated porcelain listing of git's working trees into records. It answers two
 * questions from them: whether a branch is checked out in some working tree, and whether a given
 * folder is one of them.
 */
#include "git/worktree_list.hpp"

#include <algorithm>

#include "git/git_commands.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

std::vector<WorktreeRecord> parse_worktree_records(std::string_view output) {
    constexpr std::string_view kWorktree = "worktree ";
    constexpr std::string_view kBranch = "branch ";
    std::vector<WorktreeRecord> records;
    size_t start = 0;
    while (start < output.size()) {
        // A last field with no trailing NUL runs to the end of the output; empty fields match no
        // prefix and add nothing.
        size_t end = output.find('\0', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view field = output.substr(start, end - start);
        if (starts_with(field, kWorktree)) {
            records.push_back(WorktreeRecord{std::string(field.substr(kWorktree.size())), {}});
        } else if (starts_with(field, kBranch) && !records.empty()) {
            records.back().branch = std::string(field.substr(kBranch.size()));
        }
        start = end + 1;
    }
    return records;
}

bool worktree_uses_branch(const std::vector<WorktreeRecord>& records, std::string_view full_ref) {
    return std::any_of(records.begin(), records.end(),
                       [&](const WorktreeRecord& record) { return record.branch == full_ref; });
}

Result<bool> worktree_listed(const std::string& root, const std::string& folder) {
    Result<std::string> listed = run_git_raw(root, {"worktree", "list", "--porcelain", "-z"});
    if (!listed) return listed.take_failure();
    // git records a working tree by its real path; the caller may know it
    // through a link (a temporary folder reached through one, say).
    const Result<std::string> wanted = platform::canonical_path(folder);
    for (const WorktreeRecord& record : parse_worktree_records(*listed)) {
        // The comparison as written comes first, so a listed folder that no longer exists can
        // still match.
        if (platform::same_path(record.folder, folder)) return true;
        // Without a canonical path for the wanted folder, only the comparison as written can
        // succeed; a record whose own canonical path fails is skipped the same way.
        if (!wanted) continue;
        Result<std::string> canonical = platform::canonical_path(record.folder);
        if (canonical && platform::same_components(*canonical, *wanted)) return true;
    }
    return false;
}

}  // namespace tovik
