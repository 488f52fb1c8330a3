/*
 * Starts the pull, push and origin-binding operations, and keeps the recent repositories'
 * background fetches and uncommitted-file counts going. Once per frame, run_recent_background_work
 * drops cached data for paths that left the recent list. It then takes in the jobs that have
 * answered and starts new ones, up to kBackgroundWorkers of each kind. Jobs report through
 * channels and are kept in app.sync.fetch_jobs and status_count_jobs. Their results go into the
 * per-path maps in app.sync: counts, times, and the set of entries without a repository of their
 * own. Those times make each path rest between runs.
 */
#include "app/sync_actions.hpp"

#include <algorithm>
#include <variant>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/frame.hpp"
#include "app/jobs.hpp"
#include "git/repo_open.hpp"
#include "settings/repo_bindings.hpp"
#include "sync/pull_diagnostics.hpp"
#include "sync/pull_push.hpp"
#include "sync/push_hints.hpp"
#include "sync/sync_types.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {

// A linear scan of the running background fetches, comparing paths exactly.
bool is_fetch_running_for_current_repo(const App& app) {
    for (const BackgroundFetchJob& job : app.sync.fetch_jobs) {
        if (job.path == app.repo.repo_path) return true;
    }
    return false;
}

namespace {

std::optional<IdentityProfile> active_identity(const App& app) {
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) return *active;
    return std::nullopt;
}

}  // namespace

// Refuses silently with no repository or while an operation is busy. A running fetch, from the
// monitor or in the background, is reported in the status instead.
void start_pull_push(App& app, std::string busy_text, std::vector<std::string> args) {
    if (app.repo.repo_path.empty() || app.op.busy) return;
    if (app.sync.monitor.fetch_running() || is_fetch_running_for_current_repo(app)) {
        set_status(app, std::string(kFetchRunningText));
        return;
    }
    const RepoSnapshot* snapshot = app.current_snapshot();
    if (!snapshot) return;
    // Only the first argument decides whether this is a pull or a push; any other command is
    // neither.
    const bool pull = !args.empty() && args.front() == "pull";
    const bool push = !args.empty() && args.front() == "push";
    // The push preflight runs before planning, so its hint wins over any planning error.
    if (push) {
        if (std::optional<std::string> hint = push_preflight_message(*snapshot)) {
            set_push_hint(app, std::move(*hint));
            return;
        }
    }
    Result<PullPushPlan> plan = plan_pull_push(*snapshot, args);
    if (!plan) {
        // Mid-rebase git shows a detached HEAD; the refusal then names the
        // unfinished rebase rather than the branch.
        set_status(app, pull ? classify_pull_failure(plan.error(), rebase_folder_present(app.repo.repo_path))
                             : plan.take_error());
        return;
    }
    // The identity is copied into the job now, so a change of identity after the start does not
    // reach the running job.
    PullPushJob job{app.repo.repo_path, std::move(plan->args), active_identity(app)};
    if (push) {
        // The success hint is worked out from the snapshot's head and the plan's remote and branch
        // before the job runs, while that snapshot is still current.
        app.status.pending_push_hint =
            push_success_hint(snapshot->head, plan->remote, plan->remote_branch, plan->set_upstream);
    }
    // A pull or push writes: it is never cut off halfway, only by its time limit.
    start_operation(app, std::move(busy_text),
                    [job = std::move(job)](OperationGuard& guard) { guard.send(run_pull_push(job)); });
}

// For a push, an active identity and at least one commit (head_oid) are required before anything
// is bound.
void bind_origin_and_push(App& app, std::string address, bool push) {
    if (app.op.busy) return;
    Result<std::string> checked = check_origin_address(address);
    if (!checked) {
        set_status(app, checked.take_error());
        return;
    }
    if (push) {
        if (!active_profile(app.identity.identity_store)) {
            set_status(app, "请先在左侧选择身份，再使用当前身份推送。");
            return;
        }
        const RepoSnapshot* snapshot = app.current_snapshot();
        if (!snapshot || !snapshot->head_oid) {
            set_status(app, "当前仓库还没有提交。请先暂存并提交文件，然后再推送。");
            return;
        }
    }
    AddOriginJob job{app.repo.repo_path, std::move(*checked)};
    // Records whether a push should follow the binding. Resetting add_origin_url ends the request
    // for an address made by the push button.
    app.op.push_after_bind = push;
    app.sync.add_origin_url.reset();
    start_operation(app, "正在绑定远程仓库…",
                    [job = std::move(job)](OperationGuard& guard) { guard.send(add_origin_job(job)); });
}

