#include "worktree/discard.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "git_access/git_commands.hpp"
#include "platform/entry_removal.hpp"
#include "util/text.hpp"
#include "worktree/open_files.hpp"

namespace tovik {

Status discard_changes_job(const DiscardRequest& request) {
    if (request.paths.empty()) return Failure{"请先选择要放弃更改的文件。"};
    for (const std::string& path : request.paths) {
        Result<std::string> safe = check_safe_relative_path(path);
        if (!safe) return Failure{safe.take_error()};
    }
    const std::string& root = request.repo_path;

    std::vector<std::string> list_args = {"--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "-z",
                                          "--"};
    list_args.insert(list_args.end(), request.paths.begin(), request.paths.end());
    Result<std::string> listed = run_git_args(root, std::move(list_args));
    if (!listed) return Failure{listed.take_error()};
    std::unordered_set<std::string> untracked_set;
    for (std::string_view piece : split(listed.value(), '\0')) {
        if (!piece.empty()) untracked_set.emplace(piece);
    }

    std::vector<std::string> tracked;
    std::vector<std::string> untracked;
    for (const std::string& path : request.paths) {
        (untracked_set.count(path) ? untracked : tracked).push_back(path);
    }

    if (!tracked.empty()) {
        std::vector<std::string> restore_args = {"--literal-pathspecs", "restore", "--worktree", "--"};
        restore_args.insert(restore_args.end(), tracked.begin(), tracked.end());
        Result<std::string> restored = run_git_args(root, std::move(restore_args));
        if (!restored) return Failure{restored.take_error()};
    }

    for (const std::string& path : untracked) {
        const std::string full = join_repo_path(root, path);
        Result<platform::EntryShape> shape = platform::entry_shape(full);
        if (!shape) return Failure{fmt::format("无法读取未跟踪文件 {}：{}", full, shape.error())};
        Status removed = platform::remove_entry(full);
        if (!removed) return Failure{fmt::format("无法删除未跟踪文件 {}：{}", full, removed.error())};
    }
    return ok_status();
}

}  // namespace tovik
