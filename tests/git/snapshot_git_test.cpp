#include "git/snapshot.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "git/git_runner.hpp"
#include "git/parsers.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

#include <chrono>
#include <thread>

namespace tovik {
namespace {

using test::commit_all;
using test::git;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

std::string rev(const fs::path& dir, const std::string& what) {
    return std::string(trim(git(dir, {"rev-parse", what})));
}

void set_identity(const fs::path& dir) {
    git(dir, {"config", "user.name", "Test User"});
    git(dir, {"config", "user.email", "test@example.com"});
    git(dir, {"config", "commit.gpgsign", "false"});
}

// Every test runs on a SHA-1 and on a SHA-256 repository.
class RepoSnapshotRead : public ::testing::TestWithParam<std::string> {
protected:
    const std::string& format() const { return GetParam(); }
};
using SyncMarks = RepoSnapshotRead;
using SnapshotReuse = RepoSnapshotRead;

void init_repo_as(const fs::path& dir, const std::string& format) {
    fs::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main", "--object-format=" + format});
    set_identity(dir);
    git(dir, {"config", "core.autocrlf", "false"});
}

// A bare remote with one pushed commit, a seed repository that can push more
// to it, and a clone of it to read.
struct ClonedRepo {
    TempDir dir;
    fs::path bare = dir / "remote.git";
    fs::path seed = dir / "seed";
    fs::path work = dir / "work";

