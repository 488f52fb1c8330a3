#include "worktree/discard.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "platform/entry_removal.hpp"
#include "util/text.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

Status discard_in_root(const std::string& root, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        Result<std::string> safe = check_safe_relative_path(path);
        if (!safe) return safe.take_failure();
    }
    if (Status exact = check_exact_paths(paths); !exact) return exact;

    std::vector<std::string> list_args = {"--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "-z",
                                          "--"};
    list_args.insert(list_args.end(), paths.begin(), paths.end());
    // Undecoded, so each listed name is compared with the requested bytes: a
    // name that is not UTF-8 never matches the file its decoding spells.
    Result<std::string> listed = run_git_raw(root, std::move(list_args));
    if (!listed) return listed.take_failure();
    std::unordered_set<std::string> untracked_set;
    for (std::string_view piece : split(listed.value(), '\0')) {
        if (!piece.empty()) untracked_set.emplace(piece);
    }

    std::vector<std::string> tracked;
    std::vector<std::string> untracked;
    for (const std::string& path : paths) {
        (untracked_set.count(path) ? untracked : tracked).push_back(path);
    }

    if (!tracked.empty()) {
        std::vector<std::string> restore_args = {"--literal-pathspecs", "restore", "--worktree", "--"};
        restore_args.insert(restore_args.end(), tracked.begin(), tracked.end());
        Result<std::string> restored = run_git_args(root, std::move(restore_args));
        if (!restored) return restored.take_failure();
    }

    for (const std::string& path : untracked) {
        const std::string full = join_repo_path(root, path);
        Result<platform::EntryShape> shape = platform::entry_shape(full);
        if (!shape) return Failure{fmt::format("无法读取未跟踪文件 {}：{}", decode_utf8_lossy(full), shape.error())};
        Status removed = platform::remove_entry(full);
        if (!removed) {
            return Failure{fmt::format("无法删除未跟踪文件 {}：{}", decode_utf8_lossy(full), removed.error())};
        }
    }
    return ok_status();
}

Result<RepoSnapshot> discard_changes_job(const DiscardRequest& request) {
    if (request.paths.empty()) return Failure{"请先选择要放弃更改的文件。"};
    // Checked before the root is resolved, so an unsafe path is refused
    // before git runs at all.
    for (const std::string& path : request.paths) {
        Result<std::string> safe = check_safe_relative_path(path);
        if (!safe) return safe.take_failure();
    }
    if (Status exact = check_exact_paths(request.paths); !exact) return exact.take_failure();
    Result<std::string> root = resolve_repo_root(request.repo_path);
    if (!root) return root.take_failure();
    Status discarded = discard_in_root(root.value(), request.paths);
    if (!discarded) return discarded.take_failure();
    return refresh_after_operation(root.value());
}

size_t discard_untracked_count(const RepoSnapshot* snapshot, const std::vector<std::string>& paths) {
    if (!snapshot) return 0;
    size_t count = 0;
    for (const std::string& path : paths) {
        for (const StatusEntry& entry : snapshot->entries) {
            if (entry.path == path && entry.kind == ChangeKind::Added && !entry.staged) {
                ++count;
                break;
            }
        }
    }
    return count;
}

}  // namespace tovik
