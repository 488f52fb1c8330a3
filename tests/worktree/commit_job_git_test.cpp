/*
 * Runs the commit path against real git repositories in temporary folders. commit_staged_in_root
 * is tested for its rules on staged content, the index, identity and message. commit_job is tested
 * for the snapshot it answers with, and start_commit_job with poll_operation_results for how the
 * App's box and status change. Several tests copy the repository and run plain git in the copy,
 * with the same hooks and settings, and then require the same tree, index and status, so the
 * expected state comes from git itself. Most commit tests also check through leftover_commit_dirs
 * that no private commit folder remains, on success and on failure.
 */
#include "worktree/commit_job.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "app/worktree_actions.hpp"
#include "git/commit_identity.hpp"
#include "git/snapshot.hpp"
#include "identity/identity_store.hpp"
#include "support/canonical.hpp"
#include "support/other_committers.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

namespace fs = test::fs;
using test::git;
using test::read_file;
using test::TempDir;
using test::write_file;

// The identity every box request commits as; the expected author and committer lines are built
// from these two.
const char kName[] = "Box Committer";
const char kEmail[] = "box@example.com";

// A fresh repository for each test or case, so nothing carries over between them; head() trims the
// newline git prints after the hash.
struct Repo {
    TempDir dir;
    Repo() { test::init_repo(dir.path()); }
    fs::path operator/(const std::string& name) const { return dir / name; }
    std::string str() const { return dir.str(); }
    std::string run(const std::vector<std::string>& args) const { return git(dir.path(), args); }
    std::string head() const { return std::string(trim(run({"rev-parse", "HEAD"}))); }
};

// The commit folders this test process left in the temporary folder.
std::vector<std::string> leftover_commit_dirs() {
    // Only this process's id is matched, so folders of other test processes running at the same
    // time do not count. The trailing dash keeps pid 12 from matching folders of pid 123.
    const std::string prefix = fmt::format("{}{}-", kTempCommitDirPrefix, ::getpid());
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (starts_with(name, prefix)) found.push_back(name);
    }
    return found;
}

// Lists every entry of a fresh snapshot, as the box would, so the request names exactly the paths
// git shows as changed at that moment. A snapshot error is thrown so the test fails at once.
CommitRequest request_for(const Repo& repo, const std::string& message) {
    Result<RepoSnapshot> snapshot = read_repo_snapshot(repo.str());
    if (!snapshot) throw std::runtime_error(snapshot.error());
    return make_commit_request(repo.str(), message, snapshot->entries, kName, kEmail);
}

TEST(CommitStaged, CommitsOnlyTheListedStagedContentAsTheGivenIdentity) {
    Repo repo;
    write_file(repo / "a.txt", "a1\n");
    write_file(repo / "c.txt", "c1\n");
    const std::string base = test::commit_all(repo.dir.path(), "base");
    write_file(repo / "a.txt", "a2\n");
    // Eleven bytes are given explicitly, because the NUL at the front would otherwise end the
    // literal there.
    write_file(repo / "new.bin", std::string("\0\x01\x02 binary\xff", 11));
    write_file(repo / "c.txt", "c2\n");
    repo.run({"add", "a.txt", "new.bin", "c.txt"});
    // An edit after staging stays out of the commit and stays unstaged.
    write_file(repo / "a.txt", "a3\n");

    // c.txt was staged after the box's list was taken, so it is not listed.
    CommitRequest request = make_commit_request(
        repo.str(), "\u3000\n  提交说明\n\n正文 \n\n",
        {{"a.txt", ChangeKind::Modified, true, true, std::nullopt}, {"new.bin", ChangeKind::Added, true, false, std::nullopt}}, kName, kEmail);
    // The leading line holding only an ideographic space, the leading blanks and the trailing
    // space and blank lines are all dropped, while the blank line between subject and body stays.
    EXPECT_EQ(request.message, "提交说明\n\n正文");
    Status committed = commit_staged_in_root(repo.str(), request);
    ASSERT_TRUE(committed) << committed.error();

    // The new commit sits directly on the base.
    EXPECT_EQ(repo.run({"rev-parse", "HEAD~1"}), base + "\n");
    // %B prints the message with its own final newline, and log adds one more after the entry,
    // hence the two newlines.
    EXPECT_EQ(repo.run({"log", "-1", "--format=%an <%ae>|%cn <%ce>|%B"}),
              "Box Committer <box@example.com>|Box Committer <box@example.com>|提交说明\n\n正文\n\n");
    EXPECT_EQ(repo.run({"diff", "--name-only", "HEAD~1", "HEAD"}), "a.txt\nnew.bin\n");
    EXPECT_EQ(repo.run({"show", "HEAD:a.txt"}), "a2\n");
    EXPECT_EQ(repo.run({"show", "HEAD:new.bin"}), std::string("\0\x01\x02 binary\xff", 11));
    // a.txt is committed as staged (a2) but the file now holds a3, so it shows as changed in the
    // worktree only. c.txt was staged but not listed, so it stays staged and uncommitted.
    EXPECT_EQ(repo.run({"status", "--porcelain"}), " M a.txt\nM  c.txt\n");
    EXPECT_EQ(read_file(repo / "a.txt"), "a3\n");
    EXPECT_TRUE(leftover_commit_dirs().empty());
}

