/*
 * Tests, against real git repositories built in temporary folders, how per-file and per-commit
 * diffs are loaded into DiffLoad records (key, text, hunk states, generation), the notices that
 * replace a diff for untracked, binary, oversized or empty cases, how loaded text parses into
 * numbered lines, and the background jobs that send one result on a channel. Most tests make a
 * repository with test::init_repo, write and commit files, then compare the loader's output with
 * literal text or with what plain git prints for the same diff. The helper diff_text checks each
 * working-tree load's key and generation before returning its text. The hunk-state tests also
 * check that no temporary patch file of this process is left in the temp directory.
 */
#include "worktree/diff_load.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include <unistd.h>

#include "support/test_support.hpp"
#include "util/text.hpp"
#include "worktree/diff_parse.hpp"
#include "worktree/hunk_patch.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using S = HunkState;

// The temporary patch files of this process (other test processes may be
// writing their own at the same time).
std::set<std::string> hunk_patch_files() {
    // Only names carrying this process id count, so patch files written at the same time by other
    // test processes never make a test fail; with pid 4321 the prefix is "tovik-hunk-4321-".
    const std::string own = "tovik-hunk-" + std::to_string(::getpid()) + "-";
    std::set<std::string> names;
    // A single non-recursive pass over the system temp directory; returning a set lets callers
    // simply test it for emptiness before and after.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (starts_with(name, own)) names.insert(name);
    }
    return names;
}

// Loads one working-tree diff with generation 7 and checks the envelope: the key must equal
// worktree_diff_key for the same path and side, the generation must come back as 7, and
// working-tree diffs carry no hunk states.
std::string diff_text(const std::string& root, const std::string& path, bool staged) {
    auto load = worktree_file_diff_in_root(root, path, staged, 7);
    EXPECT_TRUE(load) << load.error();
    // On a failed load the failure is already recorded, and an empty string is returned so the
    // caller's comparison fails too, instead of dereferencing an error result.
    if (!load) return {};
    EXPECT_EQ(load->key, worktree_diff_key(path, staged));
    EXPECT_EQ(load->generation, 7u);
    EXPECT_TRUE(load->hunk_states.empty());
    return load->text;
}

// A working-tree key is the side prefix plus the path exactly as given, backslash included; a
// commit key ends in "*" when no single file is chosen.
TEST(DiffKeys, Forms) {
    EXPECT_EQ(worktree_diff_key("a\\b.txt", true), "staged:a\\b.txt");
    EXPECT_EQ(worktree_diff_key("x", false), "unstaged:x");
    EXPECT_EQ(commit_diff_key("abc", std::nullopt), "commit:abc:*");
    EXPECT_EQ(commit_diff_key("abc", std::string("d/e")), "commit:abc:d/e");
}

// The aggregate fields are key, text, hunk states and generation, in that order; acceptance needs
// both the same generation and the byte-identical key, so even a trailing space makes another key.
TEST(DiffLoadAccepted, OnlyCurrentGenerationAndKey) {
    const DiffLoad load{"unstaged:a", "t", {}, 5};
    EXPECT_TRUE(diff_load_accepted(load, 5, "unstaged:a"));
    EXPECT_FALSE(diff_load_accepted(load, 6, "unstaged:a"));
    EXPECT_FALSE(diff_load_accepted(load, 5, "staged:a"));
    EXPECT_FALSE(diff_load_accepted(load, 5, "unstaged:a "));
}

// Untracked files get a made-up new-file patch: the CRLF file's lines appear without their
// carriage returns, the empty file gets a "+1,0" header and an "(empty file)" line, the NUL byte
// makes bin.dat a binary notice with its 5-byte size, and the spaced non-ASCII name stays
// unquoted.
TEST(WorktreeFileDiff, UntrackedFiles) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "n.txt", "l1\r\nl2\r\nl3\r\n");
    test::write_file(dir / "e.txt", "");
    test::write_file(dir / "bin.dat", std::string("ab\0cd", 5));
    test::write_file(dir / "中文 名.txt", "x\ty");  // no final line feed
    EXPECT_EQ(diff_text(dir.str(), "n.txt", false),
              "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1,3 @@\n"
              "+l1\n+l2\n+l3\n");
    EXPECT_EQ(diff_text(dir.str(), "e.txt", false),
              "diff --git a/e.txt b/e.txt\nnew file mode 100644\n--- /dev/null\n+++ b/e.txt\n@@ -0,0 +1,0 @@\n"
              "(empty file)\n");
    EXPECT_EQ(diff_text(dir.str(), "bin.dat", false), "未跟踪二进制文件：bin.dat（5 字节）");
    // The file has no final line feed, yet the made-up patch shows "+x\ty" with a plain newline
    // and no "No newline" marker, and the tab is kept as a byte.
    EXPECT_EQ(diff_text(dir.str(), "中文 名.txt", false),
              "diff --git a/中文 名.txt b/中文 名.txt\nnew file mode 100644\n--- /dev/null\n+++ b/中文 名.txt\n"
              "@@ -0,0 +1,1 @@\n+x\ty\n");
    // A staged diff is never replaced by the untracked-file patch.
    EXPECT_EQ(diff_text(dir.str(), "n.txt", true), "该文件没有已暂存的差异。");
}

// untracked_file_patch is called directly here, with no repository, so only the name and content
// shape the text.
TEST(WorktreeFileDiff, BackslashIsPartOfTheNameInThePatchHeader) {
    // Here "\" is an ordinary name byte (only Windows reads it as a
    // separator and writes "/" in the header).
    EXPECT_EQ(untracked_file_patch("d\\f.txt", "a\n"),
              "diff --git a/d\\f.txt b/d\\f.txt\nnew file mode 100644\n--- /dev/null\n+++ b/d\\f.txt\n"
              "@@ -0,0 +1,1 @@\n+a\n");
    // "a\n\nb" counts as three lines: the empty middle line becomes a lone "+", and the last line
    // without a line feed still ends in "\n" with no marker.
    EXPECT_EQ(untracked_file_patch("f", "a\n\nb"), "diff --git a/f b/f\nnew file mode 100644\n--- /dev/null\n+++ b/f\n"
                                                   "@@ -0,0 +1,3 @@\n+a\n+\n+b\n");
}