namespace {

bool in_recent_list(const App& app, const std::string& path) {
    const std::vector<std::string>& recent = app.recent.recent_repos;
    return std::find(recent.begin(), recent.end(), path) != recent.end();
}

template <typename Map>
void keep_recent_only(const App& app, Map& map) {
    // Removes each map entry whose key is no longer a recent path.
    std::erase_if(map, [&](const auto& entry) { return !in_recent_list(app, entry.first); });
}

// Whether `at` lies `rest` or more in the past; an instant ahead of now is
// not due yet.
bool rested(const PathMap<Instant>& times, const std::string& path, Instant now, std::chrono::seconds rest) {
    // A path never stamped is due at once. With a rest of 120 s, a stamp 100 s old is not due and
    // one 130 s old is.
    const auto found = times.find(path);
    if (found == times.end()) return true;
    if (found->second > now) return false;
    return std::chrono::duration_cast<std::chrono::seconds>(now - found->second) >= rest;
}

// Any of these holds back scheduling: a busy operation, a folder deletion or rollback in progress,
// or a pending hunk rollback.
bool tasks_pending(const App& app) {
    return app.op.busy || !std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task) ||
           !std::holds_alternative<std::monostate>(app.history.rollback_task) ||
           app.worktree.hunk_rollback_request.has_value();
}

template <typename Job>
bool has_job_for(const std::vector<Job>& jobs, const std::string& path) {
    return std::any_of(jobs.begin(), jobs.end(), [&](const Job& job) { return job.path == path; });
}

// The identity a background fetch of `path` uses: the one its binding names
// (none when that identity is gone), else the active one.
std::optional<IdentityProfile> identity_for(const App& app, const std::string& path) {
    const std::vector<Binding>& bindings = app.settings.binding_store.bindings;
    if (const std::optional<size_t> index = find_binding(bindings, path)) {
        for (const IdentityProfile& profile : app.identity.identity_profiles) {
            if (profile.id == bindings[*index].identity_id) return profile;
        }
        return std::nullopt;
    }
    if (const IdentityProfile* active = active_profile(app.identity.identity_store)) return *active;
    return std::nullopt;
}

void forget_counts(App& app, const std::string& path) {
    app.sync.repo_behind_counts.erase(path);
    app.sync.repo_ahead_counts.erase(path);
}

// What a background answer says about whether the entry is a repository of
// its own; a failure for any other reason says nothing about it.
template <typename T>
void note_repository_answer(App& app, const std::string& path, const Result<T>& answer) {
    if (answer) {
        app.sync.repo_without_repository.erase(path);
    } else if (answer.error() == kNoRepositoryOfItsOwnText) {
        app.sync.repo_without_repository.insert(path);
    }
}

bool is_open_with_snapshot(const App& app, const std::string& path) {
    return app.repo.snapshot && path == app.repo.repo_path;
}

}  // namespace

void prune_fetch_caches(App& app) {
    keep_recent_only(app, app.sync.repo_behind_counts);
    keep_recent_only(app, app.sync.repo_ahead_counts);
    keep_recent_only(app, app.sync.repo_fetched_at);
    std::erase_if(app.sync.repo_without_repository,
                  [&](const std::string& path) { return !in_recent_list(app, path); });
}

void poll_background_fetches(App& app, Instant now) {
    std::vector<BackgroundFetchJob>& jobs = app.sync.fetch_jobs;
    size_t i = 0;
    // Finished jobs are removed by moving the last job into their slot. i is then not advanced, so
    // the moved job is polled in the same pass; the order of jobs is not kept.
    while (i < jobs.size()) {
        Received<FetchRemoteResult> received = jobs[i].receiver.try_recv();
        if (received.empty()) {
            ++i;
            continue;
        }
        BackgroundFetchJob job = std::move(jobs[i]);
        if (i + 1 != jobs.size()) jobs[i] = std::move(jobs.back());
        jobs.pop_back();
        // A disconnected worker is stamped and its counts dropped before the generation and list
        // checks, so the path rests either way.
        if (received.disconnected()) {
            // A worker gone without answering rests like a failure, whatever
            // has changed meanwhile.
            app.sync.repo_fetched_at[job.path] = now;
            forget_counts(app, job.path);
            continue;
        }
        // An answer from an older cache generation, or for a path no longer in the list, is
        // dropped without a stamp. This leaves the path due again at once.
        if (job.cache_generation != app.sync.repo_cache_generation || !in_recent_list(app, job.path)) continue;
        app.sync.repo_fetched_at[job.path] = now;
        const FetchRemoteResult& result = *received.value;
        note_repository_answer(app, job.path, result);
        // Counts are stored only when the fetch succeeded and carried a value. A failure, or a
        // success with no counts, clears the path's counts.
        if (result && result->has_value()) {
            const AheadBehind counts = **result;
            app.sync.repo_behind_counts[job.path] = counts.behind;
            app.sync.repo_ahead_counts[job.path] = counts.ahead;
            if (job.path == app.repo.repo_path) {
                // The open repository's refs moved: its monitor re-reads it at once.
                app.sync.monitor.note_local_change(now);
            }
        } else {
            forget_counts(app, job.path);
        }
    }
}

