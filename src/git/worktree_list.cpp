#include "git/worktree_list.hpp"

#include "git/git_commands.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

std::vector<std::string> parse_worktree_folders(std::string_view output) {
    constexpr std::string_view kWorktree = "worktree ";
    std::vector<std::string> folders;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\0', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view field = output.substr(start, end - start);
        if (starts_with(field, kWorktree)) folders.emplace_back(field.substr(kWorktree.size()));
        start = end + 1;
    }
    return folders;
}

Result<std::vector<std::string>> list_worktree_folders(const std::string& root) {
    Result<std::string> listed = run_git_raw(root, {"worktree", "list", "--porcelain", "-z"});
    if (!listed) return listed.take_failure();
    return parse_worktree_folders(*listed);
}

Result<bool> worktree_listed(const std::string& root, const std::string& folder) {
    Result<std::vector<std::string>> folders = list_worktree_folders(root);
    if (!folders) return folders.take_failure();
    // git records a working tree by its real path; the caller may know it
    // through a link (a temporary folder reached through one, say).
    const Result<std::string> wanted = platform::canonical_path(folder);
    for (const std::string& listed : *folders) {
        if (platform::same_path(listed, folder)) return true;
        if (!wanted) continue;
        Result<std::string> canonical = platform::canonical_path(listed);
        if (canonical && platform::same_components(*canonical, *wanted)) return true;
    }
    return false;
}

}  // namespace tovik