TEST(CommitStaged, MakesTheFirstCommitOfAnUnbornBranch) {
    Repo repo;
    write_file(repo / "one.txt", "1\n");
    write_file(repo / "dir/two.txt", "2\n");
    write_file(repo / "untracked.txt", "u\n");
    repo.run({"add", "one.txt", "dir/two.txt"});

    Status committed = commit_staged_in_root(repo.str(), request_for(repo, "first"));
    ASSERT_TRUE(committed) << committed.error();
    // One commit in all, since the first commit of the branch has no parent; the untracked file
    // stays untracked.
    EXPECT_EQ(repo.run({"rev-list", "--count", "HEAD"}), "1\n");
    EXPECT_EQ(repo.run({"ls-tree", "-r", "--name-only", "HEAD"}), "dir/two.txt\none.txt\n");
    EXPECT_EQ(repo.run({"status", "--porcelain"}), "?? untracked.txt\n");
    EXPECT_TRUE(leftover_commit_dirs().empty());
}

TEST(CommitStaged, CommitsAStagedRenameAsARename) {
    Repo repo;
    write_file(repo / "old name.txt", "line one\nline two\nline three\n");
    test::commit_all(repo.dir.path(), "base");
    repo.run({"mv", "old name.txt", "new name.txt"});

    Status committed = commit_staged_in_root(repo.str(), request_for(repo, "rename"));
    ASSERT_TRUE(committed) << committed.error();
    // The staged move is committed as the old path gone and the new one present, and nothing is
    // left staged or changed afterwards.
    EXPECT_EQ(repo.run({"ls-tree", "-r", "--name-only", "HEAD"}), "new name.txt\n");
    EXPECT_EQ(repo.run({"status", "--porcelain"}), "");
}

TEST(CommitStaged, CommittedBytesIgnoreTheUsersDiffSettings) {
    // Each setting changes what "git diff" prints; none may reach the commit.
    const std::vector<std::vector<std::string>> settings = {
        {"diff.shout.textconv", "sed s/a/A/g"},
        {"color.ui", "always"},
        {"color.diff", "always"},
        {"diff.noprefix", "true"},
    };
    // Each setting gets its own repository, so one setting cannot mask another. .gitattributes
    // sends *.txt through the shout diff driver, which only has an effect when its textconv is
    // set.
    for (const auto& setting : settings) {
        Repo repo;
        write_file(repo / ".gitattributes", "*.txt diff=shout\n");
        write_file(repo / "f.txt", "alpha\n");
        test::commit_all(repo.dir.path(), "base");
        write_file(repo / "f.txt", "alpha\nbanana\n");
        write_file(repo / "new.txt", "papaya\n");
        repo.run({"add", "f.txt", "new.txt"});
        // The setting is written after staging, so only the commit's own reading of the staged
        // content could be touched by it.
        repo.run({"config", setting[0], setting[1]});

        Status committed = commit_staged_in_root(repo.str(), request_for(repo, "edit"));
        ASSERT_TRUE(committed) << setting[0] << ": " << committed.error();
        EXPECT_EQ(repo.run({"show", "HEAD:f.txt"}), "alpha\nbanana\n") << setting[0];
        EXPECT_EQ(repo.run({"show", "HEAD:new.txt"}), "papaya\n") << setting[0];
        EXPECT_EQ(repo.run({"status", "--porcelain"}), "") << setting[0];
    }
}

