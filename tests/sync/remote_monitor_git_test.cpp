// The remote monitor's timeline on an injected clock against real
// repositories with a file:// remote: the workers run for real, and the
// clock moves only when the test says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/frame.hpp"
#include "app/scoped_home.hpp"
#include "app/toolbar.hpp"
#include "git/branch_remote.hpp"
#include "git/git_runner.hpp"
#include "git/snapshot.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"
#include "sync/fetch_args.hpp"
#include "sync/monitor_types.hpp"
#include "sync/monitor_workers.hpp"
#include "sync/remote_monitor.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

const Instant t0 = std::chrono::steady_clock::time_point(5000s);

void settle() { ASSERT_TRUE(worker_launcher().wait_until_idle(60s)); }

RepoSnapshot snapshot_of(const std::string& path) {
    Result<RepoSnapshot> read = read_repo_snapshot(path);
    if (!read) throw std::runtime_error(read.error());
    return std::move(read.value());
}

// A working copy tracking a bare remote over file://, and a second clone
// that pushes from outside.
struct Remote {
    TempDir dir;
    std::string bare = (dir / "remote.git").string();
    std::string work = (dir / "work").string();
    std::string other = (dir / "other").string();

    Remote() {
        test::git(dir.path(), {"init", "--bare", "-b", "main", bare});
        test::init_repo(work);
        test::write_file(std::filesystem::path(work) / "a.txt", "1\n");
        test::commit_all(work, "first");
        test::git(work, {"remote", "add", "origin", "file://" + bare});
        test::git(work, {"push", "-u", "origin", "main"});
        test::git(dir.path(), {"clone", "file://" + bare, other});
        test::git(other, {"config", "user.name", "Outside"});
        test::git(other, {"config", "user.email", "outside@example.com"});
    }
    void push_from_outside(const std::string& content) {
        test::write_file(std::filesystem::path(other) / "b.txt", content);
        test::commit_all(other, "outside " + content);
        test::git(other, {"push", "origin", "main"});
    }
};

// The monitor with the snapshot on screen, installing what the tick returns
// as the frame does. Without watching the folders (the timeline tests) it
// keeps the regular cadence, as it does whenever a watch is in doubt.
struct Watched {
    RemoteMonitor monitor{t0};
    std::shared_ptr<const RepoSnapshot> shown;

    explicit Watched(const std::string& path, bool watch_changes = false)
        : shown(std::make_shared<RepoSnapshot>(snapshot_of(path))) {
        monitor.watch_changes = watch_changes;
    }

    std::optional<RepoSnapshot> tick(Instant now, bool busy = false) {
        std::optional<RepoSnapshot> fresh = tick_remote_monitor(monitor, now, shown.get(), busy, std::nullopt);
        if (fresh) shown = std::make_shared<RepoSnapshot>(*fresh);
        return fresh;
    }
    bool running() const {
        return monitor.fetch_job || monitor.reload_job || monitor.head_check_job || monitor.stale_fetch_job;
    }
    // Ticks at `now` until no worker runs: everything due at `now` is done.
    void run_until_quiet(Instant now) {
        tick(now);
        for (int i = 0; i < 20 && running(); ++i) {
            settle();
            tick(now);
        }
        ASSERT_FALSE(running());
    }
    std::string label(Instant now) const { return remote_monitor_label(monitor, now); }
};

TEST(MonitorTimeline, OpeningFetchesAtOnceChecksHeadAfterASecondAndReReadsAfterFive) {
    Remote remote;
    Watched w(remote.work);
    EXPECT_FALSE(w.tick(t0));
    EXPECT_TRUE(w.monitor.fetch_job);
    EXPECT_FALSE(w.monitor.head_check_job || w.monitor.reload_job);
    EXPECT_EQ(w.label(t0), "正在后台获取…");
    EXPECT_EQ(w.monitor.next_head_check_at, t0 + 1s);

    settle();
    // The remote had nothing new: no ref moved, nothing more to read.
    EXPECT_FALSE(w.tick(t0 + 200ms));
    EXPECT_EQ(w.label(t0 + 2s), "远程可连接 · 当前身份未认证 · 1 秒前");
    EXPECT_EQ(w.monitor.next_fetch_at, t0 + 200ms + 30s);
    // The fetch's answer asks for a re-read as soon as one may start.
    EXPECT_TRUE(w.monitor.reload_job);
    EXPECT_FALSE(w.monitor.head_check_job);
    w.run_until_quiet(t0 + 200ms);

    w.tick(t0 + 1s);
    EXPECT_TRUE(w.monitor.head_check_job);
    EXPECT_FALSE(w.monitor.fetch_job);
}

