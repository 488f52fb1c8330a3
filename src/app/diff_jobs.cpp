#include "app/diff_jobs.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "app/app.hpp"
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

template <typename Body, typename... Args>
void start_detached(Body body, Args&&... args) {
    try {
        std::thread(body, std::forward<Args>(args)...).detach();
    } catch (const std::system_error&) {
        // No thread: the sender is gone with the arguments, the poll sees a
        // closed channel and the next selection loads again.
    }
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
    Sender<DiffLoadResult> tx = replace_diff_receiver(app);
    start_detached(load_worktree_diff_job, std::move(tx), app.repo.repo_path, path, generation, staged);
}

void load_commit_diff_async(App& app, const std::string& commit, const std::optional<std::string>& path) {
    if (app.repo.repo_path.empty()) return;
    app.worktree.diff_generation += 1;
    const uint64_t generation = app.worktree.diff_generation;
    app.worktree.diff_key = commit_diff_key(commit, path);
    app.worktree.diff_text = kCommitDiffLoading;
    app.worktree.hunk_states.clear();
    Sender<DiffLoadResult> tx = replace_diff_receiver(app);
    start_detached(load_commit_diff_job, std::move(tx), app.repo.repo_path, commit, path, generation);
}

}  // namespace tovik