// The untracked bound kUntrackedDiffMaxBytes is 64 MiB, 67108864 bytes, as the over.txt notice's
// size of 67108865 shows.
TEST(WorktreeFileDiff, UntrackedContentIsJudgedByItsFirst8000BytesAndNotReadPast64MiB) {
    TempDir dir;
    test::init_repo(dir.path());
    // A NUL past the first 8,000 bytes leaves the file text, as for git.
    std::string late(8000, 'a');
    // The NUL sits at offset 8000, the 8001st byte, just outside the window that decides binary or
    // text, so the file still gets a text patch.
    late += std::string("\0\n", 2);
    test::write_file(dir / "late.txt", late);
    EXPECT_TRUE(starts_with(diff_text(dir.str(), "late.txt", false),
                            "diff --git a/late.txt b/late.txt\nnew file mode 100644\n"));

    // Sparse files of a terabyte, more than any machine's memory: text at
    // the start and zeros after it is too large to show; zeros from the
    // start are binary. Neither is read whole, nor is room made for it.
    const uint64_t big = 1ull << 40;
    std::string lines;
    while (lines.size() < 8000) lines += "some text\n";
    // "some text\n" is 10 bytes, so the loop stops at 800 lines, exactly 8000 bytes of text with
    // no NUL in the judged window.
    test::write_file(dir / "big.txt", lines);
    // Growing the file to 2^40 bytes leaves zeros after the text; only the reported size,
    // 1099511627776, shows up in the notice.
    fs::resize_file(dir / "big.txt", big);
    test::write_file(dir / "zeros.bin", "");
    // This file is zeros from its first byte, so its head already holds NULs.
    fs::resize_file(dir / "zeros.bin", big);
    // One byte past the bound is already too much.
    test::write_file(dir / "over.txt", lines);
    fs::resize_file(dir / "over.txt", kUntrackedDiffMaxBytes + 1);

    // A text head with a size past the bound gives the too-large notice, while zeros.bin of the
    // same size gets the binary notice, so the binary judgement of the head wins over the size
    // check for it.
    EXPECT_EQ(diff_text(dir.str(), "big.txt", false), "未跟踪文件超过 64 MiB，不显示其内容：big.txt（1099511627776 字节）");
    EXPECT_EQ(diff_text(dir.str(), "zeros.bin", false), "未跟踪二进制文件：zeros.bin（1099511627776 字节）");
    EXPECT_EQ(diff_text(dir.str(), "over.txt", false), "未跟踪文件超过 64 MiB，不显示其内容：over.txt（67108865 字节）");
}

// Symbolic links are shown by their target text with mode 120000, a one-line "@@ -0,0 +1 @@" hunk
// and a "No newline" marker; dangling, self-referencing and directory links all take this path.
TEST(WorktreeFileDiff, AnUntrackedLinkShowsItsTargetAsGitShowsANewLink) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "folder" / "inside.txt", "x\n");
    test::commit_all(dir.path(), "first");
    fs::create_symlink("no/such/file", dir / "dangling");
    fs::create_symlink("loop", dir / "loop");
    fs::create_directory_symlink("folder", dir / "to-folder");
    // Each initializer-list element converts to a std::string so it can be concatenated into the
    // expected header.
    for (const std::string link : {"dangling", "loop", "to-folder"}) {
        const std::string target = fs::read_symlink(dir / link).string();
        const std::string shown = diff_text(dir.str(), link, false);
        EXPECT_EQ(shown, "diff --git a/" + link + " b/" + link + "\nnew file mode 120000\n--- /dev/null\n+++ b/" + link +
                             "\n@@ -0,0 +1 @@\n+" + target + "\n\\ No newline at end of file\n");
        // git's own diff of the link once it is announced, without its
        // index line, is the same text.
        test::git(dir.path(), {"add", "--intent-to-add", "--", link});
        const std::string git_diff = test::git(dir.path(), {"diff", "--no-color", "--", link});
        std::string from_git;
        // split_lines drops each line's newline, so it is added back to rebuild git's text minus
        // its index line.
        for (std::string_view line : split_lines(git_diff)) {
            if (!starts_with(line, "index ")) from_git += std::string(line) + "\n";
        }
        EXPECT_EQ(shown, from_git);
    }
}

// ignored.log is tracked before .gitignore can hide it, and editing it later must not change what
// a.txt shows: a.txt itself is unchanged on both sides, so each side gives its no-difference
// notice.
TEST(WorktreeFileDiff, TrackedFilesAndNoDiffTexts) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "a.txt", "one\n\ntwo\n");
    test::write_file(dir / "ignored.log", "x\n");
    test::write_file(dir / ".gitignore", "*.log\n");
    test::commit_all(dir.path(), "init");
    test::write_file(dir / "ignored.log", "y\n");
    EXPECT_EQ(diff_text(dir.str(), "a.txt", false), "该文件没有未暂存的差异。");
    EXPECT_EQ(diff_text(dir.str(), "a.txt", true), "该文件没有已暂存的差异。");

    // A user's settings must not change what is parsed.
    test::git(dir.path(), {"config", "diff.noprefix", "true"});
    test::git(dir.path(), {"config", "color.diff", "always"});
    test::git(dir.path(), {"config", "diff.mnemonicPrefix", "true"});
    test::git(dir.path(), {"config", "diff.external", "/bin/false"});
    test::git(dir.path(), {"config", "diff.suppressBlankEmpty", "true"});
    test::write_file(dir / "a.txt", "one\n\nTWO\n");
    // The index now holds "TWO" and the working tree adds "three", so the unstaged diff (index to
    // working tree) shows only "+three" and the staged diff (HEAD to index) shows the two-to-TWO
    // change.
    test::git(dir.path(), {"add", "a.txt"});
    test::write_file(dir / "a.txt", "one\n\nTWO\nthree\n");
    const std::string unstaged = diff_text(dir.str(), "a.txt", false);
    EXPECT_TRUE(starts_with(unstaged, "diff --git a/a.txt b/a.txt\n")) << unstaged;
    EXPECT_NE(unstaged.find("\n--- a/a.txt\n+++ b/a.txt\n@@ -1,3 +1,4 @@\n one\n \n TWO\n+three\n"), std::string::npos)
        << unstaged;
    const std::string staged = diff_text(dir.str(), "a.txt", true);
    EXPECT_NE(staged.find("\n-two\n+TWO\n"), std::string::npos) << staged;
    // No ESC byte means color.diff=always did not reach the staged text either.
    EXPECT_EQ(staged.find('\x1b'), std::string::npos);
}