    explicit ClonedRepo(const std::string& format) {
        git(dir.path(), {"init", "-q", "--bare", "-b", "main", "--object-format=" + format, bare.string()});
        init_repo_as(seed, format);
        write_file(seed / "a.txt", "alpha\n");
        write_file(seed / "b.txt", "bravo bravo bravo\n");
        write_file(seed / "d.txt", "delta\n");
        commit_all(seed, "initial");
        git(seed, {"remote", "add", "origin", bare.string()});
        git(seed, {"push", "-q", "origin", "main"});
        git(dir.path(), {"clone", "-q", bare.string(), work.string()});
        set_identity(work);
    }
};

Result<RepoSnapshot> read(const fs::path& dir) { return read_repo_snapshot(dir.string()); }

TEST(RepoSnapshotWarnings, AFolderGitCannotOpenIsAWarningNotACleanTree) {
    TOVIK_RUN_UNPRIVILEGED();
#ifndef _WIN32
    TempDir dir;
    test::init_repo(dir.path());
    write_file(dir / "secret" / "notes.txt", "x\n");
    write_file(dir / "seen.txt", "y\n");
    const test::RestoreMode restore(dir / "secret");
    ASSERT_EQ(::chmod((dir / "secret").c_str(), 0), 0);
    Result<RepoSnapshot> snapshot = read_repo_snapshot(dir.str());
    ASSERT_TRUE(snapshot) << snapshot.error();
    ASSERT_EQ(snapshot->entries.size(), 1u);
    EXPECT_EQ(snapshot->entries[0].path, "seen.txt");
    EXPECT_EQ(snapshot->status_warning,
              std::optional<std::string>("warning: could not open directory 'secret/': Permission denied"));

    ASSERT_EQ(::chmod((dir / "secret").c_str(), 0755), 0);
    snapshot = read_repo_snapshot(dir.str());
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->entries.size(), 2u);
    EXPECT_EQ(snapshot->status_warning, std::nullopt);
#endif
}

TEST(RepoSnapshotStop, AStopReachesTheReadsRunningBesideIt) {
    // Status runs a clean filter that sleeps a minute; a stop requested
    // meanwhile must end that git child, not leave the read waiting for it.
    TempDir dir;
    init_repo_as(dir.path(), "sha1");
    write_file(dir / ".gitattributes", "slow.txt filter=slow\n");
    write_file(dir / "slow.txt", "one\n");
    commit_all(dir.path(), "one");
    git(dir.path(), {"config", "filter.slow.clean", "sleep 60; cat"});
    write_file(dir / "slow.txt", "two\n");

    std::stop_source source;
    std::thread stopper([&source] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        source.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    {
        StopScope scope(source.get_token());
        (void)read(dir.path());
    }
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_P(RepoSnapshotRead, FreshRepositoryHasOnlyItsBranchName) {
    TempDir dir;
    init_repo_as(dir.path(), format());
    Result<RepoSnapshot> snap = read(dir.path());
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->path, dir.str());
    EXPECT_EQ(snap->head, "main");
    EXPECT_FALSE(snap->head_oid);
    EXPECT_FALSE(snap->upstream);
    EXPECT_FALSE(snap->origin_url);
    EXPECT_TRUE(snap->commits.empty());
    EXPECT_TRUE(snap->local_branches.empty());
    EXPECT_TRUE(snap->local_branch_oids.empty());
    EXPECT_TRUE(snap->remote_branch_oids.empty());
    EXPECT_EQ(*snap->sync_marks, CommitSyncMarks{});
    EXPECT_EQ(snap->change_count, 0u);
    EXPECT_FALSE(snap->has_ahead_behind);
    EXPECT_EQ(snap->user_name, "Test User");
    EXPECT_EQ(snap->user_email, "test@example.com");
}

TEST_P(RepoSnapshotRead, CloneWithLocalAndUpstreamWork) {
    ClonedRepo repo(format());
    write_file(repo.seed / "u.txt", "upstream\n");
    const std::string upstream_commit = commit_all(repo.seed, "upstream change");
    git(repo.seed, {"push", "-q", "origin", "main"});
    git(repo.work, {"fetch", "-q"});

    write_file(repo.work / "l1.txt", "one\n");
    const std::string local1 = commit_all(repo.work, "local one");
    write_file(repo.work / "l2.txt", "two\n");
    const std::string local2 = commit_all(repo.work, "local two");

    write_file(repo.work / "a.txt", "alpha staged\n");
    git(repo.work, {"add", "a.txt"});
    write_file(repo.work / "a.txt", "alpha staged then changed\n");
    git(repo.work, {"mv", "b.txt", "c.txt"});
    fs::remove(repo.work / "d.txt");
    write_file(repo.work / "new folder" / "x y.txt", "untracked\n");

    Result<RepoSnapshot> snap = read(repo.work);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->head, "main");
    EXPECT_EQ(snap->head_oid, local2);
    EXPECT_EQ(snap->upstream, "origin/main");
    EXPECT_TRUE(snap->has_ahead_behind);
    EXPECT_EQ(snap->ahead, 2u);
    EXPECT_EQ(snap->behind, 1u);
    EXPECT_EQ(snap->sync_marks->unavailable, std::nullopt);
    EXPECT_EQ(snap->sync_marks->local_only, (std::set<std::string>{local1, local2}));
    EXPECT_EQ(snap->sync_marks->upstream_only, (std::set<std::string>{upstream_commit}));

    const std::vector<StatusEntry> expected = {
        {"a.txt", ChangeKind::Modified, true, true, std::nullopt},
        {"c.txt", ChangeKind::Renamed, true, false, "b.txt", true},
        {"d.txt", ChangeKind::Deleted, false, true, std::nullopt},
        {"new folder/x y.txt", ChangeKind::Added, false, true, std::nullopt},
    };
    EXPECT_EQ(snap->entries, expected);
    EXPECT_EQ(snap->change_count, snap->entries.size());

    EXPECT_EQ(snap->local_branches, std::vector<std::string>{"main"});
    EXPECT_EQ(snap->local_branch_oids, (std::map<std::string, std::string>{{"main", local2}}));
    EXPECT_EQ(snap->remote_branch_oids, (std::map<std::string, std::string>{{"origin/main", upstream_commit}}));
    EXPECT_EQ(snap->origin_url, repo.bare.string());
    EXPECT_EQ(snap->user_name, "Test User");

    ASSERT_EQ(snap->commits.size(), 4u);
    std::set<std::string> hashes;
    for (CommitRef c : snap->commits) hashes.insert(c.hash());
    EXPECT_EQ(hashes, (std::set<std::string>{rev(repo.work, "origin/main~1"), upstream_commit, local1, local2}));
    const std::optional<size_t> row = snap->commits.find(local2);
    ASSERT_TRUE(row);
    const CommitRef it = snap->commits[*row];
    EXPECT_EQ(it.parents(), std::vector<std::string>{local1});
    EXPECT_EQ(it.parent_row(0), snap->commits.find(local1));
    EXPECT_EQ(it.subject(), "local two");
    EXPECT_EQ(it.author(), "Test User <test@example.com>");
    EXPECT_EQ(it.date(), std::string(trim(git(repo.work, {"log", "-1", "--format=%aI", local2}))));
}

TEST_P(RepoSnapshotRead, HistoryIsInDateOrderWithMerges) {
    TempDir dir;
    init_repo_as(dir.path(), format());
    // Commit dates decide the order, so each command gets its own.
    const auto git_at = [&](const std::string& when, const std::vector<std::string>& args) {
        const EnvPairs env = {{"GIT_COMMITTER_DATE", when}, {"GIT_AUTHOR_DATE", when}};
        Result<GitOutput> run = run_git_process(dir.str(), args, env, 120);
        ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->stderr_bytes : run.error());
    };
    const auto commit_at = [&](const std::string& file, const std::string& when) {
        write_file(dir.path() / file, file);
        git(dir.path(), {"add", "-A"});
        git_at(when, {"commit", "-q", "-m", file});
        return rev(dir.path(), "HEAD");
    };
    const std::string root = commit_at("root", "2020-01-01T00:00:00Z");
    git(dir.path(), {"checkout", "-q", "-b", "side"});
    const std::string side = commit_at("side", "2020-01-03T00:00:00Z");
    git(dir.path(), {"checkout", "-q", "main"});
    const std::string main2 = commit_at("main2", "2020-01-02T00:00:00Z");
    git_at("2020-01-04T00:00:00Z", {"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    const std::string merge = rev(dir.path(), "HEAD");

    Result<RepoSnapshot> snap = read(dir.path());
    ASSERT_TRUE(snap) << snap.error();
    std::vector<std::string> order;
    for (CommitRef c : snap->commits) order.push_back(c.hash());
    EXPECT_EQ(order, (std::vector<std::string>{merge, side, main2, root}));
    EXPECT_EQ(snap->commits[0].parents(), (std::vector<std::string>{main2, side}));
    EXPECT_EQ(snap->commits[0].parent_row(0), 2u);
    EXPECT_EQ(snap->commits[0].parent_row(1), 1u);
    EXPECT_EQ(snap->commits[0].subject(), "merge side");
    EXPECT_EQ(snap->commits[0].date(), "2020-01-04T00:00:00+00:00");
    EXPECT_TRUE(snap->commits[3].parents().empty());
    EXPECT_EQ(snap->local_branches, (std::vector<std::string>{"main", "side"}));
}

TEST_P(RepoSnapshotRead, DetachedHeadHasNoUpstreamAndNoMarks) {
    ClonedRepo repo(format());
    git(repo.work, {"checkout", "-q", "--detach"});
    Result<RepoSnapshot> snap = read(repo.work);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->head, "(detached)");
    EXPECT_EQ(snap->head_oid, rev(repo.work, "HEAD"));
    EXPECT_FALSE(snap->upstream);
    EXPECT_FALSE(snap->has_ahead_behind);
    EXPECT_EQ(*snap->sync_marks, CommitSyncMarks{});
}

TEST_P(RepoSnapshotRead, PrunedUpstreamKeepsNameWithoutCounts) {
    ClonedRepo repo(format());
    git(repo.work, {"checkout", "-q", "-b", "feature"});
    write_file(repo.work / "f.txt", "f\n");
    commit_all(repo.work, "feature work");
    git(repo.work, {"push", "-q", "-u", "origin", "feature"});
    // Deleting it on the remote also drops the local tracking ref.
    git(repo.work, {"push", "-q", "origin", "--delete", "feature"});

    Result<RepoSnapshot> snap = read(repo.work);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->head, "feature");
    EXPECT_EQ(snap->upstream, "origin/feature");
    EXPECT_FALSE(snap->has_ahead_behind);
    EXPECT_EQ(snap->ahead, 0u);
    EXPECT_EQ(snap->behind, 0u);
    EXPECT_EQ(*snap->sync_marks, CommitSyncMarks{});
}

