#include "app/diff_jobs.hpp"

#include <utility>

#include "app/app.hpp"
#include "util/worker_launcher.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {

namespace {

// A new channel in diff_rx (the old receiver is dropped first, so an earlier
// load can no longer deliver); returns its sending end.
Sender<DiffLoadResult> replace_diff_receiver(App& app) {
    auto [tx, rx] = make_channel<DiffLoadResult>();
    app.worktree.diff_rx.reset();
    app.worktree.diff_rx.emplace(std::move(rx));
    return std::move(tx);
}

// Starts a load whose git runs stop as soon as a newer load (or a reset)
// replaces it: a load only reads, so cutting it off anywhere is safe.
template <typename Body, typename... Args>
void start_diff_load(App& app, Body body, Args&&... args) {
    app.worktree.diff_stop.request_stop();
    Result<std::stop_source> started =
        worker_launcher().launch([body, ... args = std::forward<Args>(args)](std::stop_token stop) mutable {
            StopScope scope(std::move(stop));
            body(std::move(args)...);
        });
    // No thread: the sender is gone with the arguments, the poll sees a
    // closed channel and the next selection loads again.
    if (started) app.worktree.diff_stop = std::move(started).value();
}

}  // namespace

void load_worktree_diff_async(App& app, const std::string& path, bool staged) {
    if (app.repo.repo_path.empty()) return;
    app.worktree.diff_generation += 1;
    const uint64_t generation = app.worktree.diff_generation;
    app.worktree.diff_key = worktree_diff_key(path, staged);
    app.worktree.diff_path = path;
    app.worktree.diff_staged = staged;
    app.worktree.diff_text = kWorktreeDiffLoading;
    app.worktree.hunk_states.clear();
    // A rename the index holds: its staged diff names the old path too.
    std::optional<std::string> renamed_from;
    if (staged && app.repo.snapshot) {
        for (const StatusEntry& entry : app.repo.snapshot->entries) {
            if (entry.path == path && entry.staged_rename) renamed_from = entry.orig_path;
        }
    }
    Sender<DiffLoadResult> tx = replace_diff_receiver(app);
    start_diff_load(app, load_worktree_diff_job, std::move(tx), app.repo.repo_path, path, generation, staged,
                    std::move(renamed_from));
}

void load_commit_diff_async(App& app, const std::string& commit, const std::optional<std::string>& path) {
    if (app.repo.repo_path.empty()) return;
    app.worktree.diff_generation += 1;
    const uint64_t generation = app.worktree.diff_generation;
    app.worktree.diff_key = commit_diff_key(commit, path);
    app.worktree.diff_text = kCommitDiffLoading;
    app.worktree.hunk_states.clear();
    Sender<DiffLoadResult> tx = replace_diff_receiver(app);
    start_diff_load(app, load_commit_diff_job, std::move(tx), app.repo.repo_path, commit, path, generation);
}

}  // namespace tovik
