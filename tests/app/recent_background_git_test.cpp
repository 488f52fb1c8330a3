// The background fetches and counts of the recent repositories through the
// frame's steps, on an injected clock, against repositories with file://
// remotes.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/frame.hpp"
#include "app/recent_list.hpp"
#include "app/sync_actions.hpp"
#include "git/snapshot.hpp"
#include "support/test_support.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A fixed start time. Every frame is given an explicit offset from it, so rest periods are
// measured on this injected clock, not on wall time.
const Instant t0 = std::chrono::steady_clock::time_point(9000s);

// Waits for every started worker to finish, so the next frame's polling sees their answers.
void settle() { ASSERT_TRUE(worker_launcher().wait_until_idle(60s)); }

// One frame's steps at the given instant, the same path the window takes each frame.
void frame(App& app, Instant now) {
    FrameContext context{now};
    tick_frame(app, context);
}

// Recent repositories, each a clone of its own bare remote.
struct Repos {
    TempDir dir;
    std::vector<std::string> paths;

    // Each working copy pushes with -u, so main tracks origin/main and starts neither ahead nor
    // behind.
    explicit Repos(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "r" + std::to_string(i);
            const std::string bare = (dir / (name + ".git")).string();
            const std::string work = (dir / name).string();
            test::git(dir.path(), {"init", "--bare", "-b", "main", bare});
            test::init_repo(work);
            test::commit_all(work, "first");
            test::git(work, {"remote", "add", "origin", "file://" + bare});
            test::git(work, {"push", "-u", "origin", "main"});
            paths.push_back(work);
        }
    }
    // Two commits on the remote that the working copy has not seen.
    void advance_remote(int i) {
        const std::string other = (dir / ("other" + std::to_string(i))).string();
        test::git(dir.path(), {"clone", "-q", "file://" + (dir / ("r" + std::to_string(i) + ".git")).string(), other});
        test::init_repo(other);  // only sets the committer
        for (const char* content : {"1", "2"}) {
            test::write_file(std::filesystem::path(other) / "f.txt", content);
            test::commit_all(other, content);
        }
        test::git(other, {"push", "origin", "main"});
    }
};

std::vector<std::string> job_paths(const App& app) {
    std::vector<std::string> paths;
    for (const BackgroundFetchJob& job : app.sync.fetch_jobs) paths.push_back(job.path);
    // Sorted so that the comparisons do not depend on the order in which the jobs started.
    std::sort(paths.begin(), paths.end());
    return paths;
}

const RecentRow& row_of(const RecentListModel& model, const std::string& path) {
    for (const RecentRow& row : model.rows) {
        if (row.path == path) return row;
    }
    // A missing row fails the test through the exception instead of handing back a dangling
    // reference.
    throw std::runtime_error("no row for " + path);
}

App app_with(const std::vector<std::string>& recent) {
    // The App takes t0 as its starting time.
    App app(t0);
    app.recent.recent_repos = recent;
    return app;
}

TEST(RecentFetches, TwoStartInOneFrameTheThirdWhenOneEndsAndTheRowsShowTheCounts) {
    Repos repos(3);
    // Repo 0 is 2 behind, repo 1 is 1 ahead with an unpushed commit, and repo 2 has one untracked
    // file, which counts as uncommitted.
    repos.advance_remote(0);
    test::write_file(std::filesystem::path(repos.paths[1]) / "mine.txt", "m");
    test::commit_all(repos.paths[1], "not pushed");
    test::write_file(std::filesystem::path(repos.paths[2]) / "loose.txt", "l");
    App app = app_with(repos.paths);

    frame(app, t0);
    // Only two fetches, and only two counts, start in the first frame; the third path waits for a
    // free slot.
    EXPECT_EQ(job_paths(app), (std::vector<std::string>{repos.paths[0], repos.paths[1]}));
    EXPECT_EQ(app.sync.status_count_jobs.size(), 2u);
    settle();
    frame(app, t0 + 1s);
    // The frame at t0+1s collects both finished fetches and starts the third in the slot they
    // freed.
    EXPECT_EQ(job_paths(app), std::vector<std::string>{repos.paths[2]});
    settle();
    frame(app, t0 + 2s);
    EXPECT_TRUE(app.sync.fetch_jobs.empty());
    settle();
    frame(app, t0 + 3s);

    const RecentListModel model = build_recent_list(app);
    EXPECT_EQ(row_of(model, repos.paths[0]).behind, 2u);
    EXPECT_EQ(row_of(model, repos.paths[0]).ahead, 0u);
    EXPECT_EQ(row_of(model, repos.paths[1]).ahead, 1u);
    EXPECT_EQ(row_of(model, repos.paths[1]).behind, 0u);
    EXPECT_EQ(row_of(model, repos.paths[2]).uncommitted, 1u);
    EXPECT_EQ(row_of(model, repos.paths[0]).uncommitted, 0u);
    EXPECT_EQ(app.sync.repo_fetched_at[repos.paths[0]], t0 + 1s);  // when it ended, not when it started
}

