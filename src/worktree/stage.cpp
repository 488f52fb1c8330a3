/*
 * Stages or unstages chosen paths with one git command. stage_paths_job resolves the folder to its
 * root, calls stage_paths_in_root, and on success re-reads the repository. stage_paths_in_root
 * checks that every name is exact. When staging, it reads status to drop submodules whose changes
 * are only inside them. When unstaging, it probes HEAD to choose between `restore --staged`, which
 * takes the rename sources along, and `rm --cached`. staged_rename_sources computes those rename
 * sources from the snapshot's entries for the caller to put in the request.
 */
#include "worktree/stage.hpp"

#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "git/git_commands.hpp"
#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

std::vector<std::string> stage_command_args(const std::vector<std::string>& paths, bool stage, bool head_exists) {
    // --literal-pathspecs as a global option: "*.txt" or "[ab].txt" then
    // names exactly that file, and "--" keeps "-n.txt" from being an option.
    std::vector<std::string> args = {"--literal-pathspecs"};
    if (stage) {
        args.insert(args.end(), {"add", "--"});
    } else if (head_exists) {
        // With a HEAD commit, unstaging copies the HEAD version back into the index for each path.
        args.insert(args.end(), {"restore", "--staged", "--"});
    } else {
        // Without HEAD there is nothing to restore from, so the paths leave the index; --cached
        // keeps the working-tree files, and --force lets git remove entries whose index content
        // differs from the file.
        args.insert(args.end(), {"rm", "--cached", "--force", "--"});
    }
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

// The submodules among `paths` whose changes are only inside them: the
// same commit is checked out, with edited or untracked files in it.
Result<std::vector<std::string>> submodules_changed_inside(const std::string& root,
                                                           const std::vector<std::string>& paths) {
    // Status is read only for the requested paths, so the cost follows the selection and not the
    // repository size.
    Result<std::vector<StatusEntry>> changes = read_tracked_changes(root, paths);
    if (!changes) return changes.take_failure();
    std::vector<std::string> inside;
    for (const StatusEntry& entry : changes.value()) {
        // Example: a submodule still at its recorded commit but with an edited file inside is
        // listed, while one with a new commit checked out is not, because `git add` can record
        // that commit.
        if (entry.unstaged && entry.submodule && entry.submodule->own_changes && !entry.submodule->new_commits)
            inside.push_back(entry.path);
    }
    return inside;
}

}  // namespace

std::vector<std::string> staged_rename_sources(const std::vector<std::string>& paths,
                                               const std::vector<StatusEntry>& entries) {
    // Both sets hold views into `paths` and `entries`, which outlive them for the whole call.
    const std::unordered_set<std::string_view> named(paths.begin(), paths.end());
    std::unordered_set<std::string_view> taken;
    std::vector<std::string> sources;
    for (const StatusEntry& entry : entries) {
        if (!entry.staged_rename || !entry.orig_path || !named.count(entry.path)) continue;
        // An old path already named in `paths` is handled with it anyway, and a repeated old path
        // is kept once. Example: paths {"b"} with "b" renamed from "a" gives {"a"}, while paths
        // {"a","b"} gives nothing.
        if (named.count(*entry.orig_path) || !taken.insert(*entry.orig_path).second) continue;
        sources.push_back(*entry.orig_path);
    }
    return sources;
}

Status stage_paths_in_root(const std::string& root, const std::vector<std::string>& paths, bool stage,
                           const std::vector<std::string>& rename_sources) {
    // Both lists are checked before any git run, so a refused name leaves the index untouched.
    if (Status exact = check_exact_paths(paths); !exact) return exact;
    if (Status exact = check_exact_paths(rename_sources); !exact) return exact;
    std::vector<std::string> targets = paths;
    // Said instead of success: what `git add` cannot take.
    std::optional<std::string> left_inside;
    // An empty list skips the status read, since there is nothing to filter.
    if (stage && !paths.empty()) {
        Result<std::vector<std::string>> inside = submodules_changed_inside(root, paths);
        if (!inside) return inside.take_failure();
        const std::unordered_set<std::string> skip(inside->begin(), inside->end());
        std::vector<std::string> skipped;
        for (const std::string& path : paths) {
            if (skip.count(path)) skipped.push_back(path);
        }
        std::erase_if(targets, [&](const std::string& path) { return skip.count(path) > 0; });
        if (!skipped.empty()) left_inside = fmt::format(fmt::runtime(kSubmoduleStageText), named_paths_text(skipped));
        // When every path was skipped, git is not run and the notice becomes the failure.
        if (targets.empty()) return Failure{*left_inside};
    }
    bool head_exists = true;
    if (!stage) {
        // Only whether it succeeds matters; its failure is never reported.
        head_exists = run_git(root, {"rev-parse", "--verify", "HEAD"}).ok();
        // Rename sources join only this case: staging ignores them, and without HEAD they are not
        // added.
        if (head_exists) targets.insert(targets.end(), rename_sources.begin(), rename_sources.end());
    }
    Result<std::string> run = run_git_args(root, stage_command_args(targets, stage, head_exists));
    if (!run) return run.take_failure();
    // The rest is staged; the view is read again by the next refresh.
    if (left_inside) return Failure{fmt::format("{}其余文件已暂存。{}", kRefreshFailedPrefix, *left_inside)};
    return ok_status();
}

Result<RepoSnapshot> stage_paths_job(const StageRequest& request) {
    Result<std::string> root = resolve_repo_root(request.repo_path);
    if (!root) return root.take_failure();
    Status done = stage_paths_in_root(root.value(), request.paths, request.stage, request.rename_sources);
    if (!done) return done.take_failure();
    // The snapshot is re-read only after a full success.
    return refresh_after_operation(root.value());
}

}  // namespace tovik