TEST(CommitStaged, RefusesWhileTheIndexHasUnmergedEntries) {
    Repo repo;
    write_file(repo / "c.txt", "base\n");
    test::commit_all(repo.dir.path(), "base");
    repo.run({"checkout", "-q", "-b", "other"});
    write_file(repo / "c.txt", "other\n");
    write_file(repo / "o.txt", "from other\n");
    test::commit_all(repo.dir.path(), "other");
    repo.run({"checkout", "-q", "main"});
    write_file(repo / "c.txt", "main\n");
    const std::string head = test::commit_all(repo.dir.path(), "main");
    // Both branches changed c.txt, so the merge stops with a conflict and git exits non-zero,
    // which test::git throws on. Meanwhile o.txt comes in staged without conflict.
    EXPECT_THROW(repo.run({"merge", "-q", "other"}), std::runtime_error);

    // The request is built by hand, listing o.txt with no entries, so the listed path does have
    // staged content; the refusal is due to the unmerged c.txt elsewhere in the index.
    Status committed = commit_staged_in_root(repo.str(), {repo.str(), "partial", {"o.txt"}, {}, kName, kEmail});
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "存在未解决的冲突文件，请先解决并暂存后再提交。");
    EXPECT_EQ(repo.head(), head);
    // MERGE_HEAD still exists, so the merge in progress is left as it was.
    EXPECT_TRUE(fs::exists(repo / ".git/MERGE_HEAD"));
}

TEST(CommitStaged, AFailedCommitLeavesNoFolderNoCommitAndTheIndexAsItWas) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    // The hook notes where the private index lives, then fails; the second
    // one also leaves a lock file beside that index, as a git stopped at its
    // time limit would.
    const std::string hooks[] = {
        "#!/bin/sh\necho \"$GIT_INDEX_FILE\" > .git/seen-index\necho hook says no >&2\nexit 1\n",
        "#!/bin/sh\necho \"$GIT_INDEX_FILE\" > .git/seen-index\n: > \"$GIT_INDEX_FILE.lock\"\nexit 1\n",
    };
    for (const std::string& hook : hooks) {
        Repo repo;
        write_file(repo / "a.txt", "a1\n");
        const std::string head = test::commit_all(repo.dir.path(), "base");
        write_file(repo / "a.txt", "a2\n");
        repo.run({"add", "a.txt"});
        write_file(repo / ".git/hooks/pre-commit", hook);
        fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
        // The real index's exact bytes are kept here and compared after the failed commit.
        const std::string index_before = read_file(repo / ".git/index");

        Status committed = commit_staged_in_root(repo.str(), request_for(repo, "rejected"));
        ASSERT_FALSE(committed);
        EXPECT_TRUE(starts_with(committed.error(), "Git 命令失败：")) << committed.error();
        EXPECT_EQ(repo.head(), head);
        EXPECT_EQ(read_file(repo / ".git/index"), index_before);

        // The hook wrote GIT_INDEX_FILE, the private index's path. Its parent is the commit
        // folder, which is named by prefix, process id and two numbers, and sits directly in the
        // system temporary folder. That folder must be gone even when the lock file was left
        // inside it.
        const fs::path seen(std::string(trim(read_file(repo / ".git/seen-index"))));
        const std::regex name(fmt::format("tovik-commit-{}-[0-9]+-[0-9]+", ::getpid()));
        EXPECT_TRUE(std::regex_match(seen.parent_path().filename().string(), name)) << seen;
        EXPECT_EQ(seen.parent_path().parent_path(), fs::temp_directory_path());
        EXPECT_FALSE(fs::exists(seen.parent_path())) << seen;
        EXPECT_TRUE(leftover_commit_dirs().empty());
    }
}

