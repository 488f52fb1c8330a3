#include "worktree/discard.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "platform/entry_removal.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

// Whether `path` is one of `roots` or lies inside one of them (a folder
// that git lists with a "/" at its end counts either way).
bool within_any(std::string_view path, const std::unordered_set<std::string>& roots) {
    if (roots.empty()) return false;
    if (roots.count(std::string(path))) return true;
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const std::string folder(path.substr(0, slash));
        if (roots.count(folder) || roots.count(folder + "/")) return true;
    }
    return false;
}

// What git would remove to write the index entries `entries` into the
// working tree: a file or link where one of their folders goes, and all
// that a folder standing at an entry's own path holds.
struct InTheWay {
    std::vector<std::string> entries;       // each one, as a path of the working tree
    std::vector<std::string> repositories;  // folders holding a repository of their own, each as a whole
    std::vector<std::string> roots;         // the paths that go as a whole
};

// A ".git" entry: a repository's own folder, or the file that points a
// linked worktree or a moved repository at its folder.
bool holds_repository(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return platform::same_path(name, ".git"); });
}

// All that the folder `folder` holds, read from the disk: the index holds
// nothing below a path where it holds a file, and git's own listing of
// untracked files says nothing there (the index entry hides the folder),
// nor of a folder that is a repository. Empty folders hold nothing to lose.
Status collect_folder(const std::string& root, const std::string& folder, InTheWay& found) {
    std::vector<std::string> pending = {folder};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        const std::string full = join_repo_path(root, current);
        Result<std::vector<std::string>> names = platform::list_folder(full);
        if (!names) return Failure{fmt::format("无法读取工作区中的 {}：{}", decode_utf8_lossy(full), names.error())};
        if (holds_repository(names.value())) {
            found.repositories.push_back(current);
            continue;
        }
        for (const std::string& name : names.value()) {
            const std::string child = fmt::format("{}/{}", current, name);
            const std::string child_full = join_repo_path(root, child);
            Result<platform::LinkStatus> status = platform::status_no_follow(child_full);
            if (!status) {
                return Failure{fmt::format("无法读取工作区中的 {}：{}", decode_utf8_lossy(child_full), status.error())};
            }
            if (status->kind == platform::FileKind::Directory) {
                pending.push_back(child);
            } else if (status->kind != platform::FileKind::Missing) {
                found.entries.push_back(child);
            }
        }
    }
    return ok_status();
}

Result<InTheWay> find_entries_in_the_way(const std::string& root, const std::vector<std::string>& entries) {
    InTheWay found;
    std::unordered_map<std::string, platform::FileKind> kinds;
    const auto kind_of = [&](const std::string& relative) -> Result<platform::FileKind> {
        if (auto known = kinds.find(relative); known != kinds.end()) return known->second;
        const std::string full = join_repo_path(root, relative);
        Result<platform::LinkStatus> status = platform::status_no_follow(full);
        if (!status) return Failure{fmt::format("无法读取工作区中的 {}：{}", decode_utf8_lossy(full), status.error())};
        kinds.emplace(relative, status->kind);
        return status->kind;
    };
    std::unordered_set<std::string> seen;
    for (const std::string& entry : entries) {
        bool reachable = true;
        for (size_t slash = entry.find('/'); slash != std::string::npos && reachable;
             slash = entry.find('/', slash + 1)) {
            const std::string folder = entry.substr(0, slash);
            Result<platform::FileKind> kind = kind_of(folder);
            if (!kind) return kind.take_failure();
            if (*kind == platform::FileKind::Directory) continue;
            reachable = false;
            if (*kind != platform::FileKind::Missing && seen.insert(folder).second) {
                found.entries.push_back(folder);
                found.roots.push_back(folder);
            }
        }
        if (!reachable) continue;
        Result<platform::FileKind> kind = kind_of(entry);
        if (!kind) return kind.take_failure();
        if (*kind == platform::FileKind::Directory && seen.insert(entry).second) {
            if (Status collected = collect_folder(root, entry, found); !collected) return collected.take_failure();
            found.roots.push_back(entry);
        }
    }
    return found;
}

