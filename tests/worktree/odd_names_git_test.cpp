// File names that are not UTF-8, and names holding a backslash, taken from
// the snapshot as the panel takes them and handed to every operation: each
// must act on the file git named and on no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "git/snapshot.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"
#include "worktree/commit_job.hpp"
#include "worktree/diff_load.hpp"
#include "worktree/discard.hpp"
#include "worktree/gitignore.hpp"
#include "worktree/hunk_rollback.hpp"
#include "worktree/open_files.hpp"
#include "worktree/stage.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

// "notes", one byte that is no UTF-8, ".txt" ...
const std::string kOdd = "notes\xff.txt";
// ... and the name that byte decodes to with a replacement character.
const std::string kLookAlike = "notes\xef\xbf\xbd.txt";

// Names that are not UTF-8 go through narrow strings: a path object made
// from UTF-8 text would refuse them.
fs::path byte_path(const TempDir& dir, const std::string& name) { return dir.path() / fs::path(name); }

// Writes to a path already built from raw bytes, so a name that is not UTF-8 reaches the file
// system unchanged.
void write_bytes(const fs::path& path, const std::string& content) { test::write_file(path, content); }

// Each test gets its own temporary repository: the TempDir member creates the folder and SetUp
// turns it into a repository before the test body runs.
class OddNames : public ::testing::Test {
protected:
    TempDir repo{"tovik-odd-names"};
    // SetUp runs after the members are constructed, so the folder exists by the time the
    // repository is initialised in it.
    void SetUp() override { test::init_repo(repo.path()); }

    // Output is returned as git printed it; the tests ask for -z lists so that names are compared
    // as raw bytes rather than in git's quoted form.
    std::string git(const std::vector<std::string>& args) { return test::git(repo.path(), args); }
    // Goes through byte_path so a name that is not UTF-8 can still be read.
    std::string content(const std::string& name) { return test::read_file(byte_path(repo, name)); }