// git shows a conflicted file as a combined diff: two marker columns, the
// ours side's and the theirs side's, and "@@@" headers. Its lines are
// classified and numbered like a plain diff's, never as headers.
TEST(WorktreeFileDiff, AConflictedFileIsACombinedDiffOfNumberedLines) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "a.txt", "top\nmiddle\nend\n");
    test::commit_all(dir.path(), "base");
    test::git(dir.path(), {"switch", "-q", "-c", "other"});
    test::write_file(dir / "a.txt", "top\ntheirs\nend\n");
    test::commit_all(dir.path(), "theirs");
    test::git(dir.path(), {"switch", "-q", "-"});
    test::write_file(dir / "a.txt", "top\nours\nend\n");
    test::commit_all(dir.path(), "ours");
    // The merge stops on the conflict with a nonzero exit, which test::git reports by throwing.
    EXPECT_THROW(test::git(dir.path(), {"merge", "-q", "other"}), std::runtime_error);  // the conflict

    // A conflicted file's unstaged diff is git's combined form, starting with "diff --cc" rather
    // than "diff --git".
    const std::string text = diff_text(dir.str(), "a.txt", false);
    ASSERT_TRUE(starts_with(text, "diff --cc a.txt\n")) << text;
    const ParsedDiff parsed = parse_diff(text);
    struct Row {
        DiffLineKind kind;
        std::optional<uint64_t> old_number;
        std::optional<uint64_t> new_number;
        std::string markers;
        std::string text;
    };
    using K = DiffLineKind;
    const std::vector<Row> hunk = {
        {K::HunkHeaderLine, {}, {}, "", "@@@ -1,3 -1,3 +1,7 @@@"},
        {K::Context, 1, 1, "  ", "top"},
        {K::Addition, {}, 2, "++", "<<<<<<< HEAD"},
        {K::Addition, 2, 3, " +", "ours"},  // ours only: the first parent has it
        {K::Addition, {}, 4, "++", "======="},
        {K::Addition, {}, 5, "+ ", "theirs"},
        {K::Addition, {}, 6, "++", ">>>>>>> other"},
        {K::Context, 3, 7, "  ", "end"},
    };
    // Everything before the hunk is taken as file header, so `first` is the count of leading lines
    // that must all be Other.
    ASSERT_GE(parsed.lines().size(), hunk.size());
    const size_t first = parsed.lines().size() - hunk.size();
    for (size_t i = 0; i < first; ++i) EXPECT_EQ(parsed.lines()[i].kind, K::Other) << parsed.lines()[i].text;
    for (size_t i = 0; i < hunk.size(); ++i) {
        const DiffLine& line = parsed.lines()[first + i];
        SCOPED_TRACE(line.text);
        EXPECT_EQ(line.kind, hunk[i].kind);
        EXPECT_EQ(line.old_number, hunk[i].old_number);
        EXPECT_EQ(line.new_number, hunk[i].new_number);
        EXPECT_EQ(line.markers, hunk[i].markers);
        EXPECT_EQ(line.text, hunk[i].text);
        // hunk_index stays empty for every combined line, header included.
        EXPECT_FALSE(line.hunk_index);  // nothing to take back on its own
    }
    EXPECT_EQ(parsed.marker_columns, 2u);
    // Nor does the file offer hunk rollback.
    EXPECT_EQ(count_hunk_headers(text), 0u);
}

// Failures surface as error results: a nested repository is a folder, so reading it as an
// untracked file fails with the OS error text, and a folder outside any repository makes the git
// command itself fail.
TEST(WorktreeFileDiff, Failures) {
    TempDir dir;
    test::init_repo(dir.path());
    // An untracked nested repository is listed as "nested/" but is no file.
    test::init_repo(dir.path() / "nested");
    auto unreadable = worktree_file_diff_in_root(dir.str(), "nested/", false, 1);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "无法读取未跟踪文件 nested/：Is a directory (os error 21)");

    TempDir plain;
    auto outside = worktree_file_diff_in_root(plain.str(), "f", false, 1);
    ASSERT_FALSE(outside);
    EXPECT_TRUE(starts_with(outside.error(), "Git 命令失败：")) << outside.error();
}

// A file of 12 lines changed at lines 2 and 11, far enough apart for two hunks.
std::string twelve(const std::string& at2, const std::string& at11) {
    std::string out;
    for (int i = 1; i <= 12; ++i) {
        if (i == 2) out += at2 + "\n";
        else if (i == 11) out += at11 + "\n";
        else out += "line" + std::to_string(i) + "\n";
    }
    return out;
}

// A commit file's hunk states are judged against the working tree: Revertible while the tree still
// has the commit's change, RolledBack when the tree is back at the pre-commit text, NotRevertible
// once those lines differ from both.
TEST(CommitDiff, HunkStatesFollowTheWorkingTree) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "f.txt", twelve("line2", "line11"));
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "f.txt", twelve("CHANGED2", "CHANGED11"));
    const std::string commit = test::commit_all(dir.path(), "two hunks");
    // Precondition for the final check: no patch file of this process exists before the loads run.
    ASSERT_TRUE(hunk_patch_files().empty());

    // Each load must carry exactly one state per hunk header in its text, with key and generation
    // passed through.
    auto states_now = [&] {
        auto load = commit_diff_in_root(dir.str(), commit, std::string("f.txt"), 3);
        EXPECT_TRUE(load) << load.error();
        if (!load) return std::vector<S>{};
        EXPECT_EQ(load->key, "commit:" + commit + ":f.txt");
        EXPECT_EQ(load->generation, 3u);
        EXPECT_EQ(count_hunk_headers(load->text), load->hunk_states.size());
        return load->hunk_states;
    };

    EXPECT_EQ(states_now(), (std::vector<S>{S::Revertible, S::Revertible}));
    test::write_file(dir / "f.txt", twelve("CHANGED2", "line11"));  // second hunk reverted by hand
    EXPECT_EQ(states_now(), (std::vector<S>{S::Revertible, S::RolledBack}));
    // "edited later" matches neither side of the commit's second hunk, so it can no longer be
    // taken back.
    test::write_file(dir / "f.txt", twelve("CHANGED2", "edited later"));
    EXPECT_EQ(states_now(), (std::vector<S>{S::Revertible, S::NotRevertible}));
    // The index plays no part: staging the edit changes nothing.
    test::git(dir.path(), {"add", "f.txt"});
    EXPECT_EQ(states_now(), (std::vector<S>{S::Revertible, S::NotRevertible}));

    // The whole commit carries no states.
    auto whole = commit_diff_in_root(dir.str(), commit, std::nullopt, 4);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->key, "commit:" + commit + ":*");
    EXPECT_TRUE(whole->hunk_states.empty());
    EXPECT_EQ(count_hunk_headers(whole->text), 2u);

    EXPECT_TRUE(hunk_patch_files().empty());  // every temporary patch was removed
}