TEST(MonitorTimeline, AnOutsidePushIsFetchedAtTheIntervalAndShowsAsBehind) {
    Remote remote;
    Watched w(remote.work);
    w.run_until_quiet(t0);
    ASSERT_TRUE(w.shown->has_ahead_behind);
    EXPECT_EQ(w.shown->behind, 0u);

    remote.push_from_outside("x");
    w.run_until_quiet(t0 + 29s);  // HEAD checks and re-reads: no fetch yet
    EXPECT_EQ(w.shown->behind, 0u);

    w.tick(t0 + 30s);
    ASSERT_TRUE(w.monitor.fetch_job);
    settle();
    std::optional<RepoSnapshot> fetched = w.tick(t0 + 30s);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->behind, 1u);
    EXPECT_EQ(fetched->ahead, 0u);
    EXPECT_EQ(w.label(t0 + 30s), "远程可连接 · 当前身份未认证 · 0 秒前");
}

TEST(MonitorTimeline, AnOutsideCommitIsNoticedByTheNextHeadCheckAndReReadAtOnce) {
    Remote remote;
    Watched w(remote.work);
    w.run_until_quiet(t0);
    const std::optional<std::string> before = w.shown->head_oid;

    const std::string outside = test::commit_all(remote.work, "made in a terminal");
    w.tick(t0 + 1s);
    ASSERT_TRUE(w.monitor.head_check_job);
    settle();
    const uint64_t counter = w.monitor.op_counter;
    EXPECT_FALSE(w.tick(t0 + 1s));
    EXPECT_EQ(w.monitor.op_counter, counter + 1);
    ASSERT_TRUE(w.monitor.reload_job);  // started in the same frame
    settle();
    std::optional<RepoSnapshot> reread = w.tick(t0 + 1s);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->head_oid, outside);
    EXPECT_NE(reread->head_oid, before);
}

TEST(MonitorTimeline, NothingIsInstalledAndNothingStartsWhileAnOperationRuns) {
    Remote remote;
    Watched w(remote.work);
    w.run_until_quiet(t0);
    test::write_file(std::filesystem::path(remote.work) / "new.txt", "n\n");

    w.tick(t0 + 5s);
    ASSERT_TRUE(w.monitor.reload_job && w.monitor.head_check_job);
    settle();
    EXPECT_FALSE(w.tick(t0 + 5s, true));
    EXPECT_FALSE(w.running());
    // Due or not, nothing starts while busy, and the re-read stays due.
    EXPECT_FALSE(w.tick(t0 + 40s, true));
    EXPECT_FALSE(w.running());

    EXPECT_FALSE(w.tick(t0 + 40s));
    EXPECT_TRUE(w.monitor.reload_job && w.monitor.head_check_job && w.monitor.fetch_job);
    w.run_until_quiet(t0 + 40s);
    EXPECT_EQ(w.shown->change_count, 1u);
}

TEST(MonitorTimeline, ABranchSwitchForgetsTheStateAndTheParkedFetchNeverShows) {
    Remote remote;
    Watched w(remote.work);
    w.monitor.auto_fetch = false;
    w.tick(t0);
    EXPECT_FALSE(w.monitor.fetch_job);  // off: only a request fetches
    w.monitor.fetch_requested = true;   // the toolbar's fetch button
    w.tick(t0);
    ASSERT_TRUE(w.monitor.fetch_job);

    test::git(remote.work, {"switch", "-c", "topic"});
    w.shown = std::make_shared<RepoSnapshot>(snapshot_of(remote.work));
    w.tick(t0 + 100ms);
    EXPECT_FALSE(w.monitor.fetch_job);
    EXPECT_TRUE(w.monitor.stale_fetch_job);
    EXPECT_EQ(w.label(t0 + 100ms), "远程尚未检测");
    ASSERT_TRUE(w.monitor.context);
    EXPECT_EQ(w.monitor.context->branch, "topic");

    settle();
    w.tick(t0 + 200ms);
    EXPECT_FALSE(w.monitor.stale_fetch_job);
    EXPECT_EQ(w.label(t0 + 200ms), "远程尚未检测");

    // With the automatic fetch on, the new branch is fetched at once.
    w.monitor.auto_fetch = true;
    w.tick(t0 + 300ms);
    EXPECT_TRUE(w.monitor.fetch_job);
}