    // A failed read is recorded as a non-fatal failure with its error text, and an empty snapshot
    // is returned so the later checks fail on their own instead of crashing.
    RepoSnapshot snapshot() {
        Result<RepoSnapshot> read = read_repo_snapshot(repo.str());
        EXPECT_TRUE(read) << read.error();
        return read ? std::move(read.value()) : RepoSnapshot{};
    }
    // The path of the one entry of that kind, as the panel would hand it on.
    std::string entry_path(const RepoSnapshot& snap, ChangeKind kind) {
        // Every entry of the kind is collected so the count check can catch a second match; the
        // kind is printed as an integer when it fails.
        std::vector<std::string> found;
        for (const StatusEntry& entry : snap.entries)
            if (entry.kind == kind) found.push_back(entry.path);
        EXPECT_EQ(found.size(), 1u) << static_cast<int>(kind);
        // Returns an empty string when nothing matched, so callers never read from an empty
        // vector; when there are several matches the first one is used after the failure is
        // recorded.
        return found.empty() ? std::string() : found.front();
    }
    // git's -z output ends each name with a NUL, which leaves an empty last piece, and empty
    // pieces are dropped. Sorting makes the comparison independent of git's order, so "b\0a\0"
    // gives {"a", "b"}.
    std::vector<std::string> names_in(const std::string& nul_list) {
        std::vector<std::string> names;
        for (std::string_view piece : split(nul_list, '\0'))
            if (!piece.empty()) names.emplace_back(piece);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The look-alike tracked with an unstaged edit; the odd name untracked.
    void tracked_look_alike_and_untracked_odd() {
        // The commit makes the look-alike tracked, so rewriting its second line gives a Modified
        // entry. The odd file is written after the commit, so it stays untracked and is reported
        // as Added.
        write_bytes(byte_path(repo, kLookAlike), "one\ntwo\n");
        test::commit_all(repo.path(), "first");
        write_bytes(byte_path(repo, kLookAlike), "one\nTWO\n");
        write_bytes(byte_path(repo, kOdd), "odd\n");
    }
};

// The two names can look the same on screen, so the check compares the exact bytes of each
// snapshot path.
TEST_F(OddNames, TheSnapshotKeepsTheBytesGitPrinted) {
    tracked_look_alike_and_untracked_odd();
    const RepoSnapshot snap = snapshot();
    EXPECT_EQ(entry_path(snap, ChangeKind::Added), kOdd);
    EXPECT_EQ(entry_path(snap, ChangeKind::Modified), kLookAlike);
}

TEST_F(OddNames, DiscardingTheOddNameDeletesItAndLeavesTheLookAlikeWithItsEdits) {
    tracked_look_alike_and_untracked_odd();
    // The path is taken from the snapshot, not from kOdd, so the test follows git's status output
    // all the way back into an operation.
    const std::string odd = entry_path(snapshot(), ChangeKind::Added);

    // Discarding an untracked entry deletes the file. The look-alike keeps its edit, which shows
    // the job did not match the odd name against its decoded text.
    Result<RepoSnapshot> done = discard_changes_job({repo.str(), {odd}});
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(fs::exists(byte_path(repo, kOdd)));
    EXPECT_EQ(content(kLookAlike), "one\nTWO\n");

    // And the other way round: restoring the look-alike leaves the odd file.
    write_bytes(byte_path(repo, kOdd), "odd\n");
    // The odd file was written again first, so the test can check that it survives when the
    // look-alike is restored.
    ASSERT_TRUE(discard_changes_job({repo.str(), {entry_path(snapshot(), ChangeKind::Modified)}}));
    EXPECT_EQ(content(kLookAlike), "one\ntwo\n");
    EXPECT_EQ(content(kOdd), "odd\n");
}

TEST_F(OddNames, StagingEveryUnstagedEntryStagesBothDiffsThemAndCommitsTheExactName) {
    tracked_look_alike_and_untracked_odd();
    RepoSnapshot snap = snapshot();
    const std::string odd = entry_path(snap, ChangeKind::Added);

    // Each name's unstaged diff is its own file's.
    Result<DiffLoad> odd_diff = worktree_file_diff(repo.str(), odd, false, 1);
    ASSERT_TRUE(odd_diff) << odd_diff.error();
    // An untracked file diffs as a new file: its one line forms a single hunk that grows from zero
    // lines to one, under the raw bytes of its name.
    EXPECT_NE(odd_diff->text.find("+++ b/" + kOdd + "\n@@ -0,0 +1,1 @@\n+odd\n"), std::string::npos) << odd_diff->text;
    Result<DiffLoad> alike_diff = worktree_file_diff(repo.str(), entry_path(snap, ChangeKind::Modified), false, 1);
    ASSERT_TRUE(alike_diff) << alike_diff.error();
    EXPECT_NE(alike_diff->text.find("+++ b/" + kLookAlike + "\n"), std::string::npos) << alike_diff->text;
    // Only the second line changed, so it shows up as one line removed and one added.
    EXPECT_NE(alike_diff->text.find("-two\n+TWO\n"), std::string::npos) << alike_diff->text;

    // "暂存全部": every entry of the unstaged group in one request.
    std::vector<std::string> all;
    // Collects every entry flagged unstaged in one request: here both the untracked odd file and
    // the modified look-alike.
    for (const StatusEntry& entry : snap.entries)
        if (entry.unstaged) all.push_back(entry.path);
    // The third field set to true stages the paths; further down, false unstages them through the
    // same job.
    Result<RepoSnapshot> staged = stage_paths_job({repo.str(), all, true});
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(names_in(git({"diff", "--cached", "--name-only", "-z"})),
              (std::vector<std::string>{kLookAlike, kOdd}));
    // The snapshot the job returns must already show that nothing is left unstaged.
    for (const StatusEntry& entry : staged->entries) EXPECT_FALSE(entry.unstaged) << entry.path;

    // With true, the diff is read from the index, where the odd file's staged line must now be.
    Result<DiffLoad> staged_diff = worktree_file_diff(repo.str(), odd, true, 2);
    ASSERT_TRUE(staged_diff) << staged_diff.error();
    EXPECT_NE(staged_diff->text.find("+odd\n"), std::string::npos) << staged_diff->text;

    // Unstaging takes the odd name alone back out.
    ASSERT_TRUE(stage_paths_job({repo.str(), {odd}, false}));
    EXPECT_EQ(names_in(git({"diff", "--cached", "--name-only", "-z"})), std::vector<std::string>{kLookAlike});
    // Staged again so that the commit below takes both files.
    ASSERT_TRUE(stage_paths_job({repo.str(), {odd}, true}));

    // Built from a fresh snapshot so the request carries the entries as they are staged now.
    const CommitRequest request = make_commit_request(repo.str(), "both", snapshot().entries, "A", "a@example.com");
    Result<RepoSnapshot> committed = commit_job(request);
    ASSERT_TRUE(committed) << committed.error();
    // An empty entry list after the commit means neither file is left changed or untracked.
    EXPECT_TRUE(committed->entries.empty());
    EXPECT_EQ(names_in(git({"ls-tree", "-z", "--name-only", "HEAD"})), (std::vector<std::string>{kLookAlike, kOdd}));
    // The committed blob is read back under its raw name.
    EXPECT_EQ(git({"show", "HEAD:" + kOdd}), "odd\n");
}

TEST_F(OddNames, IgnoringTheOddNameIsRefusedAndTheLookAlikeGetsItsOwnRule) {
    write_bytes(byte_path(repo, kOdd), "odd\n");
    write_bytes(byte_path(repo, kLookAlike), "alike\n");
    const std::string odd = kOdd;

    // The name is not UTF-8, so it is refused. The error shows the name in displayable form, and
    // because no .gitignore exists afterwards, a refusal writes nothing.
    Result<RepoSnapshot> refused = add_to_gitignore_job({repo.str(), {odd}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "文件名不是有效的 UTF-8，不能写入 .gitignore：notes\xef\xbf\xbd.txt");
    EXPECT_FALSE(fs::exists(repo / ".gitignore"));

    Result<RepoSnapshot> ignored = add_to_gitignore_job({repo.str(), {kLookAlike}});
    ASSERT_TRUE(ignored) << ignored.error();
    // The leading slash anchors the rule, so it matches only this name at the repository root.
    EXPECT_EQ(test::read_file(repo / ".gitignore"), "/" + kLookAlike + "\n");
    // git still lists the odd file as untracked, which shows the look-alike's rule did not also
    // cover the odd name.
    EXPECT_EQ(names_in(git({"ls-files", "--others", "--exclude-standard", "-z"})),
              (std::vector<std::string>{".gitignore", kOdd}));
}

TEST_F(OddNames, OpeningHandsTheExactNameToTheLauncher) {
    tracked_look_alike_and_untracked_odd();
    const std::string odd = entry_path(snapshot(), ChangeKind::Added);
    TempDir work("tovik-odd-names-launch");
    const fs::path record = work / "record";
    platform::DesktopLaunchers launchers;
    // The shell gets the record path as $0 and the opened file as $1. It writes to a temporary
    // name and then renames it, so the polling below never reads a half-written record.
    launchers.opener = {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", record.string()};

    ASSERT_TRUE(open_worktree_file(repo.str(), odd, launchers));
    // The launcher runs as its own process, so the test polls for up to 20 seconds for the record
    // to appear.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The argument must be the repository path joined to the raw bytes of the name.
    EXPECT_EQ(test::read_file(record), repo.str() + "/" + kOdd);

    // A message names the file in displayable text.
    fs::remove(byte_path(repo, kOdd));
    // Once the file is removed the open fails, and the error must still be valid UTF-8 even though
    // the name is not.
    Status gone = open_worktree_file(repo.str(), odd, launchers);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "文件已不在工作区中：notes\xef\xbf\xbd.txt");
    EXPECT_TRUE(is_valid_utf8(gone.error()));
}

TEST_F(OddNames, AHunkRollbackTakesTheEditOutOfTheNamedFileOnly) {
    // Both files get the same committed text and the same edit, so a rollback that reached the
    // wrong file would show.
    write_bytes(byte_path(repo, kOdd), "one\ntwo\n");
    write_bytes(byte_path(repo, kLookAlike), "one\ntwo\n");
    const std::string head = test::commit_all(repo.path(), "first");
    write_bytes(byte_path(repo, kOdd), "one\nTWO\n");
    write_bytes(byte_path(repo, kLookAlike), "one\nTWO\n");

    const RepoSnapshot snap = snapshot();
    ASSERT_EQ(snap.entries.size(), 2u);
    // There are two entries; this picks the one whose path equals kOdd byte for byte.
    const std::string odd = snap.entries[0].path == kOdd ? snap.entries[0].path : snap.entries[1].path;
    Result<DiffLoad> diff = worktree_file_diff(repo.str(), odd, false, 1);
    ASSERT_TRUE(diff) << diff.error();

    // Rolls back the first hunk of the odd file's unstaged diff, with the diff text passed along
    // to the job.
    HunkRollbackRequest request{HunkScopeHunk{0}, HunkSourceUnstaged{odd}, diff->text, "@@", head, "main"};
    OperationResult result = rollback_hunk_job(request, repo.str());
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    // Only the odd file returns to its committed text; the look-alike keeps its edit.
    EXPECT_EQ(content(kOdd), "one\ntwo\n");
    EXPECT_EQ(content(kLookAlike), "one\nTWO\n");
    EXPECT_EQ(hunk_rollback_confirm_texts(request).file_line, "文件：notes\xef\xbf\xbd.txt");
}

// git's diff quotes a name holding a control character, a double quote or a
// backslash whatever core.quotePath says; its hunks go back all the same.
TEST_F(OddNames, AHunkOfANameGitQuotesInItsDiffGoesBack) {
    struct Row {
        std::string name;
        bool quoted;  // the diff's "--- " line names it in quotes
    };
    // Only the first name is printed unquoted when core.quotePath is off; each of the others holds
    // a tab, a double quote, a backslash or a newline.
    const Row rows[] = {
        {"文档 一.txt", false},    {"tab\there.txt", true}, {"say \"hi\".txt", true},
        {"back\\slash.txt", true}, {"new\nline.txt", true}, {"文档/子\t目录.txt", true},
    };
    // The first and last lines are edited with nine unchanged lines between them. With git's
    // default three lines of context, the edits fall into two separate hunks, so hunk index 1 is
    // the last-line edit.
    const std::string kMiddle = "2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    for (const Row& row : rows) {
        // Prints the name with its escapes, so a failure shows which row it came from.
        SCOPED_TRACE(testing::PrintToString(row.name));
        // Each row gets a fresh repository, so no row sees another row's files.
        TempDir dir("tovik-quoted-name");
        test::init_repo(dir.path());
        const fs::path file = dir.path() / fs::path(row.name);
        write_bytes(file, "first\n" + kMiddle + "last\n");
        const std::string head = test::commit_all(dir.path(), "first");
        write_bytes(file, "FIRST\n" + kMiddle + "LAST\n");
        // The quoting expectation is checked against git's own output, so each row's flag is
        // confirmed rather than assumed.
        const std::string plain = test::git(dir.path(), {"-c", "core.quotePath=false", "diff", "--", row.name});
        EXPECT_EQ(plain.find("\n--- \"a/") != std::string::npos, row.quoted) << plain;

        Result<DiffLoad> diff = worktree_file_diff(dir.str(), row.name, false, 1);
        ASSERT_TRUE(diff) << diff.error();
        // Rolling back hunk 1 restores the last line and leaves the first-line edit in place.
        HunkRollbackRequest request{HunkScopeHunk{1}, HunkSourceUnstaged{row.name}, diff->text, "@@", head, "main"};
        OperationResult result = rollback_hunk_job(request, dir.str());
        ASSERT_TRUE(result.ok()) << result.outcome.error();
        EXPECT_EQ(test::read_file(file), "FIRST\n" + kMiddle + "last\n");

        // The commit's diff offers its hunk for rollback too.
        const std::string commit = test::commit_all(dir.path(), "edit");
        Result<DiffLoad> in_commit = commit_diff_in_root(dir.str(), commit, row.name, 0);
        ASSERT_TRUE(in_commit) << in_commit.error();
        EXPECT_EQ(in_commit->hunk_states, std::vector<HunkState>{HunkState::Revertible}) << in_commit->text;
    }
}

// On this platform a backslash is one more character of a file name.
TEST_F(OddNames, ABackslashNameShowsItsDiffIsIgnoredExactlyAndIsDiscarded) {
    // c\d.txt is tracked and then edited, while a\b.txt and e\f.txt are untracked. a/b.txt is the
    // path a\b.txt would become if the backslash were read as a separator, so any confusion
    // between the two would show.
    write_bytes(repo / "c\\d.txt", "one\n");
    test::commit_all(repo.path(), "first");
    write_bytes(repo / "c\\d.txt", "ONE\n");
    write_bytes(repo / "a\\b.txt", "x\n");
    write_bytes(repo / "e\\f.txt", "y\n");
    write_bytes(repo / "a" / "b.txt", "not this one\n");

    Result<DiffLoad> diff = worktree_file_diff(repo.str(), "a\\b.txt", false, 1);
    ASSERT_TRUE(diff) << diff.error();
    // The returned text names the file with a single unquoted backslash.
    EXPECT_EQ(diff->text, "diff --git a/a\\b.txt b/a\\b.txt\nnew file mode 100644\n--- /dev/null\n+++ b/a\\b.txt\n"
                          "@@ -0,0 +1,1 @@\n+x\n");

    ASSERT_TRUE(add_to_gitignore_job({repo.str(), {"e\\f.txt"}}));
    // In .gitignore a backslash escapes the next character, so it is written twice to stand for
    // one literal backslash.
    EXPECT_EQ(test::read_file(repo / ".gitignore"), "/e\\\\f.txt\n");
    // e\f.txt is no longer listed, while both a\b.txt and the real a/b.txt still are.
    EXPECT_EQ(names_in(git({"ls-files", "--others", "--exclude-standard", "-z"})),
              (std::vector<std::string>{".gitignore", "a/b.txt", "a\\b.txt"}));

    // One request deletes the untracked a\b.txt and restores c\d.txt, and it must not touch
    // a/b.txt.
    Result<RepoSnapshot> discarded = discard_changes_job({repo.str(), {"a\\b.txt", "c\\d.txt"}});
    ASSERT_TRUE(discarded) << discarded.error();
    EXPECT_FALSE(fs::exists(repo / "a\\b.txt"));
    EXPECT_EQ(test::read_file(repo / "a" / "b.txt"), "not this one\n");
    EXPECT_EQ(test::read_file(repo / "c\\d.txt"), "one\n");
}

}  // namespace
}  // namespace tovik