// Which of `paths` the index holds as submodules (gitlinks, mode 160000).
// The status marks a record as a submodule's whenever either side is one: a
// tracked file whose place a repository with commits took counts there too,
// and restoring that file would delete the repository.
Result<std::unordered_set<std::string>> index_gitlinks(const std::string& root, const std::vector<std::string>& paths) {
    std::unordered_set<std::string> gitlinks;
    if (paths.empty()) return gitlinks;
    std::vector<std::string> args = {"--literal-pathspecs", "ls-files", "--stage", "-z", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    Result<std::string> listed = run_git_raw(root, std::move(args));
    if (!listed) return listed.take_failure();
    // "<mode> <object> <stage>\t<path>", each ended by a NUL.
    for (std::string_view record : split(listed.value(), '\0')) {
        const size_t tab = record.find('\t');
        if (tab == std::string_view::npos || !record.starts_with("160000 ")) continue;
        gitlinks.emplace(record.substr(tab + 1));
    }
    return gitlinks;
}

}  // namespace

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
    // The untracked paths of the request itself: git also lists what lies
    // inside a requested path that is a folder now.
    std::unordered_set<std::string> untracked;
    for (const std::string& path : paths) {
        if (untracked_set.count(path)) {
            untracked.insert(path);
        } else {
            tracked.push_back(path);
        }
    }

    // What the index holds for them now. An intended addition is undone by
    // deleting the file and the entry, as the confirmation says; restoring
    // would leave an empty file still listed as added. A submodule's own
    // commits and files are its repository's to discard, not this one's.
    Result<std::vector<StatusEntry>> changes = read_tracked_changes(root, tracked);
    if (!changes) return changes.take_failure();
    std::vector<std::string> submodule_records;
    for (const StatusEntry& entry : changes.value()) {
        if (entry.unstaged && entry.submodule) submodule_records.push_back(entry.path);
    }
    Result<std::unordered_set<std::string>> gitlinks = index_gitlinks(root, submodule_records);
    if (!gitlinks) return gitlinks.take_failure();
    std::unordered_set<std::string> intended;
    std::unordered_set<std::string> inside;
    std::vector<std::string> written;  // the entries that restoring or deleting puts in place
    for (const StatusEntry& entry : changes.value()) {
        if (!entry.unstaged) continue;
        if (entry.submodule && gitlinks->count(entry.path)) {
            if (entry.submodule->new_commits || entry.submodule->own_changes) inside.insert(entry.path);
            continue;
        }
        if (entry.intent_to_add) intended.insert(entry.path);
        written.push_back(entry.path);
    }
    std::vector<std::string> restore;
    std::vector<std::string> intent_added;
    std::vector<std::string> submodules;
    std::vector<std::string> deleted;  // untracked paths and intended additions, in the request's order
    for (const std::string& path : paths) {
        if (untracked.count(path)) {
            deleted.push_back(path);
        } else if (intended.count(path)) {
            intent_added.push_back(path);
            deleted.push_back(path);
        } else if (inside.count(path)) {
            submodules.push_back(path);
        } else {
            restore.push_back(path);
        }
    }
    std::optional<std::string> left_inside;
    if (!submodules.empty()) {
        left_inside = fmt::format(fmt::runtime(kSubmoduleDiscardText), named_paths_text(submodules));
        if (restore.empty() && deleted.empty()) return Failure{*left_inside};
    }

    // Checked as the working tree stands just before acting: git's restore
    // removes whatever is in the way, and only the untracked paths of the
    // request were counted in the confirmation.
    Result<InTheWay> in_the_way = find_entries_in_the_way(root, written);
    if (!in_the_way) return in_the_way.take_failure();
    std::vector<std::string> unnamed;
    for (const std::string& entry : in_the_way->entries) {
        if (!within_any(entry, untracked)) unnamed.push_back(entry);
    }
    std::sort(unnamed.begin(), unnamed.end());
    // A repository goes with all its files and commits, whatever the
    // request names: it is never counted as one untracked file.
    std::vector<std::string> repositories = in_the_way->repositories;
    std::sort(repositories.begin(), repositories.end());
    if (!unnamed.empty() || !repositories.empty()) {
        std::vector<std::string> texts;
        if (!unnamed.empty()) {
            texts.push_back(fmt::format(fmt::runtime(kDiscardInTheWayText), named_paths_text(unnamed)));
        }
        if (!repositories.empty()) {
            texts.push_back(fmt::format(fmt::runtime(kDiscardRepositoryInTheWayText), named_paths_text(repositories)));
        }
        return Failure{join(texts, "\n")};
    }

    if (!restore.empty()) {
        std::vector<std::string> restore_args = {"--literal-pathspecs", "restore", "--worktree", "--"};
        restore_args.insert(restore_args.end(), restore.begin(), restore.end());
        Result<std::string> restored = run_git_args(root, std::move(restore_args));
        if (!restored) return restored.take_failure();
    }
    if (!intent_added.empty()) {
        std::vector<std::string> rm_args = {"--literal-pathspecs", "rm", "--cached", "--force", "--quiet", "--"};
        rm_args.insert(rm_args.end(), intent_added.begin(), intent_added.end());
        Result<std::string> removed = run_git_args(root, std::move(rm_args));
        if (!removed) return removed.take_failure();
    }

    // What stood in the way of a restored path went with the restore.
    const std::unordered_set<std::string> gone(in_the_way->roots.begin(), in_the_way->roots.end());
    for (const std::string& path : deleted) {
        if (untracked.count(path) && within_any(path, gone)) continue;
        const std::string full = join_repo_path(root, path);
        Result<platform::EntryShape> shape = platform::entry_shape(full);
        if (!shape) return Failure{fmt::format("无法读取未跟踪文件 {}：{}", decode_utf8_lossy(full), shape.error())};
        Status removed = platform::remove_entry(full);
        if (!removed) {
            return Failure{fmt::format("无法删除未跟踪文件 {}：{}", decode_utf8_lossy(full), removed.error())};
        }
    }
    // The rest is done; the view is read again by the next refresh.
    if (left_inside) return Failure{fmt::format("{}其余文件的更改已放弃。{}", kRefreshFailedPrefix, *left_inside)};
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