TEST(MonitorTimeline, AFailedFetchIsRecordedEvenWhileAnOperationRuns) {
    Remote remote;
    test::git(remote.work, {"remote", "set-url", "origin", "file://" + (remote.dir / "missing.git").string()});
    Watched w(remote.work);
    w.tick(t0);
    settle();
    EXPECT_FALSE(w.tick(t0 + 1s, true));
    EXPECT_EQ(w.label(t0 + 1s), "远程检测失败 · 查看原因");
    const auto& failed = std::get<remote_check::Failed>(w.monitor.remote_state);
    EXPECT_NE(failed.detail.find("does not appear to be a git repository"), std::string::npos) << failed.detail;
    EXPECT_EQ(w.monitor.next_fetch_at, t0 + 1s + 30s);
}

TEST(MonitorFetch, ABranchFollowingALocalBranchHasNoNetworkRemote) {
    TempDir dir;
    const std::string repo = (dir / "r").string();
    test::init_repo(repo);
    test::commit_all(repo, "first");
    test::git(repo, {"remote", "add", "origin", "file:///nowhere.git"});
    test::git(repo, {"switch", "-c", "feature", "--track", "main"});
    Watched w(repo);
    w.run_until_quiet(t0);
    EXPECT_EQ(w.label(t0), "无网络远程可获取");
}