// Hunks of added, deleted and mode-changed files are all NotRevertible, while the
// rename-with-edit, taken alone, has a revertible hunk.
TEST(CommitDiff, SpecialFileChangesAreNotRevertible) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "old.txt", "a\nb\nc\nd\ne\nf\n");
    test::write_file(dir / "gone.txt", "g\n");
    test::write_file(dir / "mode.sh", "echo\n");
    test::commit_all(dir.path(), "base");

    test::git(dir.path(), {"mv", "old.txt", "new.txt"});
    // Five of six lines stay the same, enough for git to pair old.txt and new.txt as a rename with
    // an edit of the last line.
    test::write_file(dir / "new.txt", "a\nb\nc\nd\ne\nF\n");
    test::git(dir.path(), {"rm", "-q", "gone.txt"});
    test::write_file(dir / "added.txt", "1\n2\n");
    test::write_file(dir / "mode.sh", "echo hi\n");
    fs::permissions(dir / "mode.sh", fs::perms::owner_exec, fs::perm_options::add);
    const std::string commit = test::commit_all(dir.path(), "special");

    const std::string whole_patch = commit_patch(dir.str(), commit, std::nullopt).value();
    EXPECT_NE(whole_patch.find("rename from old.txt"), std::string::npos) << whole_patch;
    EXPECT_NE(whole_patch.find("new mode 100755"), std::string::npos) << whole_patch;

    // Each special file must still have hunks so that the NotRevertible check below covers at
    // least one state.
    for (const char* path : {"added.txt", "gone.txt", "mode.sh"}) {
        auto load = commit_diff_in_root(dir.str(), commit, std::string(path), 0);
        ASSERT_TRUE(load) << load.error();
        ASSERT_FALSE(load->hunk_states.empty()) << path << "\n" << load->text;
        for (S s : load->hunk_states) EXPECT_EQ(s, S::NotRevertible) << path;
    }
    // The rename's own change, cut out of the whole commit's diff, is an
    // edit of new.txt like any other.
    const size_t at = whole_patch.find("diff --git a/old.txt b/new.txt");
    ASSERT_NE(at, std::string::npos);
    const size_t next = whole_patch.find("diff --git ", at + 1);
    const std::string rename_only = whole_patch.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // compute_hunk_states gets only the rename's text, which turns out Revertible like any other
    // edit of new.txt.
    auto states = compute_hunk_states(dir.str(), rename_only);
    EXPECT_EQ(states, (std::vector<S>{S::Revertible}));
}

TEST(CommitDiff, ARenamedFileShowsTheRenameWithItsOwnChange) {
    TempDir dir;
    test::init_repo(dir.path());
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += std::to_string(i) + "\n";
    test::write_file(dir / "old.txt", forty);
    test::commit_all(dir.path(), "a");
    test::git(dir.path(), {"mv", "old.txt", "new.txt"});
    std::string changed = forty;
    // find returns the newline before "20", so + 1 points at "20" and its two characters are
    // replaced by "twenty".
    changed.replace(changed.find("\n20\n") + 1, 2, "twenty");
    test::write_file(dir / "new.txt", changed);
    const std::string commit = test::commit_all(dir.path(), "b");
    // git pairs the two names only when both are in the pathspec.
    EXPECT_EQ(test::git(dir.path(), {"diff", "--name-status", "--find-renames", "HEAD~1", "HEAD"}).substr(0, 1), "R");
    EXPECT_NE(
        test::git(dir.path(), {"diff", "--find-renames", "HEAD~1", "HEAD", "--", "new.txt"}).find("new file mode"),
        std::string::npos);

    // The loader shows the rename headers and no new-file header, so it brings the old name in
    // with the new one.
    auto load = commit_diff_in_root(dir.str(), commit, std::string("new.txt"), 0);
    ASSERT_TRUE(load) << load.error();
    EXPECT_NE(load->text.find("\nrename from old.txt\nrename to new.txt\n"), std::string::npos) << load->text;
    EXPECT_EQ(load->text.find("new file mode"), std::string::npos) << load->text;
    EXPECT_EQ(hunk_headers_of(load->text), (std::vector<HunkHeader>{{17, 17, 7, 7}})) << load->text;
    EXPECT_NE(load->text.find("\n-20\n+twenty\n"), std::string::npos) << load->text;
    EXPECT_EQ(load->hunk_states, (std::vector<S>{S::Revertible}));
}

TEST(CommitDiff, RootEmptyAndMergeCommits) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "f.txt", "one\ntwo\n");
    const std::string root_commit = test::commit_all(dir.path(), "root");

    // A root commit is compared with nothing, so the file is a new file; git's index line is kept
    // here, unlike in the made-up untracked patch.
    auto root_patch = commit_patch(dir.str(), root_commit, std::string("f.txt"));
    ASSERT_TRUE(root_patch) << root_patch.error();
    EXPECT_EQ(root_patch.value(),
              "diff --git a/f.txt b/f.txt\nnew file mode 100644\nindex 0000000..814f4a4\n--- /dev/null\n+++ b/f.txt\n"
              "@@ -0,0 +1,2 @@\n+one\n+two\n");

    test::git(dir.path(), {"commit", "-q", "--allow-empty", "-m", "empty"});
    // rev-parse prints the 40 hex digits and a newline; substr keeps just the digits.
    const std::string empty = test::git(dir.path(), {"rev-parse", "HEAD"}).substr(0, 40);
    // An empty commit's file diff is a notice, not an error, and carries no states; the
    // whole-commit patch equals kEmptyCommitDiff.
    auto empty_load = commit_diff_in_root(dir.str(), empty, std::string("f.txt"), 0);
    ASSERT_TRUE(empty_load) << empty_load.error();
    EXPECT_EQ(empty_load->text, "该提交没有可显示的文本差异（可能是空提交或二进制变更）。");
    EXPECT_TRUE(empty_load->hunk_states.empty());
    EXPECT_EQ(commit_patch(dir.str(), empty, std::nullopt).value(), kEmptyCommitDiff);

    // A merge is compared with its first parent only.
    test::git(dir.path(), {"checkout", "-q", "-b", "side"});
    test::write_file(dir / "side.txt", "s\n");
    test::commit_all(dir.path(), "side");
    // Checking out "main" depends on test::init_repo naming its first branch that.
    test::git(dir.path(), {"checkout", "-q", "main"});
    test::write_file(dir / "main.txt", "m\n");
    test::commit_all(dir.path(), "main");
    test::git(dir.path(), {"merge", "-q", "--no-ff", "-m", "merge", "side"});
    const std::string merge = test::git(dir.path(), {"rev-parse", "HEAD"}).substr(0, 40);
    // Against the first parent, side.txt is new and main.txt is already there, so only side.txt
    // appears.
    const std::string merged = commit_patch(dir.str(), merge, std::nullopt).value();
    EXPECT_NE(merged.find("+++ b/side.txt"), std::string::npos) << merged;
    EXPECT_EQ(merged.find("main.txt"), std::string::npos) << merged;

    // A well-formed hash naming no object makes git fail, which comes back as an error result with
    // the git-failure prefix.
    auto bad = commit_patch(dir.str(), "0123456789012345678901234567890123456789", std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(starts_with(bad.error(), "Git 命令失败：")) << bad.error();
}