// A pre-commit hook runs against the private index. Whatever it stages
// ends up in the commit, and afterwards the real index holds what plain
// `git commit` leaves in a copy of the repository: the same tree and the
// same status, with no staged change that would undo the hook's work. A
// path staged meanwhile that the commit leaves alone stays staged.
TEST(CommitStaged, AHooksStagedFixStandsInTheIndexAsPlainGitLeavesIt) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    struct Case {
        const char* name;
        std::string hook;
    };
    const Case cases[] = {
        {"fixes the committed file", "sed -i 's/ *$//' a.txt && git add a.txt\n"},
        {"fixes another file too", "sed -i 's/ *$//' a.txt other.txt && git add a.txt other.txt\n"},
        {"adds a file of its own", "echo generated > gen.txt && git add gen.txt\n"},
        {"takes the listed change back",
         "git reset -q HEAD -- a.txt && sed -i 's/ *$//' other.txt && git add other.txt\n"},
    };
    // Each case starts over. a.txt has trailing spaces staged, other.txt has trailing spaces that
    // are committed and untouched, and late.txt is changed but not yet staged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Repo repo;
        write_file(repo / "a.txt", "x\n");
        write_file(repo / "other.txt", "o  \n");
        write_file(repo / "late.txt", "l\n");
        test::commit_all(repo.dir.path(), "base");
        write_file(repo / "a.txt", "x   \ny  \n");
        repo.run({"add", "a.txt"});
        write_file(repo / "late.txt", "l2\n");
        write_file(repo / ".git/hooks/pre-commit", "#!/bin/sh\n" + c.hook);
        fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
        // The box lists a.txt; late.txt is staged after that.
        CommitRequest request = request_for(repo, "fix");
        // The snapshot sees only a.txt staged; late.txt is staged only after the request is taken.
        ASSERT_EQ(request.paths, std::vector<std::string>{"a.txt"});
        repo.run({"add", "late.txt"});
        ASSERT_EQ(repo.run({"status", "--porcelain"}), "M  a.txt\nM  late.txt\n");

        // Plain git commits all that is staged: in the copy late.txt is
        // unstaged first, so that both commit the same paths.
        TempDir copy;
        // The copy includes .git and its hook, so plain git runs the same hook on the same index.
        fs::copy(repo.dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        git(copy.path(), {"reset", "-q", "--", "late.txt"});
        git(copy.path(), {"commit", "-q", "-m", "fix"});

        Status committed = commit_staged_in_root(repo.str(), request);
        ASSERT_TRUE(committed) << committed.error();
        // The committed trees must match exactly. Once late.txt is staged again in the copy, both
        // indexes and both statuses must match too.
        EXPECT_EQ(repo.run({"rev-parse", "HEAD^{tree}"}), git(copy.path(), {"rev-parse", "HEAD^{tree}"}));
        git(copy.path(), {"add", "late.txt"});
        EXPECT_EQ(repo.run({"status", "--porcelain"}), git(copy.path(), {"status", "--porcelain"}));
        EXPECT_EQ(repo.run({"ls-files", "-s"}), git(copy.path(), {"ls-files", "-s"}));
        // late.txt was staged after the list was taken and the commit leaves it alone, so it is
        // still staged.
        EXPECT_NE(repo.run({"status", "--porcelain"}).find("M  late.txt\n"), std::string::npos);
    }
}

// The hook stages its own version of a path the box did not list, for which
// other content was staged after the box read its list: the commit takes the
// hook's version, and the real index keeps what was staged, as plain
// `git commit -- <listed paths>` keeps it.
TEST(CommitStaged, ContentStagedForAnUnlistedPathStaysStagedWhenAHookCommitsItsOwn) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    Repo repo;
    write_file(repo / "B", "b1\n");
    write_file(repo / "U", "u1\n");
    test::commit_all(repo.dir.path(), "base");
    write_file(repo / "B", "b2\n");
    repo.run({"add", "B"});
    write_file(repo / ".git/hooks/pre-commit", "#!/bin/sh\ngit add U\n");
    fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
    // At request time only B is staged. U is then staged as u2 and changed again to u3 in the
    // worktree, so the hook's git add U stages u3.
    CommitRequest request = request_for(repo, "b");
    ASSERT_EQ(request.paths, std::vector<std::string>{"B"});
    write_file(repo / "U", "u2\n");
    repo.run({"add", "U"});
    write_file(repo / "U", "u3\n");

    TempDir copy;
    fs::copy(repo.dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Plain git commits only B but still runs the hook, which adds U from the worktree. The copy
    // shows the expected split: u3 is committed and u2 stays in the index.
    git(copy.path(), {"commit", "-q", "-m", "b", "--", "B"});
    ASSERT_EQ(git(copy.path(), {"show", "HEAD:U"}), "u3\n");
    ASSERT_EQ(git(copy.path(), {"show", ":U"}), "u2\n");

    Status committed = commit_staged_in_root(repo.str(), request);
    ASSERT_TRUE(committed) << committed.error();
    EXPECT_EQ(repo.run({"show", "HEAD:B"}), "b2\n");
    EXPECT_EQ(repo.run({"show", "HEAD:U"}), "u3\n");
    EXPECT_EQ(repo.run({"show", ":U"}), "u2\n");
    EXPECT_EQ(read_file(repo / "U"), "u3\n");
    EXPECT_EQ(repo.run({"ls-files", "-s"}), git(copy.path(), {"ls-files", "-s"}));
    EXPECT_EQ(repo.run({"status", "--porcelain"}), git(copy.path(), {"status", "--porcelain"}));
}