TEST_P(SyncMarks, BranchThatChangedMeanwhileGivesUnavailable) {
    ClonedRepo repo(format());
    const std::string before = rev(repo.work, "HEAD");
    write_file(repo.work / "n.txt", "n\n");
    const std::string after = commit_all(repo.work, "moved on");
    const std::string unavailable(kSyncMarksUnavailable);

    struct Case {
        std::string head, head_oid, upstream;
        std::optional<std::string> expected_unavailable;
    };
    const Case cases[] = {
        {"main", before, "origin/main", unavailable},        // the branch moved since HEAD was read
        {"main", after, "origin/other", unavailable},        // its upstream changed
        {"vanished", after, "origin/main", unavailable},     // it was deleted
        {"main", after, "origin/main", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head + " " + c.upstream);
        const CommitSyncMarks marks = read_sync_marks(repo.work.string(), c.head, c.head_oid, c.upstream);
        EXPECT_EQ(marks.unavailable, c.expected_unavailable);
        if (c.expected_unavailable) {
            EXPECT_TRUE(marks.local_only.empty());
            EXPECT_TRUE(marks.upstream_only.empty());
        } else {
            EXPECT_EQ(marks.local_only, std::set<std::string>{after});
            EXPECT_TRUE(marks.upstream_only.empty());
        }
    }
}

TEST_P(RepoSnapshotRead, RemoteHeadEntriesAreLeftOut) {
    ClonedRepo repo(format());
    git(repo.work, {"push", "-q", "origin", "HEAD:refs/heads/fooHEAD"});
    git(repo.work, {"fetch", "-q"});
    // The clone made the symbolic origin/HEAD that must stay out.
    ASSERT_NO_THROW(git(repo.work, {"rev-parse", "--verify", "-q", "refs/remotes/origin/HEAD"}));

    Result<RepoSnapshot> snap = read(repo.work);
    ASSERT_TRUE(snap) << snap.error();
    const std::string head = rev(repo.work, "HEAD");
    EXPECT_EQ(snap->remote_branch_oids,
              (std::map<std::string, std::string>{{"origin/fooHEAD", head}, {"origin/main", head}}));
}

TEST_P(RepoSnapshotRead, ALocalBranchNamedLikeARemoteTrackingOneKeepsItsName) {
    ClonedRepo repo(format());
    git(repo.work, {"branch", "origin/main"});
    git(repo.work, {"switch", "-q", "origin/main"});
    Result<RepoSnapshot> snap = read(repo.work);
    ASSERT_TRUE(snap) << snap.error();
    // Not git's short form "heads/origin/main": the name every command takes.
    EXPECT_EQ(snap->local_branches, (std::vector<std::string>{"main", "origin/main"}));
    EXPECT_TRUE(snap->local_branch_oids.contains("origin/main"));
    EXPECT_EQ(snap->head, "origin/main");
    EXPECT_TRUE(snap->remote_branch_oids.contains("origin/main"));
}

// git's short form of the upstream turns into "remotes/origin/main" when a
// local branch is called "origin/main"; the snapshot names the
// remote-tracking branch as the branch lists do.
TEST_P(RepoSnapshotRead, TheUpstreamIsTheRemoteTrackingNameBesideALocalBranchOfThatName) {
    ClonedRepo repo(format());
    write_file(repo.work / "l.txt", "local\n");
    const std::string local = commit_all(repo.work, "local");
    git(repo.work, {"branch", "origin/main", "HEAD~1"});
    Result<RepoSnapshot> snap = read(repo.work);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->upstream, std::optional<std::string>("origin/main"));
    EXPECT_TRUE(snap->remote_branch_oids.contains(*snap->upstream));
    EXPECT_EQ(snap->ahead, 1u);
    EXPECT_EQ(snap->sync_marks->unavailable, std::nullopt);
    EXPECT_EQ(snap->sync_marks->local_only, (std::set<std::string>{local}));
}

TEST_P(RepoSnapshotRead, OriginAddressLosesUserInformation) {
    struct Row {
        const char* address;
        const char* shown;
    };
    for (const Row& row : {Row{"https://user:tok3n@example.com/team/@scope/r.git?x=1",
                               "https://example.com/team/@scope/r.git[参数已隐藏]"},
                           // A blank or a tab before the "@", or a backslash among the slashes.
                           Row{"https://user:tok3n @example.com/r.git", "https://example.com/r.git"},
                           Row{"https://user:tok3n\t@example.com/r.git", "https://example.com/r.git"},
                           Row{"https://\\/user:tok3n@example.com/r.git", "https://\\/example.com/r.git"}}) {
        SCOPED_TRACE(row.address);
        TempDir dir;
        init_repo_as(dir.path(), format());
        git(dir.path(), {"remote", "add", "origin", row.address});
        // The set-up: git keeps the address as it was given.
        ASSERT_NE(git(dir.path(), {"remote", "get-url", "origin"}).find("tok3n"), std::string::npos);
        Result<RepoSnapshot> snap = read(dir.path());
        ASSERT_TRUE(snap) << snap.error();
        EXPECT_EQ(snap->origin_url, row.shown);
    }
}