// By default git quotes non-ASCII path bytes in headers; here the header must carry the raw name,
// and the hunk stays Revertible.
TEST(CommitDiff, NonAsciiNameKeepsHunksRevertible) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "文档.txt", "a\nb\n");
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "文档.txt", "a\nB\n");
    const std::string commit = test::commit_all(dir.path(), "edit");
    auto load = commit_diff_in_root(dir.str(), commit, std::string("文档.txt"), 0);
    ASSERT_TRUE(load) << load.error();
    EXPECT_TRUE(starts_with(load->text, "diff --git a/文档.txt b/文档.txt\n")) << load->text;
    EXPECT_EQ(load->hunk_states, (std::vector<S>{S::Revertible}));
}

// Every line differs between the versions, so each diff is larger than kBound yet far smaller than
// kDiffMaxBytes, and the passed bound alone decides between notice and text.
TEST(DiffBound, ADiffPastTheBoundNamesTheFileAndItsSizeAndKeepsNoHunk) {
    TempDir dir;
    test::init_repo(dir.path());
    auto lines = [](const char* mark) {
        std::string text;
        for (int i = 1; i <= 400; ++i) text += "line " + std::to_string(i) + " " + mark + "\n";
        return text;
    };
    test::write_file(dir / "big.txt", lines("old"));
    test::write_file(dir / "gone.txt", lines("gone"));
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "big.txt", lines("committed"));
    const std::string commit = test::commit_all(dir.path(), "every line");
    test::write_file(dir / "big.txt", lines("staged!"));
    test::git(dir.path(), {"add", "big.txt"});
    test::write_file(dir / "big.txt", lines("in the working tree"));
    fs::remove(dir / "gone.txt");

    constexpr uint64_t kBound = 4096;
    // cat-file -s gives the byte size of a stored blob, as needed for notices about index or
    // commit versions and for the deleted file.
    auto size_of = [&](const std::string& spec) {
        return std::stoull(test::git(dir.path(), {"cat-file", "-s", spec}));
    };
    struct Case {
        const char* what;
        std::vector<std::string> git_diff;  // the same diff from plain git
        std::function<Result<DiffLoad>(uint64_t bound)> load;
        std::string notice;
    };
    // The sizes named differ by case: the working-tree file for unstaged, the index blob for
    // staged and for the deleted file, the commit's blob for one commit file, and none for the
    // whole commit.
    const Case cases[] = {
        {"unstaged",
         {"diff"},
         [&](uint64_t bound) {
             return worktree_file_diff_in_root(dir.str(), "big.txt", false, 1, std::nullopt, bound);
         },
         diff_too_large_text("big.txt", fs::file_size(dir / "big.txt"), kBound)},
        {"staged",
         {"diff", "--cached"},
         [&](uint64_t bound) { return worktree_file_diff_in_root(dir.str(), "big.txt", true, 1, std::nullopt, bound); },
         diff_too_large_text("big.txt", size_of(":big.txt"), kBound)},
        {"deleted",
         {"diff", "--", "gone.txt"},
         [&](uint64_t bound) {
             return worktree_file_diff_in_root(dir.str(), "gone.txt", false, 1, std::nullopt, bound);
         },
         diff_too_large_text("gone.txt", size_of(":gone.txt"), kBound)},
        {"commit file",
         {"diff", commit + "~1", commit, "--", "big.txt"},
         [&](uint64_t bound) { return commit_diff_in_root(dir.str(), commit, std::string("big.txt"), 1, bound); },
         diff_too_large_text("big.txt", size_of(commit + ":big.txt"), kBound)},
        {"whole commit",
         {"diff", commit + "~1", commit},
         [&](uint64_t bound) { return commit_diff_in_root(dir.str(), commit, std::nullopt, 1, bound); },
         commit_diff_too_large_text(kBound)},
    };
    for (const Case& c : cases) {
        const std::string from_git = test::git(dir.path(), c.git_diff);
        // These two checks make sure the bound is passed because of kBound and not because of the
        // overall maximum.
        ASSERT_GT(from_git.size(), kBound) << c.what;
        ASSERT_LT(from_git.size(), kDiffMaxBytes) << c.what;

        Result<DiffLoad> bounded = c.load(kBound);
        ASSERT_TRUE(bounded) << c.what << ": " << bounded.error();
        EXPECT_EQ(bounded->text, c.notice) << c.what;
        // A notice in place of the text keeps no hunk states, so nothing can be reverted from it.
        EXPECT_TRUE(bounded->hunk_states.empty()) << c.what;

        // Under the bound the diff shows as it always did.
        Result<DiffLoad> shown = c.load(kDiffMaxBytes);
        ASSERT_TRUE(shown) << c.what << ": " << shown.error();
        EXPECT_EQ(count_hunk_headers(shown->text), 1u) << c.what << "\n" << shown->text.substr(0, 300);
    }
    // 4096 prints as "4 KiB"; the working-tree file is 400 lines of "line N in the working
    // tree\n", 400 × 26 plus 1092 digits = 11492 bytes.
    EXPECT_EQ(cases[0].notice, "文件差异超过 4 KiB，不显示其内容：big.txt（文件大小 11492 字节）");
    EXPECT_EQ(commit_diff_too_large_text(kDiffMaxBytes),
              "提交差异超过 64 MiB，不显示其内容；请在文件列表中选择单个文件查看。");
}