// Whatever the user's configuration or the program's environment names for
// commits, the commit records the box's identity as author and committer.
TEST(CommitStaged, RecordsTheChosenIdentityWhateverElseNamesSomebody) {
    // Each source names somebody else for commits in its own way. The others object stays in scope
    // for the whole iteration, including the commit.
    for (const test::OtherPeopleSource source : test::kOtherPeopleSources) {
        SCOPED_TRACE(test::other_people_source_name(source));
        Repo repo;
        write_file(repo / "a.txt", "a1\n");
        test::commit_all(repo.dir.path(), "base");
        write_file(repo / "a.txt", "a2\n");
        repo.run({"add", "a.txt"});
        const test::OtherCommitPeople others(repo.dir.path(), source);

        Status committed = commit_staged_in_root(repo.str(), request_for(repo, "mine"));
        ASSERT_TRUE(committed) << committed.error();
        const std::string chosen = fmt::format("{} <{}>", kName, kEmail);
        EXPECT_EQ(test::commit_people(repo.dir.path(), "HEAD"), test::people_lines(chosen, chosen));
    }
}

// The box's text is what gets committed, line for line, and as UTF-8: the
// user's cleanup and comment settings take no typed line for a comment, and
// an encoding setting does not label the bytes as something else.
TEST(CommitStaged, TheMessageIsCommittedAsTypedWhateverTheUsersSettings) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string message;
    };
    // The first three rely on commit.cleanup strip, which drops lines starting with the comment
    // character; for the third, that would leave nothing of the message. The last one asks git to
    // label commits as GBK.
    const Case cases[] = {
        {"lines starting with #", {{"commit.cleanup", "strip"}}, "修复登录\n\n# 不是注释\n#也不是\n正文"},
        {"another comment character",
         {{"commit.cleanup", "strip"}, {"core.commentChar", ";"}},
         "修复登录\n\n; 保留这一行\n正文"},
        {"a subject starting with #", {{"commit.cleanup", "strip"}}, "#123 修复登录"},
        {"another commit encoding", {{"i18n.commitEncoding", "GBK"}}, "更新文档"},
    };
    // The message part of a commit object, and whether it is labelled with
    // an encoding other than UTF-8.
    const auto message_of = [](const fs::path& repo) {
        // A commit object is header lines, one blank line, then the message, so the message starts
        // two characters past the first blank line.
        const std::string object = git(repo, {"cat-file", "commit", "HEAD"});
        const size_t body = object.find("\n\n");
        return object.substr(body + 2);
    };
    const auto labelled = [](const fs::path& repo) {
        const std::string object = git(repo, {"cat-file", "commit", "HEAD"});
        // The header keeps its last newline, so the search below finds the end of an encoding line
        // even when it is the last header line.
        const std::string header = object.substr(0, object.find("\n\n") + 1);
        const size_t at = header.find("\nencoding ");
        if (at == std::string::npos) return false;
        // 10 is the length of "\nencoding ", so name is the rest of that line; any value other
        // than utf-8, in any letter case, counts as a label.
        const std::string name = header.substr(at + 10, header.find('\n', at + 1) - at - 10);
        return ascii_lower(name) != "utf-8";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Repo repo;
        write_file(repo / "a.txt", "a1\n");
        test::commit_all(repo.dir.path(), "base");
        write_file(repo / "a.txt", "a2\n");
        repo.run({"add", "a.txt"});
        for (const auto& [key, value] : c.settings) repo.run({"config", key, value});

        // Plain git drops or relabels what was typed, or makes no commit.
        TempDir copy;
        fs::copy(repo.dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        bool plain_committed = true;
        try {
            // Plain git may refuse outright, as when the whole message is stripped to nothing, and
            // test::git reports that by throwing.
            git(copy.path(), {"commit", "-q", "-m", c.message});
        } catch (const std::runtime_error&) {
            plain_committed = false;
        }
        if (plain_committed) {
            // Where plain git does commit, it must have changed the text or labelled it; otherwise
            // the case would prove nothing.
            EXPECT_TRUE(message_of(copy.path()) != c.message + "\n" || labelled(copy.path()));
        }

        Status committed = commit_staged_in_root(repo.str(), request_for(repo, c.message));
        ASSERT_TRUE(committed) << committed.error();
        // The stored message is the typed text plus one final newline. Read back as UTF-8 it is
        // the same text, followed by log's own extra newline.
        EXPECT_EQ(message_of(repo.dir.path()), c.message + "\n");
        EXPECT_FALSE(labelled(repo.dir.path()));
        EXPECT_EQ(repo.run({"log", "-1", "--encoding=UTF-8", "--format=%B"}), c.message + "\n\n");
    }
}