TEST(MonitorFetch, RefusalsOfTheRemoteChoiceAndOfACustomSshShowAsFailures) {
    {
        SCOPED_TRACE("two remotes, none origin");
        TempDir dir;
        const std::string repo = (dir / "r").string();
        test::init_repo(repo);
        test::commit_all(repo, "first");
        test::git(repo, {"remote", "add", "a", "file:///a.git"});
        test::git(repo, {"remote", "add", "b", "file:///b.git"});
        Watched w(repo);
        w.run_until_quiet(t0);
        EXPECT_EQ(w.label(t0), "远程检测失败 · 查看原因");
        EXPECT_NE(std::get<remote_check::Failed>(w.monitor.remote_state).detail.find(kSeveralRemotesWithoutOriginText),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("ssh with GIT_SSH_COMMAND");
        TempDir dir;
        const std::string repo = (dir / "r").string();
        test::init_repo(repo);
        test::commit_all(repo, "first");
        test::git(repo, {"remote", "add", "origin", "git@example.invalid:team/r.git"});
        const std::optional<std::string> old = platform::get_env("GIT_SSH_COMMAND");
        test::put_env("GIT_SSH_COMMAND", "ssh -i key");
        Watched w(repo);
        w.run_until_quiet(t0);
        test::put_env("GIT_SSH_COMMAND", old);
        EXPECT_NE(std::get<remote_check::Failed>(w.monitor.remote_state).detail.find(kCustomSshTransportText),
                  std::string::npos);
    }
}

TEST(MonitorHeadCheck, AnUnbornBranchHasNoCommitAndNeedsNoReRead) {
    TempDir dir;
    const std::string repo = (dir / "r").string();
    test::init_repo(repo);
    auto [sender, receiver] = make_channel<HeadCheckAnswer>();
    check_local_head_job(std::move(sender), repo);
    Received<HeadCheckAnswer> answer = receiver.try_recv();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(*answer.value) << answer.value->error();
    EXPECT_FALSE(answer.value->value());

    Watched w(repo);
    w.run_until_quiet(t0);
    const uint64_t counter = w.monitor.op_counter;
    w.tick(t0 + 1s);
    ASSERT_TRUE(w.monitor.head_check_job);
    settle();
    w.tick(t0 + 1s);
    EXPECT_EQ(w.monitor.op_counter, counter);
    EXPECT_FALSE(w.monitor.reload_job);
}

// Frames every 100 ms of the injected clock, each worker's answer taken in
// by the frame after it ended, as the window does it.
struct Frames {
    Watched& w;
    Instant now;
    bool head_checked = false;  // since the last clear()
    bool reread = false;

    void clear() { head_checked = reread = false; }
    void next() {
        now += 100ms;
        w.tick(now);
        head_checked = head_checked || w.monitor.head_check_job;
        reread = reread || w.monitor.reload_job;
        if (w.running()) settle();
    }
    // Runs frames until `seconds` of the clock pass with no HEAD check and no
    // re-read started; false when that never happens within a minute.
    bool until_idle_for(std::chrono::seconds seconds) {
        Instant quiet_since = now;
        const Instant give_up = now + 60s;
        while (now < give_up) {
            clear();
            next();
            if (head_checked || reread) quiet_since = now;
            if (now - quiet_since >= seconds) return true;
        }
        return false;
    }
    // Runs frames until `done` holds or `bound` of the clock has passed.
    bool within(std::chrono::milliseconds bound, const std::function<bool()>& done) {
        const Instant end = now + bound;
        while (now < end) {
            next();
            if (done()) return true;
        }
        return false;
    }
};

// A working copy whose files were all rewritten with the same content just
// now: the first status with the index's lock after it refreshes the index
// and writes it.
std::string touched_repo(const TempDir& dir) {
    const std::string repo = (dir / "r").string();
    test::init_repo(repo);
    for (int i = 0; i < 20; ++i) test::write_file(std::filesystem::path(repo) / ("f" + std::to_string(i)), "x\n");
    test::commit_all(repo, "first");
    for (int i = 0; i < 20; ++i) test::write_file(std::filesystem::path(repo) / ("f" + std::to_string(i)), "x\n");
    return repo;
}

TEST(MonitorWatch, NothingRunsWhileNothingChangesAndAChangedFileIsReadWithinASecond) {
    TempDir dir;
    const std::string repo = touched_repo(dir);
    Watched w(repo, true);
    Frames frames{w, t0};
    ASSERT_TRUE(frames.until_idle_for(30s));
    frames.clear();
    for (int i = 0; i < 100; ++i) frames.next();
    EXPECT_FALSE(frames.head_checked || frames.reread);

    // A status in a terminal (as editors run it all the time) locks the
    // index and lets go of it; the first ones also rewrite the index with
    // the files' new times (git rewrites it again while the files' times
    // are too close to the index's own to trust, so how many times depends
    // on the clock). Neither changes what is shown, and once the index
    // stays as it is nothing more is read.
    const auto terminal_status = [&] {
        Result<GitOutput> run = run_git_process(repo, {"status"}, {{"GIT_OPTIONAL_LOCKS", "1"}}, 120);
        ASSERT_TRUE(run && run->exit_code == 0);
    };
    const std::filesystem::path index = std::filesystem::path(repo) / ".git" / "index";
    // Git writes the index anew and renames it into place: another file.
    const auto index_state = [&] {
        Result<platform::FileIdentity> identity = platform::file_identity(index.string());
        return std::make_pair(identity ? identity.value() : platform::FileIdentity{},
                              std::filesystem::last_write_time(index));
    };
    // Git trusts file times only once the clock has left the second they
    // were written in, so a fast machine can rewrite the index many times
    // in a row: the tries are bounded by the clock, not counted.
    bool index_kept = false;
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (!index_kept && std::chrono::steady_clock::now() < give_up) {
        const auto before = index_state();
        terminal_status();
        index_kept = index_state() == before;
        ASSERT_TRUE(frames.until_idle_for(5s));
    }
    ASSERT_TRUE(index_kept);
    frames.clear();
    terminal_status();
    for (int i = 0; i < 60; ++i) frames.next();
    EXPECT_FALSE(frames.head_checked || frames.reread);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(const RepoSnapshot&)> shows;
        std::chrono::milliseconds bound = 1s;
    };
    const std::filesystem::path root(repo);
    const Case cases[] = {
        {"a new file", [&] { test::write_file(root / "new.txt", "n\n"); },
         [](const RepoSnapshot& s) { return s.change_count == 1; }},
        {"a file changed deep below", [&] { test::write_file(root / "a/b/c.txt", "c\n"); },
         [](const RepoSnapshot& s) { return s.change_count == 2; }},
        {"a file staged in a terminal",
         [&] {
             test::git(root, {"add", "new.txt"});
         },
         [](const RepoSnapshot& s) {
             return std::any_of(s.entries.begin(), s.entries.end(),
                                [](const StatusEntry& e) { return e.path == "new.txt" && e.staged; });
         }},
        {"the local user name set",
         [&] {
             test::git(root, {"config", "user.name", "Renamed"});
         },
         [](const RepoSnapshot& s) { return s.user_name == "Renamed"; }},
        // Outside the repository, looked at once a second.
        {"the untracked file's name put into the global ignore file",
         [&] { test::write_file(test::test_home() / ".config" / "git" / "ignore", "c.txt\n"); },
         [](const RepoSnapshot& s) { return s.change_count == 1; }, 2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(frames.within(c.bound, [&] { return c.shows(*w.shown); }));
        ASSERT_TRUE(frames.until_idle_for(10s));
    }
    std::filesystem::remove(test::test_home() / ".config" / "git" / "ignore");
}

// Moving HEAD's ref with a plumbing command in a terminal, in an ordinary
// repository and in a linked working tree (whose HEAD lies in the main
// repository's git folder and whose refs beside it, outside the tree).
TEST(MonitorWatch, ARefMovedByGitOutsideIsSeenWithinTheSecond) {
    struct Case {
        const char* what;
        bool linked;
        bool packed;
    };
    for (const Case c :
         {Case{"ordinary", false, false}, Case{"packed ref", false, true}, Case{"linked working tree", true, false}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string main_repo = (dir / "main").string();
        test::init_repo(main_repo);
        test::commit_all(main_repo, "first");
        std::string repo = main_repo;
        std::string branch = "main";
        if (c.linked) {
            repo = (dir / "linked").string();
            branch = "side";
            test::git(main_repo, {"worktree", "add", "-q", "-b", branch, repo});
        }
        if (c.packed) test::git(main_repo, {"pack-refs", "--all"});
        Watched w(repo, true);
        w.monitor.auto_fetch = false;
        Frames frames{w, t0};
        ASSERT_TRUE(frames.until_idle_for(10s));

        const std::string tree = test::git(repo, {"rev-parse", "HEAD^{tree}"}).substr(0, 40);
        const std::string moved =
            test::git(repo, {"commit-tree", tree, "-p", "HEAD", "-m", "made outside"}).substr(0, 40);
        test::git(repo, {"update-ref", "refs/heads/" + branch, moved});
        EXPECT_TRUE(frames.within(1s, [&] { return w.shown->head_oid == moved; }));
    }
}

// A watch that cannot vouch for what it saw (here: a tree with more folders
// than it may watch; equally the system's watch limit, an overflow or a
// network file system) leaves the HEAD check every second and the re-read
// every 5 seconds, as when nothing is watched.
TEST(MonitorWatch, AWatchInDoubtKeepsTheRegularCadence) {
    for (const bool watching : {false, true}) {
        SCOPED_TRACE(watching ? "more folders than the limit" : "no watch");
        TempDir dir;
        const std::string repo = touched_repo(dir);
        Watched w(repo, watching);
        w.monitor.watch_options.folder_limit = 2;
        w.monitor.auto_fetch = false;
        w.run_until_quiet(t0);
        w.run_until_quiet(t0 + 1s);
        w.run_until_quiet(t0 + 5s);
        for (const Instant at : {t0 + 6s, t0 + 7s, t0 + 10s}) {
            w.tick(at);
            EXPECT_TRUE(w.monitor.head_check_job);
            EXPECT_EQ(w.monitor.reload_job.has_value(), at == t0 + 10s);
            w.run_until_quiet(at);
        }
    }
}

// The frame installs what the monitor fetched, and the toolbar shows the
// pull badge.
TEST(MonitorInApp, AnOutsidePushBecomesThePullBadge) {
    Remote remote;
    App app(t0);
    apply_repository_snapshot(app, snapshot_of(remote.work), false);
    remote.push_from_outside("y");
    for (int i = 0; i < 10 && toolbar_model(app, t0).pull.count == 0; ++i) {
        tick_monitor(app, t0);
        settle();
    }
    EXPECT_EQ(toolbar_model(app, t0).pull.count, 1u);
    EXPECT_EQ(app.sync.repo_behind_counts[remote.work], 1u);
}

}  // namespace
}  // namespace tovik