// An identity that went leaves its caches behind once; every later frame
// without an identity keeps what the background fetches learned.
TEST(RecentFetches, WithoutAnIdentityTheRestTimeAndTheCountsAreKept) {
    Repos repos(1);
    repos.advance_remote(0);
    App app = app_with(repos.paths);
    // Caches learned under an identity that no longer exists are dropped on the first frame: the
    // generation goes to 1 and the seeded behind count of 7 is discarded.
    app.identity.reverify_context = ReverifyContext{"an identity that was deleted", {}, {}};
    app.sync.repo_behind_counts[repos.paths[0]] = 7;  // learned under that identity

    frame(app, t0);
    EXPECT_EQ(app.sync.repo_cache_generation, 1u);
    ASSERT_EQ(app.sync.fetch_jobs.size(), 1u);  // started after the reset, so it counts
    settle();
    frame(app, t0 + 1s);
    EXPECT_EQ(app.sync.repo_behind_counts[repos.paths[0]], 2u);

    // Frames come every 500 ms up to t0+120.5s. The fetch ended at t0+1s, so with a 120 s rest the
    // next one is due only at t0+121s.
    for (Instant now = t0 + 2s; now < t0 + 121s; now += 500ms) {
        frame(app, now);
        ASSERT_TRUE(app.sync.fetch_jobs.empty()) << "fetched again after "
                                                 << std::chrono::duration_cast<std::chrono::seconds>(now - t0).count();
        // The counts are settled each time, so their jobs do not pile up across the frames.
        if (!app.sync.status_count_jobs.empty()) settle();
    }
    // Still 1: the caches were dropped once, not on every frame without an identity.
    EXPECT_EQ(app.sync.repo_cache_generation, 1u);
    EXPECT_EQ(app.sync.repo_fetched_at[repos.paths[0]], t0 + 1s);
    EXPECT_EQ(app.sync.repo_behind_counts[repos.paths[0]], 2u);
    frame(app, t0 + 121s);
    EXPECT_EQ(app.sync.fetch_jobs.size(), 1u);
}

TEST(RecentFetches, TheOpenRepositoryIsLeftToTheMonitorWhileItFetchesByItself) {
    Repos repos(2);
    repos.advance_remote(0);
    for (const bool auto_fetch : {true, false}) {
        SCOPED_TRACE(auto_fetch ? "automatic fetch on" : "automatic fetch off");
        App app = app_with(repos.paths);
        app.sync.monitor.auto_fetch = auto_fetch;
        apply_repository_snapshot(app, read_repo_snapshot(repos.paths[0]).value(), false);
        frame(app, t0);
        // With automatic fetch on, the monitor fetches the open repository itself, and the
        // background fetches cover only the other path.
        if (auto_fetch) {
            EXPECT_TRUE(app.sync.monitor.fetch_running());
            EXPECT_EQ(job_paths(app), std::vector<std::string>{repos.paths[1]});
        } else {
            EXPECT_FALSE(app.sync.monitor.fetch_running());
            EXPECT_EQ(job_paths(app), repos.paths);
            const uint64_t counter = app.sync.monitor.op_counter;
            settle();
            frame(app, t0 + 1s);
            // Its counts make the monitor re-read the open repository at once.
            EXPECT_EQ(app.sync.repo_behind_counts[repos.paths[0]], 2u);
            EXPECT_GT(app.sync.monitor.op_counter, counter);
            EXPECT_EQ(app.sync.monitor.op_changed_at, t0 + 1s);
            frame(app, t0 + 1s);
            EXPECT_TRUE(app.sync.monitor.reload_job);
        }
        // Lets this round's workers finish before the next App is made.
        settle();
    }
}