// While another git holds the index locked, plain `git commit` refuses, and
// so does this commit: nothing changes and the lock stays. In a linked
// working tree the lock is that tree's own.
TEST(CommitStaged, RefusesWhileTheIndexIsLocked) {
    Repo repo;
    write_file(repo / "a.txt", "a1\n");
    test::commit_all(repo.dir.path(), "base");
    TempDir linked_parent;
    const fs::path linked = linked_parent.path() / "linked";
    // A linked working tree on a new branch, side. Its index lock lives under the main
    // repository's .git/worktrees/linked.
    repo.run({"worktree", "add", "-q", "-b", "side", linked.string()});
    const fs::path linked_lock = repo / ".git/worktrees/linked/index.lock";

    const std::pair<fs::path, fs::path> cases[] = {
        {repo.dir.path(), repo / ".git/index.lock"},
        {linked, linked_lock},
    };
    // Each tree stages its own change to a.txt, and then an empty lock file is created; plain git
    // commit refuses while it exists.
    for (const auto& [tree, lock] : cases) {
        SCOPED_TRACE(tree.string());
        write_file(tree / "a.txt", "a2\n");
        git(tree, {"add", "a.txt"});
        const std::string head = std::string(trim(git(tree, {"rev-parse", "HEAD"})));
        const std::string index_before = git(tree, {"ls-files", "-s"});
        write_file(lock, "");
        EXPECT_THROW(git(tree, {"commit", "-q", "-m", "plain"}), std::runtime_error);

        CommitRequest request =
            make_commit_request(test::utf8_text(tree), "locked",
                                {{"a.txt", ChangeKind::Modified, true, false, std::nullopt}}, kName, kEmail);
        Status committed = commit_staged_in_root(test::utf8_text(tree), request);
        ASSERT_FALSE(committed);
        // The error names the lock file's path, formatted into kIndexLockedText.
        EXPECT_EQ(committed.error(), fmt::format(fmt::runtime(kIndexLockedText), test::utf8_text(lock)));
        EXPECT_EQ(std::string(trim(git(tree, {"rev-parse", "HEAD"}))), head);
        EXPECT_TRUE(fs::exists(lock));
        EXPECT_TRUE(leftover_commit_dirs().empty());
        // Once the lock is removed, the index must hold the same entries as before, with a.txt
        // still staged.
        fs::remove(lock);
        EXPECT_EQ(git(tree, {"ls-files", "-s"}), index_before);
        EXPECT_EQ(git(tree, {"status", "--porcelain"}), "M  a.txt\n");
    }
}

TEST(CommitStaged, PathsWithoutStagedContentAreRefusedBeforeAnyFolderExists) {
    Repo repo;
    write_file(repo / "a.txt", "a1\n");
    const std::string head = test::commit_all(repo.dir.path(), "base");
    write_file(repo / "a.txt", "unstaged\n");

    // a.txt is changed only in the worktree, so the listed path has nothing staged. No commit
    // folder may have been created for it.
    Status committed = commit_staged_in_root(repo.str(), {repo.str(), "nothing", {"a.txt"}, {}, kName, kEmail});
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "所选文件没有已暂存的内容。");
    EXPECT_EQ(repo.head(), head);
    EXPECT_TRUE(leftover_commit_dirs().empty());
}

TEST(CommitJob, ResolvesTheOpenFolderAndAnswersWithTheFreshSnapshot) {
    Repo repo;
    write_file(repo / "sub/f.txt", "x\n");
    repo.run({"add", "sub/f.txt"});
    CommitRequest request = request_for(repo, "first");
    // A subfolder path with a trailing newline: the job finds the repository root from it, and the
    // answer's path is that root in canonical form.
    request.repo_path = (repo / "sub").string() + "\n";

    Result<RepoSnapshot> done = commit_job(request);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->path, test::canonical(repo.dir.path()));
    // The snapshot is read after the commit, so nothing is changed any more and the single commit
    // is the new one.
    EXPECT_TRUE(done->entries.empty());
    ASSERT_EQ(done->commits.size(), 1u);
    EXPECT_EQ(done->commits[0].subject(), "first");
}

// Drains the operation channel until the running job has answered.
bool wait_for_result(App& app) {
    // Polls results until the job answers or 60 seconds pass, sleeping 5 ms after each poll that
    // leaves it busy; false means the job never answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.op.busy && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        if (app.op.busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !app.op.busy;
}

// The state of an open commit box: a snapshot read at this call, one stored profile made active,
// and the typed message. The staged content is whatever that snapshot saw.
App box_app(const Repo& repo, const std::string& message) {
    App app;
    app.repo.repo_path = repo.str();
    Result<RepoSnapshot> snapshot = read_repo_snapshot(repo.str());
    if (!snapshot) throw std::runtime_error(snapshot.error());
    app.repo.snapshot = std::make_shared<const RepoSnapshot>(std::move(snapshot.value()));
    app.identity.identity_store.profiles.push_back({"id-1", "工作", kName, kEmail, "", "", {}, {}});
    app.identity.identity_store.active_id = "id-1";
    app.worktree.commit_message = message;
    app.worktree.commit_box_open = true;
    return app;
}