void schedule_background_fetches(App& app, Instant now) {
    // No fetch starts while other tasks are pending, while the recent list is being managed, or
    // while a remote check awaits its answer.
    if (tasks_pending(app) || app.recent.manage_recent_repositories || app.identity.remote_check_rx) return;
    while (app.sync.fetch_jobs.size() < kBackgroundWorkers) {
        const std::string* chosen = nullptr;
        for (const std::string& p : app.recent.recent_repos) {
            // The open repository is left to its monitor while that monitor fetches on its own or
            // is fetching now.
            if (p == app.repo.repo_path && (app.sync.monitor.auto_fetch || app.sync.monitor.fetch_running())) continue;
            if (has_job_for(app.sync.fetch_jobs, p)) continue;
            if (!rested(app.sync.repo_fetched_at, p, now, kBackgroundFetchRest)) continue;
            // Paths are taken in recent-list order, first eligible first; paths that are not git
            // folders are never fetched.
            if (!is_git_repository_dir(p)) continue;
            chosen = &p;
            break;
        }
        if (!chosen) return;
        // The path is copied because `chosen` points into the recent list and the worker needs its
        // own string.
        std::string path = *chosen;
        auto [sender, receiver] = make_channel<FetchRemoteResult>();
        // The job is registered before the worker starts, so has_job_for skips this path on the
        // loop's next round and no path gets two fetches.
        app.sync.fetch_jobs.push_back(BackgroundFetchJob{std::move(receiver), path, app.sync.repo_cache_generation});
        // A fetch writes refs: it is never cut off halfway, only by its time limit.
        (void)worker_launcher().launch([sender = std::move(sender), path, identity = identity_for(app, path)](
                                           std::stop_token) mutable {
            fetch_remote_state(std::move(sender), std::move(path), std::move(identity));
        });
    }
}

void prune_count_caches(App& app) {
    keep_recent_only(app, app.sync.repo_uncommitted_counts);
    keep_recent_only(app, app.sync.repo_counted_at);
}

void poll_status_counts(App& app, Instant now) {
    std::vector<StatusCountJob>& jobs = app.sync.status_count_jobs;
    size_t i = 0;
    while (i < jobs.size()) {
        Received<UncommittedCount> received = jobs[i].receiver.try_recv();
        if (received.empty()) {
            ++i;
            continue;
        }
        StatusCountJob job = std::move(jobs[i]);
        if (i + 1 != jobs.size()) jobs[i] = std::move(jobs.back());
        jobs.pop_back();
        // After a lost worker the open repository keeps its count, since that count comes from its
        // snapshot; other paths lose theirs.
        if (received.disconnected()) {
            app.sync.repo_counted_at[job.path] = now;
            if (!is_open_with_snapshot(app, job.path)) app.sync.repo_uncommitted_counts.erase(job.path);
            continue;
        }
        // An answer for a path that left the list is dropped without a stamp.
        if (!in_recent_list(app, job.path)) continue;
        app.sync.repo_counted_at[job.path] = now;
        // The open repository's count comes from its snapshot.
        if (is_open_with_snapshot(app, job.path)) continue;
        const UncommittedCount& count = *received.value;
        note_repository_answer(app, job.path, count);
        // Only positive counts are stored; zero or a failure removes the entry.
        if (count && *count > 0) {
            app.sync.repo_uncommitted_counts[job.path] = *count;
        } else {
            app.sync.repo_uncommitted_counts.erase(job.path);
        }
    }
}

void schedule_status_counts(App& app, Instant now) {
    // Counting is held back only by pending tasks, unlike fetching. The open repository with a
    // snapshot is never counted here.
    if (tasks_pending(app)) return;
    while (app.sync.status_count_jobs.size() < kBackgroundWorkers) {
        const std::string* chosen = nullptr;
        for (const std::string& p : app.recent.recent_repos) {
            if (is_open_with_snapshot(app, p)) continue;
            if (has_job_for(app.sync.status_count_jobs, p)) continue;
            if (!rested(app.sync.repo_counted_at, p, now, kStatusCountRest)) continue;
            if (!is_git_repository_dir(p)) continue;
            chosen = &p;
            break;
        }
        if (!chosen) return;
        std::string path = *chosen;
        auto [sender, receiver] = make_channel<UncommittedCount>();
        app.sync.status_count_jobs.push_back(StatusCountJob{std::move(receiver), path});
        (void)worker_launcher().launch([sender = std::move(sender), path](std::stop_token stop) mutable {
            StopScope scope(std::move(stop));
            count_uncommitted_job(std::move(sender), std::move(path));
        });
    }
}

// Pruning runs before polling, and polling before scheduling, so slots freed by answers in this
// frame can be refilled in the same frame.
void run_recent_background_work(App& app, Instant now) {
    prune_fetch_caches(app);
    poll_background_fetches(app, now);
    schedule_background_fetches(app, now);
    prune_count_caches(app);
    poll_status_counts(app, now);
    schedule_status_counts(app, now);
}

void run_recent_background_work(App& app, FrameContext& frame) { run_recent_background_work(app, frame.now); }

}  // namespace tovik