TEST_P(RepoSnapshotRead, CorruptRepositoryFailsWithGitText) {
    TempDir dir;
    init_repo_as(dir.path(), format());
    write_file(dir.path() / "a.txt", "a\n");
    commit_all(dir.path(), "one");
    write_file(dir.path() / ".git" / "index", "this is not an index file at all");
    Result<RepoSnapshot> snap = read(dir.path());
    ASSERT_FALSE(snap);
    EXPECT_TRUE(starts_with(snap.error(), "Git 命令失败：")) << snap.error();
}

// Every commit of the refs as git prints each field of it on its own: what
// the history must list, row by row.
std::vector<CommitEntry> commits_as_git_prints_them(const fs::path& dir) {
    std::vector<CommitEntry> out;
    const std::string ids = git(dir, {"rev-list", "--all", "--date-order"});
    for (std::string_view id : split_lines(ids)) {
        const auto field = [&](const std::string& format) {
            std::string text = git(dir, {"log", "-1", "--format=" + format, std::string(id)});
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        };
        out.push_back(
            CommitEntry{std::string(id), collect_words(field("%P")), field("%s"), field("%an <%ae>"), field("%aI")});
    }
    return out;
}

std::vector<CommitEntry> listed(const RepoSnapshot& snapshot) {
    std::vector<CommitEntry> out;
    for (CommitRef c : snapshot.commits) out.push_back(c.entry());
    return out;
}

// Bytes that a log format could use to part its records and fields, inside a
// message or an author's name, stay in their own field of their own commit:
// no row is made up, none is shifted.
TEST_P(RepoSnapshotRead, SeparatorBytesInAMessageOrANameStayInTheirField) {
    TempDir dir;
    init_repo_as(dir.path(), format());
    write_file(dir / "a.txt", "a\n");
    const std::string base = commit_all(dir.path(), "base");
    const std::string made_up(base.size(), '1');
    const std::string fields_after_id =
        "\x1f\x1f"
        "Release Bot <r@e>\x1f"
        "2030-01-01T00:00:00+00:00\x1f";
    struct Case {
        const char* name;
        std::string author;
        std::string message;
        const char* shown_by;  // the format under which git prints the bytes
    };
    const Case cases[] = {
        {"a record naming a listed commit", "Test User", "real\x1e" + base + fields_after_id + "v2.0 signed release",
         "%s"},
        {"a record naming a commit that does not exist", "Test User", "real\x1e" + made_up + fields_after_id + "ghost",
         "%s"},
        {"a unit separator in a name", "Ev\x1fil", "named", "%an"},
        {"a record separator in a name", "Mal\x1elory", "named again", "%an <%ae>"},
        {"both in the subject's middle and end", "Test User", "one\x1f two\x1e three\x1e", "%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        git(dir.path(), {"-c", "user.name=" + c.author, "commit", "-q", "--allow-empty", "-m", c.message});
        const std::string shown = git(dir.path(), {"log", "-1", std::string("--format=") + c.shown_by});
        ASSERT_NE(shown.find_first_of("\x1e\x1f"), std::string::npos) << "git prints the bytes: " << shown;
    }
    Result<RepoSnapshot> snap = read(dir.path());
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(listed(*snap), commits_as_git_prints_them(dir.path()));
    EXPECT_EQ(snap->commits.size(), std::size(cases) + 1);
    EXPECT_EQ(snap->history_failure, std::nullopt);
}

// A commit whose object is gone: the snapshot is still read, and its history
// is marked as failed with git's own text, not shown as a history without
// commits.
TEST_P(RepoSnapshotRead, AMissingObjectFailsTheHistoryWithGitsText) {
    TempDir dir;
    init_repo_as(dir.path(), format());
    for (const char* name : {"one", "two", "three"}) {
        write_file(dir / name, name);
        commit_all(dir.path(), name);
    }
    {
        // Let go before the object goes: a history held anywhere would be
        // shown again for refs that have not moved.
        Result<RepoSnapshot> whole = read_repo_snapshot_in_full(dir.str());
        ASSERT_TRUE(whole) << whole.error();
        EXPECT_EQ(whole->commits.size(), 3u);
        EXPECT_EQ(whole->history_failure, std::nullopt);
    }

    const std::string gone = rev(dir.path(), "HEAD~1");
    ASSERT_TRUE(fs::remove(dir / ".git" / "objects" / gone.substr(0, 2) / gone.substr(2)));
    Result<GitOutput> log = run_git_process(dir.str(), {"log", "--all", "--format=%H"}, {}, 120);
    ASSERT_TRUE(log) << log.error();
    ASSERT_NE(log->exit_code, 0u) << "plain git cannot list the history";
    ASSERT_NE(log->stderr_bytes.find("Could not read " + gone), std::string::npos) << log->stderr_bytes;

    Result<RepoSnapshot> snap = read_repo_snapshot_in_full(dir.str());
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->head_oid, rev(dir.path(), "HEAD"));
    EXPECT_EQ(snap->local_branches, std::vector<std::string>{"main"});
    ASSERT_TRUE(snap->history_failure);
    EXPECT_TRUE(starts_with(*snap->history_failure, "Git 命令失败：")) << *snap->history_failure;
    EXPECT_NE(snap->history_failure->find("Could not read " + gone), std::string::npos) << *snap->history_failure;
    // Read again: the failed read left nothing to be taken for a history.
    Result<RepoSnapshot> again = read(dir.path());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->history_failure, snap->history_failure);
}

void expect_same_snapshot(const RepoSnapshot& a, const RepoSnapshot& b) {
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.head_oid, b.head_oid);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.upstream, b.upstream);
    EXPECT_EQ(a.origin_url, b.origin_url);
    EXPECT_EQ(*a.sync_marks, *b.sync_marks);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.remote_branch_oids, b.remote_branch_oids);
    EXPECT_EQ(a.local_branches, b.local_branches);
    EXPECT_EQ(a.local_branch_oids, b.local_branch_oids);
    EXPECT_EQ(a.commits, b.commits);
    EXPECT_EQ(a.user_name, b.user_name);
    EXPECT_EQ(a.user_email, b.user_email);
    EXPECT_EQ(a.ahead, b.ahead);
    EXPECT_EQ(a.behind, b.behind);
    EXPECT_EQ(a.change_count, b.change_count);
    EXPECT_EQ(a.has_ahead_behind, b.has_ahead_behind);
}

// A shallow clone (two commits deep) of a remote with four, one local commit
// not pushed and a local branch "topic" with a commit of its own.
struct ShallowClone {
    TempDir dir;
    fs::path bare = dir / "remote.git";
    fs::path seed = dir / "seed";
    fs::path work = dir / "work";

    explicit ShallowClone(const std::string& format) {
        git(dir.path(), {"init", "-q", "--bare", "-b", "main", "--object-format=" + format, bare.string()});
        init_repo_as(seed, format);
        for (const char* name : {"s1", "s2", "s3", "s4"}) {
            write_file(seed / name, name);
            commit_all(seed, name);
        }
        git(seed, {"push", "-q", bare.string(), "main"});
        git(dir.path(), {"clone", "-q", "--depth", "2", "file://" + bare.generic_string(), work.string()});
        set_identity(work);
        git(work, {"checkout", "-q", "-b", "topic"});
        write_file(work / "t.txt", "topic\n");
        commit_all(work, "topic work");
        git(work, {"checkout", "-q", "main"});
        write_file(work / "l.txt", "local\n");
        commit_all(work, "local work");
    }
};

TEST_P(SnapshotReuse, UnchangedHistoryIsSharedAndStatusIsRead) {
    ShallowClone repo(format());
    Result<RepoSnapshot> before = read(repo.work);
    ASSERT_TRUE(before) << before.error();
    ASSERT_EQ(before->sync_marks->local_only.size(), 1u);

    // Work that changes no ref: the history and marks are taken over as they are.
    write_file(repo.work / "l.txt", "changed\n");
    git(repo.work, {"add", "l.txt"});
    Result<RepoSnapshot> again = read(repo.work);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->commits.shares_store_with(before->commits));
    EXPECT_TRUE(again->sync_marks.shares_with(before->sync_marks));
    ASSERT_EQ(again->entries.size(), 1u);
    EXPECT_TRUE(again->entries[0].staged);
    Result<RepoSnapshot> full = read_repo_snapshot_in_full(repo.work.string());
    ASSERT_TRUE(full) << full.error();
    EXPECT_FALSE(full->commits.shares_store_with(before->commits));
    expect_same_snapshot(*again, *full);
}

// After each change that moves the history, one after the other on the same
// clone, a read that could reuse the previous snapshot gives exactly what a
// full read gives.
TEST_P(SnapshotReuse, EveryChangeOfTheHistoryIsNoticed) {
    struct Case {
        const char* name;
        void (*change)(ShallowClone&);
    };
    const Case cases[] = {
        {"commit",
         [](ShallowClone& r) {
             write_file(r.work / "n.txt", "new\n");
             commit_all(r.work, "another");
         }},
        {"amend",
         [](ShallowClone& r) {
             git(r.work, {"commit", "-q", "--amend", "-m", "another, reworded"});
         }},
        {"fetch",
         [](ShallowClone& r) {
             write_file(r.seed / "s5", "s5");
             commit_all(r.seed, "s5");
             git(r.seed, {"push", "-q", r.bare.string(), "main"});
             git(r.work, {"fetch", "-q"});
         }},
        {"branch delete",
         [](ShallowClone& r) {
             git(r.work, {"branch", "-q", "-D", "topic"});
         }},
        {"fetch --deepen",
         [](ShallowClone& r) {
             git(r.work, {"fetch", "-q", "--deepen=1"});
         }},
        {"grafts file",
         [](ShallowClone& r) {
             // HEAD becomes a merge of its parent and the upstream; no ref moves.
             write_file(r.work / ".git" / "info" / "grafts",
                        rev(r.work, "HEAD") + " " + rev(r.work, "HEAD~1") + " " + rev(r.work, "origin/main") + "\n");
         }},
    };
    ShallowClone repo(format());
    Result<RepoSnapshot> before = read(repo.work);
    ASSERT_TRUE(before) << before.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unchanged so far: the history would be reused.
        Result<RepoSnapshot> same = read(repo.work);
        ASSERT_TRUE(same) << same.error();
        ASSERT_TRUE(same->commits.shares_store_with(before->commits));
        c.change(repo);
        Result<RepoSnapshot> reused = read(repo.work);
        ASSERT_TRUE(reused) << reused.error();
        Result<RepoSnapshot> full = read_repo_snapshot_in_full(repo.work.string());
        ASSERT_TRUE(full) << full.error();
        // The change shows in the history, so reusing it would be wrong.
        EXPECT_NE(full->commits, before->commits);
        EXPECT_FALSE(reused->commits.shares_store_with(before->commits));
        expect_same_snapshot(*reused, *full);
        before = std::move(full);
    }
}

std::vector<std::string> first_ids(const CommitList& commits, size_t n) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < std::min(n, commits.size()); ++i) ids.push_back(commits[i].hash());
    return ids;
}

// `page` is a first page of the snapshot `whole`: its newest rows (or all of
// them), no sync marks, and every other part the same, except the status's
// part when the page came before the status (then empty).
void expect_page_of(const RepoSnapshot& page, const RepoSnapshot& whole) {
    if (page.history_complete) {
        // The whole history was read first; the status was not in then.
        EXPECT_FALSE(page.status_complete);
        EXPECT_EQ(page.commits, whole.commits);
    } else {
        EXPECT_EQ(first_ids(page.commits, page.commits.size()), first_ids(whole.commits, kFirstPageCommits));
    }
    RepoSnapshot completed = page;
    completed.commits = whole.commits;
    completed.sync_marks = whole.sync_marks;
    if (!page.status_complete) {
        EXPECT_EQ(page.head, "");
        EXPECT_EQ(page.upstream, std::nullopt);
        EXPECT_TRUE(page.entries.empty());
        EXPECT_EQ(page.change_count, 0u);
        EXPECT_FALSE(page.has_ahead_behind);
        EXPECT_EQ(page.status_warning, std::nullopt);
        completed.head = whole.head;
        completed.upstream = whole.upstream;
        completed.entries = whole.entries;
        completed.change_count = whole.change_count;
        completed.ahead = whole.ahead;
        completed.behind = whole.behind;
        completed.has_ahead_behind = whole.has_ahead_behind;
    }
    expect_same_snapshot(completed, whole);
}