TEST(StartCommitJob, ExplainsWhatIsMissingBeforeAnythingStarts) {
    Repo repo;
    write_file(repo / "f.txt", "x\n");
    // Built before f.txt is staged, so its snapshot has nothing staged even though the apps below
    // see f.txt staged.
    App nothing_staged = box_app(repo, "message");
    repo.run({"add", "f.txt"});
    // Only blanks, a newline and an ideographic space, so it counts as an empty message.
    App blank_message = box_app(repo, " \n\u3000");
    App no_active = box_app(repo, "message");
    no_active.identity.identity_store.active_id.reset();
    App unknown_active = box_app(repo, "message");
    unknown_active.identity.identity_store.active_id = "gone";

    const std::pair<App*, std::string> cases[] = {
        {&nothing_staged, "请先选择并暂存文件"},
        {&blank_message, "提交信息不能为空"},
        {&no_active, "请先到配置中保存并启用一个提交身份"},
        {&unknown_active, "请先到配置中保存并启用一个提交身份"},
    };
    // Each refusal leaves the app idle, with its reason as the result message, the ready status
    // text, and no message held for a running commit.
    for (const auto& [app, text] : cases) {
        EXPECT_FALSE(start_commit_job(*app));
        EXPECT_FALSE(app->op.busy);
        EXPECT_EQ(app->status.result_message, text);
        EXPECT_EQ(app->status.status_text, "就绪");
        EXPECT_FALSE(app->op.committing_message);
    }

    App busy = box_app(repo, "message");
    busy.op.busy = true;
    App closed = box_app(repo, "message");
    closed.repo.repo_path.clear();
    // A busy app and one with no open repository are refused with no result message at all.
    for (App* app : {&busy, &closed}) {
        EXPECT_FALSE(start_commit_job(*app));
        EXPECT_FALSE(app->status.result_message);
    }
}

TEST(StartCommitJob, SuccessClosesTheBoxAndKeepsAMessageEditedMeanwhile) {
    Repo repo;
    write_file(repo / "f.txt", "x\n");
    repo.run({"add", "f.txt"});
    App app = box_app(repo, "  subject\n");
    // The typed message is held untrimmed while the job runs, and the commit records its trimmed
    // subject.
    ASSERT_TRUE(start_commit_job(app));
    EXPECT_EQ(app.status.status_text, "正在创建提交…");
    EXPECT_EQ(app.op.committing_message, "  subject\n");
    // An edit made to the box during the commit must survive the success that closes the box.
    app.worktree.commit_message = "edited while committing";
    ASSERT_TRUE(wait_for_result(app));

    EXPECT_EQ(repo.run({"log", "-1", "--format=%an <%ae>|%s"}), "Box Committer <box@example.com>|subject\n");
    EXPECT_FALSE(app.worktree.commit_box_open);
    EXPECT_EQ(app.worktree.commit_message, "edited while committing");
    EXPECT_FALSE(app.op.committing_message);
}

TEST(StartCommitJob, FailureKeepsTheBoxOpenWithItsMessage) {
    TOVIK_SKIP_ON_WINDOWS(test::kHooksNeedAShell);
    Repo repo;
    write_file(repo / "f.txt", "x\n");
    repo.run({"add", "f.txt"});
    write_file(repo / ".git/hooks/pre-commit", "#!/bin/sh\necho no >&2\nexit 1\n");
    fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
    App app = box_app(repo, "subject");
    ASSERT_TRUE(start_commit_job(app));
    ASSERT_TRUE(wait_for_result(app));

    // The hook's stderr follows the git-failure prefix in the result.
    EXPECT_EQ(app.status.result_message, "Git 命令失败：no");
    EXPECT_TRUE(app.worktree.commit_box_open);
    EXPECT_EQ(app.worktree.commit_message, "subject");
    EXPECT_FALSE(app.op.committing_message);
    EXPECT_TRUE(leftover_commit_dirs().empty());
}