// git's own diff of the untracked file `name` once it is announced
// (`add -N`), without its index line: for lines that end in "\n" the text
// the made-up patch matches. The file is untracked again afterwards.
std::string git_new_file_diff(const fs::path& dir, const std::string& name) {
    test::git(dir, {"add", "--intent-to-add", "--", name});
    std::string diff = test::git(dir, {"diff", "--no-color", "--", name});
    test::git(dir, {"rm", "--cached", "-q", "--", name});
    const size_t index = diff.find("\nindex ");
    // Erasing from index + 1 for find('\n') - index bytes removes "index ..." together with its
    // newline, keeping the newline before it.
    if (index != std::string::npos) diff.erase(index + 1, diff.find('\n', index + 1) - index);
    return diff;
}

// An untracked file smaller than the bound can still have a patch over it, and then the notice is
// shown with the file's own size.
TEST(DiffBound, AnUntrackedFileWhosePatchPassesTheBoundIsTheNoticeThoughTheFileIsSmaller) {
    TempDir dir;
    test::init_repo(dir.path());
    auto repeated = [](std::string_view line, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += line;
        return text;
    };
    struct Case {
        std::string name;
        std::string content;
        uint64_t bound;
    };
    // 3000 empty lines make 6000 bytes of patch and 1500 "a" lines make 4500, both over 4096 from
    // files of 3000 bytes; the third case grows to about kDiffMaxBytes + 2048 bytes of patch.
    const Case cases[] = {
        // Each empty line is two bytes of patch, each one-character line three.
        {"empty-lines.txt", std::string(3000, '\n'), 4096},
        {"one-char-lines.txt", repeated("a\n", 1500), 4096},
        // Under the untracked-file bound by half, and over the diff bound as
        // the first case's lines are over theirs.
        {"many-empty-lines.txt", std::string(kDiffMaxBytes / 2 + 1024, '\n'), kDiffMaxBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir / c.name, c.content);
        ASSERT_LT(c.content.size(), c.bound);
        ASSERT_LT(c.content.size(), kUntrackedDiffMaxBytes);
        // git's own diff of a file this size takes longer than a test should.
        if (c.bound != kDiffMaxBytes) {
            const std::string from_git = git_new_file_diff(dir.path(), c.name);
            ASSERT_GT(from_git.size(), c.bound);
        }

        Result<DiffLoad> load = worktree_file_diff_in_root(dir.str(), c.name, false, 1, std::nullopt, c.bound);
        ASSERT_TRUE(load) << load.error();
        // Compared without gtest's listing of the two: a patch in place of
        // the notice may be 64 MiB long.
        EXPECT_TRUE(load->text == diff_too_large_text(c.name, c.content.size(), c.bound))
            << load->text.size() << " bytes: " << load->text.substr(0, 200);
        fs::remove(dir / c.name);
    }
    EXPECT_EQ(diff_too_large_text("empty-lines.txt", 3000, 4096),
              "文件差异超过 4 KiB，不显示其内容：empty-lines.txt（文件大小 3000 字节）");

    // The bound counts the patch's bytes as git's diff has them: a patch of
    // exactly the bound is shown, one byte more is not.
    test::write_file(dir / "edge.txt", "第一行\n\tsecond\n\n");
    const std::string from_git = git_new_file_diff(dir.path(), "edge.txt");
    ASSERT_TRUE(starts_with(from_git, "diff --git a/edge.txt b/edge.txt\nnew file mode 100644\n--- /dev/null\n"))
        << from_git;
    // The bound is inclusive: at exactly git's patch size the made-up patch is shown, and
    // untracked_file_patch_size agrees with it.
    const uint64_t exact = from_git.size();
    Result<DiffLoad> at = worktree_file_diff_in_root(dir.str(), "edge.txt", false, 1, std::nullopt, exact);
    ASSERT_TRUE(at) << at.error();
    EXPECT_EQ(at->text, from_git);
    EXPECT_EQ(untracked_file_patch_size("edge.txt", test::read_file(dir / "edge.txt")), exact);
    // One byte under the size gives the notice, with the file size, not the patch size, in it.
    Result<DiffLoad> over = worktree_file_diff_in_root(dir.str(), "edge.txt", false, 1, std::nullopt, exact - 1);
    ASSERT_TRUE(over) << over.error();
    EXPECT_EQ(over->text, diff_too_large_text("edge.txt", fs::file_size(dir / "edge.txt"), exact - 1));
}

// What the view shows of each line, read back from the compact records:
// every line of real diffs, the lines before the first hunk header as they
// are.
TEST(DiffLines, EachLineReadsBackAsTheViewShowsIt) {
    TempDir dir;
    test::init_repo(dir.path());
    const std::vector<std::pair<std::string, std::string>> files = {
        {"crlf.txt", "a\r\nb\r\n"},  {"no-end.txt", "x\ny"}, {"bin.dat", std::string("a\0b", 3)},
        {"emptied.txt", "gone\n"},   {"tabs.txt", "\tx\n"},  {"中文.txt", "甲\n"},
        {"latin1.txt", "caf\xe9\n"},
    };
    for (const auto& [name, content] : files) test::write_file(dir / name, content);
    test::commit_all(dir.path(), "before");
    test::write_file(dir / "crlf.txt", "a\r\nB\r\n");
    test::write_file(dir / "no-end.txt", "x\nz");
    test::write_file(dir / "bin.dat", std::string("a\0c", 3));
    test::write_file(dir / "emptied.txt", "");
    test::write_file(dir / "tabs.txt", "a\tb\n");
    test::write_file(dir / "中文.txt", "乙\n");
    test::write_file(dir / "latin1.txt", "cafe\n");
    test::write_file(dir / "new-empty.txt", "");

    using K = DiffLineKind;
    using N = std::optional<uint64_t>;
    struct Row {
        K kind;
        N old_number;
        N new_number;
        std::string text;
    };
    struct Case {
        std::string name;
        std::vector<Row> from_first_hunk;  // empty: no hunk, every line as it is
    };
    const std::string no_end = "\\ No newline at end of file";
    // An empty row list means no hunk at all, so every line, the binary notice among them, reads
    // back as Other.
    const Case cases[] = {
        // The carriage return is no part of the shown text.
        {"crlf.txt",
         {{K::HunkHeaderLine, {}, {}, "@@ -1,2 +1,2 @@"},
          {K::Context, 1, 1, "a"},
          {K::Deletion, 2, {}, "b"},
          {K::Addition, {}, 2, "B"}}},
        {"no-end.txt",
         {{K::HunkHeaderLine, {}, {}, "@@ -1,2 +1,2 @@"},
          {K::Context, 1, 1, "x"},
          {K::Deletion, 2, {}, "y"},
          {K::NoNewlineMarker, {}, {}, no_end},
          {K::Addition, {}, 2, "z"},
          {K::NoNewlineMarker, {}, {}, no_end}}},
        {"bin.dat", {}},
        {"emptied.txt", {{K::HunkHeaderLine, {}, {}, "@@ -1 +0,0 @@"}, {K::Deletion, 1, {}, "gone"}}},
        {"tabs.txt",
         {{K::HunkHeaderLine, {}, {}, "@@ -1 +1 @@"}, {K::Deletion, 1, {}, "    x"}, {K::Addition, {}, 1, "a   b"}}},
        {"中文.txt",
         {{K::HunkHeaderLine, {}, {}, "@@ -1 +1 @@"}, {K::Deletion, 1, {}, "甲"}, {K::Addition, {}, 1, "乙"}}},
        // A byte that is no character shows as the replacement character.
        {"latin1.txt",
         {{K::HunkHeaderLine, {}, {}, "@@ -1 +1 @@"}, {K::Deletion, 1, {}, "caf\uFFFD"}, {K::Addition, {}, 1, "cafe"}}},
        // The made-up patch of an empty untracked file.
        {"new-empty.txt", {{K::HunkHeaderLine, {}, {}, "@@ -0,0 +1,0 @@"}, {K::Other, {}, {}, "(empty file)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = diff_text(dir.str(), c.name, false);
        ASSERT_TRUE(starts_with(text, "diff --git a/" + c.name + " b/" + c.name + "\n")) << text;
        const ParsedDiff parsed = parse_diff(text);
        const std::vector<std::string_view> raw = split_lines(text);
        // The parse gives exactly one record per raw line, so indexes line up.
        ASSERT_EQ(parsed.lines().size(), raw.size());
        // header is the count of leading Other lines; for bin.dat it is every line.
        const size_t header = raw.size() - c.from_first_hunk.size();
        for (size_t i = 0; i < raw.size(); ++i) {
            const DiffLine line = parsed.lines()[i];
            const Row want = i < header ? Row{K::Other, {}, {}, std::string(raw[i])} : c.from_first_hunk[i - header];
            EXPECT_EQ(line.kind, want.kind) << i << ": " << raw[i];
            EXPECT_EQ(line.old_number, want.old_number) << i << ": " << raw[i];
            EXPECT_EQ(line.new_number, want.new_number) << i << ": " << raw[i];
            EXPECT_EQ(line.text, want.text) << i << ": " << raw[i];
            // Each file here has one hunk, so only its header carries hunk_index 0.
            EXPECT_EQ(line.hunk_index, want.kind == K::HunkHeaderLine ? N(0) : N()) << i << ": " << raw[i];
            // Plain diffs have no marker columns, so markers stay empty.
            EXPECT_EQ(line.markers, "");
        }
        if (c.name == "bin.dat") {
            EXPECT_EQ(raw.back(), "Binary files a/bin.dat and b/bin.dat differ");
        }
    }
}

// Numbers are counted again from the nearest mark before a line: hunks and
// a combined hunk that run across marks read the same in any order.
TEST(DiffLines, NumbersHoldAcrossLongHunksReadInAnyOrder) {
    using N = std::optional<uint64_t>;
    TempDir dir;
    test::init_repo(dir.path());
    auto numbered = [](const std::function<std::string(int)>& line, int from, int to) {
        std::string text;
        for (int k = from; k <= to; ++k) text += line(k) + "\n";
        return text;
    };
    auto line = [](int k) { return "line " + std::to_string(k); };
    auto changed = [&](int k) { return k == 10 || k == 100 || k == 190 ? "changed " + std::to_string(k) : line(k); };
    test::write_file(dir / "a.txt", numbered(line, 1, 200));
    test::commit_all(dir.path(), "base");
    // Lines 10, 100 and 190 changed, and 150 lines put in after line 50: new
    // numbers past it are 150 higher.
    test::write_file(dir / "a.txt", numbered(changed, 1, 50) +
                                        numbered([](int k) { return "put " + std::to_string(k); }, 1, 150) +
                                        numbered(changed, 51, 200));
    const ParsedDiff parsed = parse_diff(diff_text(dir.str(), "a.txt", false));
    // More than two mark spacings of lines guarantees hunks that span several marks.
    ASSERT_GT(parsed.lines().size(), 2 * kDiffLineMarkSpacing);
    size_t headers = 0;
    for (size_t i = parsed.lines().size(); i-- > 0;) {
        const DiffLine row = parsed.lines()[i];
        SCOPED_TRACE(row.text);
        int k = 0;
        if (row.kind == DiffLineKind::HunkHeaderLine) {
            ++headers;
            continue;
        }
        if (std::sscanf(row.text.c_str(), "line %d", &k) == 1) {
            const uint64_t shifted = static_cast<uint64_t>(k > 50 ? k + 150 : k);
            if (row.kind == DiffLineKind::Context) {
                EXPECT_EQ(row.old_number, N(k));
                EXPECT_EQ(row.new_number, shifted);
            } else {
                EXPECT_EQ(row.kind, DiffLineKind::Deletion);
                EXPECT_EQ(row.old_number, N(k));
                EXPECT_EQ(row.new_number, std::nullopt);
            }
        } else if (std::sscanf(row.text.c_str(), "changed %d", &k) == 1) {
            EXPECT_EQ(row.kind, DiffLineKind::Addition);
            EXPECT_EQ(row.new_number, static_cast<uint64_t>(k > 50 ? k + 150 : k));
        } else if (std::sscanf(row.text.c_str(), "put %d", &k) == 1) {
            EXPECT_EQ(row.kind, DiffLineKind::Addition);
            EXPECT_EQ(row.new_number, static_cast<uint64_t>(50 + k));
        }
    }
    EXPECT_EQ(headers, 4u);  // the new lines make a hunk of their own
    // Hunk indexes count the headers from 0 in file order, 0 to 3 here.
    size_t hunk = 0;
    for (size_t i = 0; i < parsed.lines().size(); ++i) {
        if (parsed.lines()[i].kind != DiffLineKind::HunkHeaderLine) continue;
        EXPECT_EQ(parsed.lines()[i].hunk_index, hunk);
        ++hunk;
    }

    // A conflict of 80 lines on each side: one combined hunk over three marks.
    test::commit_all(dir.path(), "more");
    test::write_file(dir / "c.txt", "top\nmiddle\nend\n");
    test::commit_all(dir.path(), "c");
    test::git(dir.path(), {"switch", "-q", "-c", "other"});
    test::write_file(dir / "c.txt",
                     "top\n" + numbered([](int k) { return "theirs " + std::to_string(k); }, 1, 80) + "end\n");
    test::commit_all(dir.path(), "theirs");
    test::git(dir.path(), {"switch", "-q", "-"});
    test::write_file(dir / "c.txt",
                     "top\n" + numbered([](int k) { return "ours " + std::to_string(k); }, 1, 80) + "end\n");
    test::commit_all(dir.path(), "ours");
    EXPECT_THROW(test::git(dir.path(), {"merge", "-q", "other"}), std::runtime_error);
    const std::string combined = diff_text(dir.str(), "c.txt", false);
    ASSERT_TRUE(starts_with(combined, "diff --cc c.txt\n")) << combined;
    const ParsedDiff conflict = parse_diff(combined);
    ASSERT_GT(conflict.lines().size(), 2 * kDiffLineMarkSpacing);
    EXPECT_EQ(conflict.marker_columns, 2u);
    size_t seen = 0;
    for (size_t i = conflict.lines().size(); i-- > 0;) {
        const DiffLine row = conflict.lines()[i];
        SCOPED_TRACE(row.text);
        int k = 0;
        if (std::sscanf(row.text.c_str(), "ours %d", &k) == 1) {
            // In the first parent at 1 + k; in the result after "top" and "<<<<<<<".
            EXPECT_EQ(row.markers, " +");
            EXPECT_EQ(row.old_number, N(1 + k));
            EXPECT_EQ(row.new_number, N(2 + k));
            ++seen;
        } else if (std::sscanf(row.text.c_str(), "theirs %d", &k) == 1) {
            EXPECT_EQ(row.markers, "+ ");
            EXPECT_EQ(row.old_number, std::nullopt);
            EXPECT_EQ(row.new_number, N(83 + k));
            ++seen;
        } else if (row.text == "end") {
            EXPECT_EQ(row.markers, "  ");
            EXPECT_EQ(row.old_number, N(82));
            EXPECT_EQ(row.new_number, N(165));
            ++seen;
        }
    }
    // 80 ours lines, 80 theirs lines and "end" make 161 checked rows.
    EXPECT_EQ(seen, 161u);
}

// Each job sends its result before it returns, which is why try_recv right after the call finds
// it.
TEST(DiffLoadJobs, ResolveTheRootAndSendOnce) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "sub/a.txt", "a\n");
    const std::string commit = test::commit_all(dir.path(), "c");
    test::write_file(dir / "sub/a.txt", "b\n");

    {
        auto [tx, rx] = make_channel<DiffLoadResult>();
        // Started from a subfolder with blanks around it, the path stays root-relative.
        load_worktree_diff_job(std::move(tx), " " + (dir / "sub").string() + " ", "sub/a.txt", 9, false);
        auto got = rx.try_recv();
        ASSERT_TRUE(got.has_value());
        ASSERT_TRUE(*got.value) << got.value->error();
        EXPECT_EQ(got.value->value().key, "unstaged:sub/a.txt");
        EXPECT_EQ(got.value->value().generation, 9u);
        EXPECT_NE(got.value->value().text.find("\n-a\n+b\n"), std::string::npos);
        // The sender was moved into the job and is gone after it, so a second receive sees a
        // disconnected channel.
        EXPECT_TRUE(rx.try_recv().disconnected());  // exactly one message
    }
    {
        auto [tx, rx] = make_channel<DiffLoadResult>();
        load_commit_diff_job(std::move(tx), dir.str(), commit, std::string("sub/a.txt"), 2);
        auto got = rx.try_recv();
        ASSERT_TRUE(got.has_value());
        ASSERT_TRUE(*got.value) << got.value->error();
        EXPECT_EQ(got.value->value().key, "commit:" + commit + ":sub/a.txt");
        // sub/a.txt is new in this commit, and a new file's hunk is never revertible.
        EXPECT_EQ(got.value->value().hunk_states, (std::vector<S>{S::NotRevertible}));  // an added file
    }
    {
        TempDir plain;
        auto [tx, rx] = make_channel<DiffLoadResult>();
        // The job resolves the root first, so a folder outside any repository fails with the
        // not-a-repository prefix rather than a git-command failure.
        load_commit_diff_job(std::move(tx), plain.str(), commit, std::nullopt, 2);
        auto got = rx.try_recv();
        ASSERT_TRUE(got.has_value());
        ASSERT_FALSE(*got.value);
        EXPECT_TRUE(starts_with(got.value->error(), "所选文件夹不是 Git 仓库：")) << got.value->error();
    }
    {
        // A receiver dropped before the worker sends is no error.
        auto [tx, rx] = make_channel<DiffLoadResult>();
        // Closing the receiver first: the job must return without throwing when its send has
        // nowhere to go.
        rx.close();
        load_worktree_diff_job(std::move(tx), dir.str(), "sub/a.txt", 1, true);
    }
}

// The patch holds the b-to-B change already in the working tree, so applying it in reverse fits
// and forward does not, since "b" is gone.
TEST(GitApplyCheck, ReverseAndForwardAgainstTheWorkingTree) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "f.txt", "a\nb\n");
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "f.txt", "a\nB\n");
    const std::string patch = test::git(dir.path(), {"diff", "--", "f.txt"});
    auto file = write_temp_patch(patch);
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(git_apply_check(file->path_string(), dir.str(), true));
    EXPECT_FALSE(git_apply_check(file->path_string(), dir.str(), false));
    // Both checks leave the file as it was, and a patch path that does not exist yields false.
    EXPECT_EQ(test::read_file(dir / "f.txt"), "a\nB\n");  // a check changes nothing
    EXPECT_FALSE(git_apply_check((dir / "missing.patch").string(), dir.str(), true));
}

}  // namespace
}  // namespace tovik