// The first page is the newest commits of the whole history in its order,
// read at once; the snapshot read beside it still gives the whole history,
// as a plain full read does.
TEST(RepoSnapshotFirstPage, ThePageLeadsTheWholeHistoryThatFollowsIt) {
    struct Case {
        const char* name;
        int commits;
        bool commit_graph;
    };
    const Case cases[] = {
        {"fewer commits than a page", 120, false},
        {"more commits than a page", 450, false},
        {"more commits than a page, with a commit-graph", 450, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        init_repo_as(dir.path(), "sha1");
        test::import_history(dir.path(), c.commits);
        if (c.commit_graph) git(dir.path(), {"commit-graph", "write", "--reachable"});
        write_file(dir / "f1.txt", "changed\n");

        Result<RepoSnapshot> full = read_repo_snapshot_in_full(dir.str());
        ASSERT_TRUE(full) << full.error();
        ASSERT_EQ(full->commits.size(), static_cast<size_t>(c.commits));
        const std::optional<CommitList> page = read_first_page(dir.str());
        ASSERT_TRUE(page);
        EXPECT_EQ(first_ids(*page, page->size()), first_ids(full->commits, kFirstPageCommits));

        std::vector<RepoSnapshot> handed;
        Result<RepoSnapshot> read =
            read_repo_snapshot(dir.str(), [&](RepoSnapshot p) { handed.push_back(std::move(p)); });
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(read->history_complete);
        expect_same_snapshot(*read, *full);
        // Whether a page came depends on which read ended first; one that
        // came is the state of the snapshot (but the sync marks, read after
        // it) with the first rows.
        ASSERT_LE(handed.size(), 1u);
        for (const RepoSnapshot& p : handed) expect_page_of(p, *full);
    }
}

// The first page goes out as soon as rows are in, while the status of the
// working tree is still being read (here held by a file-system monitor hook
// until the page has come): the bounded read's rows, or the whole history if
// that ended first.
TEST(RepoSnapshotFirstPage, ThePageDoesNotWaitForTheStatus) {
    TempDir dir;
    const fs::path repo = dir / "repo";
    init_repo_as(repo, "sha1");
    test::import_history(repo, 450);
    write_file(repo / "f1.txt", "changed\n");
    Result<RepoSnapshot> full = read_repo_snapshot_in_full(repo.string());
    ASSERT_TRUE(full) << full.error();
    ASSERT_FALSE(full->entries.empty());

    // Only the status asks the hook; it waits half a minute at most.
    const fs::path released = dir / "released";
    const fs::path hook = dir / "hold-status.sh";
    write_file(hook,
               fmt::format("#!/bin/sh\ni=0\nwhile [ ! -e '{}' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                           "exit 1\n",
                           released.string()));
    fs::permissions(hook, fs::perms::owner_all);
    git(repo, {"config", "core.fsmonitor", hook.string()});

    std::optional<RepoSnapshot> page;
    Result<RepoSnapshot> read = read_repo_snapshot(repo.string(), [&](RepoSnapshot p) {
        page = std::move(p);
        write_file(released, "");
    });
    ASSERT_TRUE(read) << read.error();
    expect_same_snapshot(*read, *full);
    EXPECT_TRUE(read->status_complete);
    ASSERT_TRUE(page) << "no page came before the status";
    EXPECT_FALSE(page->status_complete);
    expect_page_of(*page, *full);
}

INSTANTIATE_TEST_SUITE_P(ObjectFormats, RepoSnapshotRead, ::testing::Values("sha1", "sha256"));
INSTANTIATE_TEST_SUITE_P(ObjectFormats, SyncMarks, ::testing::Values("sha1", "sha256"));
INSTANTIATE_TEST_SUITE_P(ObjectFormats, SnapshotReuse, ::testing::Values("sha1", "sha256"));

}  // namespace
}  // namespace tovik