// An identity file written before the form refused such values, or by hand,
// holds a name or e-mail that git would silently record otherwise: the
// commit is refused with what git would record, before git runs, and
// nothing is committed. Plain git shows each row's person really comes out
// changed.
TEST(StartCommitJob, AStoredIdentityGitWouldRecordOtherwiseIsRefusedAndNothingIsCommitted) {
    // Each row pairs a stored name and e-mail with what plain git records for them. Plain git
    // drops angle brackets, a trailing period, quotes and a trailing semicolon, and rewrites the
    // noncharacter.
    const struct {
        std::string name, email, plain_git_records;
    } rows[] = {
        {"Eve <boss> Smith", kEmail, "Eve boss Smith <box@example.com>"},
        {"Ann Jr.", kEmail, "Ann Jr <box@example.com>"},
        {"\"Ann\"", kEmail, "Ann <box@example.com>"},
        {kName, "eve>x@example.com", "Box Committer <evex@example.com>"},
        {kName, "<box@example.com>;", "Box Committer <box@example.com>"},
        // A noncharacter (U+FFFE) git rewrites as Latin-1.
        {"Ann\xef\xbf\xbe", kEmail, "Ann\xc3\xaf\xc2\xbf\xc2\xbe <box@example.com>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " " + row.email);
        TempDir scratch;
        test::init_repo(scratch.path());
        // The scratch repository proves each row: plain git, given these values, records the
        // altered person as both author and committer.
        git(scratch.path(), {"-c", "user.name=" + row.name, "-c", "user.email=" + row.email, "commit", "-q",
                             "--allow-empty", "-m", "plain"});
        EXPECT_EQ(git(scratch.path(), {"log", "-1", "--format=%an <%ae>|%cn <%ce>"}),
                  row.plain_git_records + "|" + row.plain_git_records + "\n");

        Repo repo;
        write_file(repo / "a.txt", "a1\n");
        const std::string head = test::commit_all(repo.dir.path(), "base");
        write_file(repo / "a.txt", "a2\n");
        repo.run({"add", "a.txt"});
        const std::string index_before = repo.run({"ls-files", "-s"});
        const IdentityProfile old{"old", "旧身份", row.name, row.email, "", "", {}, {}};
        // The profile is written to a store file and read back through parse_store_file, so the
        // values reach the app as a stored identity would, without the form.
        write_file(scratch / "identities-v3.json", *encode_store_file(StoreFile{3, "old", {old}}));
        IdentityResult<IdentityStore> store = parse_store_file((scratch / "identities-v3.json").string(), 3);
        ASSERT_TRUE(store) << store.error().text();

        App app = box_app(repo, "subject");
        app.identity.identity_store = std::move(*store);
        // The job does start, and the refusal arrives as its result; the repository, index and box
        // stay as they were.
        ASSERT_TRUE(start_commit_job(app));
        ASSERT_TRUE(wait_for_result(app));
        EXPECT_EQ(app.status.result_message, ident_recording_refusal(row.name, row.email));
        EXPECT_EQ(repo.head(), head);
        EXPECT_EQ(repo.run({"ls-files", "-s"}), index_before);
        EXPECT_EQ(repo.run({"status", "--porcelain"}), "M  a.txt\n");
        EXPECT_TRUE(app.worktree.commit_box_open);
        EXPECT_EQ(app.worktree.commit_message, "subject");
        EXPECT_TRUE(leftover_commit_dirs().empty());
    }
}

TEST(CreateTempCommitDir, CreatesANewFolderAndGivesUpAfterEightTakenNames) {
    TempDir base;
    // The counter is shared and advances once for each name tried. Names are made of the prefix,
    // the two numbers given and the counter.
    std::atomic<uint64_t> counter{5};
    // A file or a folder under the name: both mean "taken".
    fs::create_directory(base / "tovik-commit-42-7-5");
    write_file(base / "tovik-commit-42-7-6", "");

    // Names 5 and 6 are taken, so 7 is made and the counter ends at 8, one past the last name
    // tried. The folder is readable, writable and enterable by its owner only.
    Result<std::string> made = detail::create_temp_commit_dir_in(base.str(), 42, 7, counter);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made.value(), (base / "tovik-commit-42-7-7").string());
    EXPECT_TRUE(fs::is_directory(made.value()));
    EXPECT_EQ(fs::status(made.value()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(counter.load(), 8u);

    // Names 8 to 15 are all taken, so eight tries fail, the counter ends at 16 and the helper
    // gives up.
    for (int i = 8; i < 16; ++i) fs::create_directory(base / fmt::format("tovik-commit-42-7-{}", i));
    Result<std::string> full = detail::create_temp_commit_dir_in(base.str(), 42, 7, counter);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "无法创建唯一的临时提交目录。");
    EXPECT_EQ(counter.load(), 16u);

    // A base folder that does not exist fails with the system's error text in the message.
    Result<std::string> missing = detail::create_temp_commit_dir_in((base / "missing").string(), 42, 7, counter);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "无法创建临时提交目录：No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovik
