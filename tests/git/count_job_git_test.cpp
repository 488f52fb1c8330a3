#include "git/count_job.hpp"

#include <gtest/gtest.h>

#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "support/status_programs.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = test::fs;

UncommittedCount count(const std::string& folder) {
    auto [tx, rx] = make_channel<UncommittedCount>();
    count_uncommitted_job(std::move(tx), folder);
    Received<UncommittedCount> got = rx.try_recv();
    EXPECT_TRUE(got.has_value());
    // Exactly one message: the sender is gone afterwards.
    EXPECT_TRUE(rx.try_recv().disconnected());
    return got.has_value() ? std::move(*got.value) : UncommittedCount(Failure{"no message"});
}

TEST(CountUncommittedJob, CountsWhatTheSnapshotLists) {
    TempDir dir;
    test::init_repo(dir.path());
    write_file(dir.path() / "a.txt", "a\n");
    write_file(dir.path() / "b.txt", "b\n");
    test::commit_all(dir.path(), "one");

    UncommittedCount clean = count(dir.str());
    ASSERT_TRUE(clean) << clean.error();
    EXPECT_EQ(clean.value(), 0u);

    // Untracked files in a new folder count one by one; a file staged and
    // changed again counts once.
    write_file(dir.path() / "new dir" / "x.txt", "x\n");
    write_file(dir.path() / "new dir" / "sub" / "y.txt", "y\n");
    write_file(dir.path() / "a.txt", "a2\n");
    write_file(dir.path() / "b.txt", "b2\n");
    test::git(dir.path(), {"add", "b.txt"});
    write_file(dir.path() / "b.txt", "b3\n");

    UncommittedCount dirty = count(dir.str());
    ASSERT_TRUE(dirty) << dirty.error();
    EXPECT_EQ(dirty.value(), 4u);
    Result<RepoSnapshot> snap = read_repo_snapshot(dir.str());
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->change_count, dirty.value());
}

TEST(CountUncommittedJob, AFolderWhoseGitWasEmptiedIsNotCountedAsTheRepositoryAroundIt) {
    TempDir dir;
    test::init_repo(dir.path());
    write_file(dir.path() / "loose.txt", "l\n");
    const fs::path inner = dir.path() / "inner";
    fs::create_directories(inner / ".git");
    write_file(inner / "x.txt", "x\n");
    ASSERT_EQ(test::git(inner, {"rev-parse", "--show-toplevel"}), dir.str() + "\n");

    UncommittedCount counted = count(test::utf8_text(inner));
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error(), kNoRepositoryOfItsOwnText);
}

// A repository on the recent list may never have been opened: nothing its
// own configuration names runs for a count, though plain git runs it.
TEST(CountUncommittedJob, RunsNoProgramTheRepositoryNames) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    for (const test::StatusProgramRow& row : test::status_program_rows()) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        test::StatusProgramRepository made;
        ASSERT_NO_FATAL_FAILURE(test::make_status_program_repository(row, dir.path(), made));

        UncommittedCount counted = count(made.repo.string());
        if (row.missing_object) {
            EXPECT_FALSE(counted);
        } else {
            ASSERT_TRUE(counted) << counted.error();
            EXPECT_EQ(counted.value(), 0u);
        }
        EXPECT_FALSE(fs::exists(made.marker)) << test::read_file(made.marker);
    }
}

// The user's filters keep running, so the count stays right; the
// repository's are left out, and a file only they would call unchanged
// counts as a change.
TEST(CountUncommittedJob, TheUsersFiltersRunAndTheRepositorysAreLeftOut) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    for (const test::FilterScopeRow& row : test::filter_scope_rows()) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        test::FilterScopeRepository made;
        ASSERT_NO_FATAL_FAILURE(test::make_filter_scope_repository(row, dir.path(), made));

        UncommittedCount counted = count(made.repo.string());
        ASSERT_TRUE(counted) << counted.error();
        EXPECT_EQ(counted.value(), row.file_changed ? 1u : 0u);
        EXPECT_EQ(fs::exists(made.user_marker), row.user_filter_runs);
        EXPECT_FALSE(fs::exists(made.repository_marker));
    }
}

TEST(CountUncommittedJob, OutsideARepositoryGivesTheFailureText) {
    TempDir dir;
    UncommittedCount result = count(dir.str());
    ASSERT_FALSE(result);
    EXPECT_TRUE(starts_with(result.error(), "Git 命令失败：")) << result.error();
}

TEST(CountUncommittedJob, GoneReceiverIsIgnored) {
    TempDir dir;
    test::init_repo(dir.path());
    auto [tx, rx] = make_channel<UncommittedCount>();
    rx.close();
    count_uncommitted_job(std::move(tx), dir.str());  // must simply return
}

}  // namespace
}  // namespace tovik