TEST(RecentFetches, ABranchWithoutUpstreamEndsWithoutCountsAndRests) {
    Repos repos(1);
    test::git(repos.paths[0], {"switch", "-c", "alone"});
    App app = app_with(repos.paths);
    // Stale counts, seeded to show that they are removed and not kept.
    app.sync.repo_ahead_counts[repos.paths[0]] = 3;
    app.sync.repo_behind_counts[repos.paths[0]] = 4;
    frame(app, t0);
    settle();
    frame(app, t0 + 1s);
    // The fetch of a branch without an upstream still ends, but it yields no counts, so the old
    // entries are erased.
    EXPECT_FALSE(app.sync.repo_ahead_counts.contains(repos.paths[0]));
    EXPECT_FALSE(app.sync.repo_behind_counts.contains(repos.paths[0]));
    // The fetch ended at t0+1s, so with a 120 s rest nothing starts at t0+120s and one fetch
    // starts at t0+121s.
    frame(app, t0 + 120s);
    EXPECT_TRUE(app.sync.fetch_jobs.empty());
    frame(app, t0 + 121s);
    EXPECT_EQ(app.sync.fetch_jobs.size(), 1u);
    settle();
}

TEST(RecentFetches, AnAnswerFromBeforeTheCachesWereDroppedIsVoidAndTheFetchRunsAgain) {
    Repos repos(1);
    repos.advance_remote(0);
    App app = app_with(repos.paths);
    frame(app, t0);
    ASSERT_EQ(app.sync.fetch_jobs.size(), 1u);
    // Raising the generation while the fetch runs makes its answer belong to dropped caches.
    app.sync.repo_cache_generation += 1;
    settle();
    frame(app, t0 + 1s);
    // The old answer is thrown away: there is no fetch time and no count, so the path is due again
    // in that same frame.
    EXPECT_FALSE(app.sync.repo_fetched_at.contains(repos.paths[0]));
    EXPECT_FALSE(app.sync.repo_behind_counts.contains(repos.paths[0]));
    EXPECT_EQ(app.sync.fetch_jobs.size(), 1u);  // due again at once
    settle();
}

TEST(RecentFetches, AWorkerGoneWithoutAnswerRestsWithoutCounts) {
    TempDir dir;
    const std::string path = (dir / "r").string();
    test::init_repo(path);
    App app = app_with({path});
    app.sync.repo_behind_counts[path] = 1;
    app.sync.repo_ahead_counts[path] = 1;
    {
        // The sender is destroyed at the end of this block, so the receiver sees a worker that
        // ended without answering.
        auto [sender, receiver] = make_channel<FetchRemoteResult>();
        app.sync.fetch_jobs.push_back(BackgroundFetchJob{std::move(receiver), path, 99});
    }
    poll_background_fetches(app, t0);
    EXPECT_TRUE(app.sync.fetch_jobs.empty());
    // A fetch time is still recorded, so the path rests instead of being fetched again at once,
    // and both counts are erased.
    EXPECT_EQ(app.sync.repo_fetched_at[path], t0);  // even under another generation
    EXPECT_FALSE(app.sync.repo_behind_counts.contains(path) || app.sync.repo_ahead_counts.contains(path));
}

TEST(RecentFetches, WhatHoldsBackFetchesAndWhatHoldsBackCounts) {
    TempDir dir;
    const std::string path = (dir / "r").string();
    test::init_repo(path);
    struct Case {
        const char* what;
        void (*arrange)(App&);
        bool fetches;
        bool counts;
    };
    // A user operation and a pending hunk rollback hold back both fetches and counts. The
    // management mode and a re-verification batch hold back only fetches.
    const Case cases[] = {
        {"nothing", [](App&) {}, true, true},
        {"a user operation", [](App& app) { app.op.busy = true; }, false, false},
        {"the management mode", [](App& app) { app.recent.manage_recent_repositories = true; }, false, true},
        {"a re-verification batch",
         [](App& app) { app.identity.remote_check_rx = make_channel<RecheckResult>().second; }, false, true},
        {"a pending hunk rollback", [](App& app) { app.worktree.hunk_rollback_request = HunkRollbackRequest{}; },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app = app_with({path});
        c.arrange(app);
        schedule_background_fetches(app, t0);
        schedule_status_counts(app, t0);
        EXPECT_EQ(app.sync.fetch_jobs.size(), c.fetches ? 1u : 0u);
        EXPECT_EQ(app.sync.status_count_jobs.size(), c.counts ? 1u : 0u);
        // Waits for the jobs that a case started, before the next case builds its App.
        settle();
    }
}

TEST(RecentCounts, TheOpenRepositoryIsCountedByItsSnapshotAndAZeroCountShowsNothing) {
    Repos repos(2);
    test::write_file(std::filesystem::path(repos.paths[0]) / "x.txt", "x");
    App app = app_with(repos.paths);
    // The open repository's untracked x.txt is counted from its snapshot, so only the other path
    // needs a count job.
    apply_repository_snapshot(app, read_repo_snapshot(repos.paths[0]).value(), false);
    app.sync.repo_uncommitted_counts[repos.paths[1]] = 5;  // an old count
    schedule_status_counts(app, t0);
    ASSERT_EQ(app.sync.status_count_jobs.size(), 1u);
    EXPECT_EQ(app.sync.status_count_jobs[0].path, repos.paths[1]);
    settle();
    poll_status_counts(app, t0 + 1s);
    // The other repository is clean; a zero count removes the old 5 instead of storing 0.
    EXPECT_FALSE(app.sync.repo_uncommitted_counts.contains(repos.paths[1]));
    EXPECT_EQ(app.sync.repo_uncommitted_counts[repos.paths[0]], 1u);
    // The count was collected at t0+1s, so the next one is due at t0+11s: none at t0+10s, one at
    // t0+11s.
    schedule_status_counts(app, t0 + 10s);
    EXPECT_TRUE(app.sync.status_count_jobs.empty());  // rests 10 s from the end
    schedule_status_counts(app, t0 + 11s);
    EXPECT_EQ(app.sync.status_count_jobs.size(), 1u);
    settle();
}

// git looks for a repository upwards from a folder whose ".git" holds
// nothing; the entry's fetch and count must not act on the one around it.
TEST(RecentFetches, AnEntryWhoseGitWasEmptiedIsNotARepositoryAndTheOneAroundItIsLeftAlone) {
    struct Case {
        std::string inner;  // below the outer repository
        bool emptied;       // else removed
    };
    const Case cases[] = {
        {"inner", true},
        // git cannot be told to stop at a parent whose path holds the list
        // separator: the top level git names shows it.
        {std::string(test::kNameWithListSeparator) + "/inner", true},
        {"inner", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner + (c.emptied ? ", emptied" : ", removed"));
        Repos repos(1);
        repos.advance_remote(0);
        const std::filesystem::path outer = repos.paths[0];
        test::write_file(outer / "loose.txt", "l");
        const std::filesystem::path inner = outer / test::utf8_path(c.inner);
        test::init_repo(inner);
        test::commit_all(inner, "inner");
        // The inner repository either keeps an empty .git folder or loses .git entirely.
        std::filesystem::remove_all(inner / ".git");
        if (c.emptied) std::filesystem::create_directory(inner / ".git");
        // Plain git takes the outer repository for the entry's.
        ASSERT_EQ(test::git(inner, {"rev-parse", "--show-toplevel"}), test::utf8_text(outer) + "\n");
        // advance_remote left the outer repository's remote ahead of it, so a fetch run there
        // would move this ref.
        const std::string tracked_before = test::git(outer, {"rev-parse", "origin/main"});

        const std::string entry = test::utf8_text(inner);
        App app = app_with({entry});
        app.sync.repo_uncommitted_counts[entry] = 5;
        app.sync.repo_behind_counts[entry] = 7;
        frame(app, t0);
        settle();
        frame(app, t0 + 1s);
        settle();

        // An unchanged origin/main and no FETCH_HEAD show that no fetch ran in the outer
        // repository.
        EXPECT_EQ(test::git(outer, {"rev-parse", "origin/main"}), tracked_before);
        EXPECT_FALSE(std::filesystem::exists(outer / ".git" / "FETCH_HEAD"));
        const RecentListModel model = build_recent_list(app);
        const RecentRow& row = row_of(model, entry);
        if (c.emptied) {
            // The seeded counts of 5 and 7 are gone, so the row shows no counts.
            EXPECT_EQ(row.uncommitted, 0u);
            EXPECT_EQ(row.behind, 0u);
            EXPECT_EQ(row.status_label, "不是 Git 仓库");
        } else {
            EXPECT_EQ(row.status_label, "缺少 .git");
        }
    }
}

TEST(RecentFetches, AnEntryLeavingTheListLosesItsCachesAndItsAnswer) {
    Repos repos(1);
    repos.advance_remote(0);
    App app = app_with(repos.paths);
    frame(app, t0);
    ASSERT_EQ(app.sync.fetch_jobs.size(), 1u);
    // The path leaves the list while its fetch is still running.
    app.recent.recent_repos.clear();
    settle();
    frame(app, t0 + 1s);
    // The answer is discarded, the path's caches are erased, and no fetch starts for a path that
    // is no longer listed.
    EXPECT_TRUE(app.sync.fetch_jobs.empty());
    EXPECT_TRUE(app.sync.repo_fetched_at.empty() && app.sync.repo_behind_counts.empty());
}

}  // namespace
}  // namespace tovik
