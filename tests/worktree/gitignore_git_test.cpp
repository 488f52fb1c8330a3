/*
 * Tests add_to_gitignore_in_root and its job and App wrappers against real git repositories
 * created in temporary folders. Each test builds a Repo, writes the files it needs, calls the
 * function, and then checks both the exact bytes of the root .gitignore and what `git ls-files
 * --others --exclude-standard` still lists. A refusal is expected to leave .gitignore
 * byte-identical, or absent if there was none. The last test starts the work through an App and
 * polls operation results until busy clears.
 */
#include "worktree/gitignore.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "support/test_support.hpp"
#include "app/worktree_actions.hpp"

namespace tovik {
namespace {

using test::fs::path;
using test::git;
using test::read_file;
using test::TempDir;
using test::write_file;

// Owns a temporary folder with a git repository initialised in it. `dir` is constructed before the
// constructor body runs, so init_repo always finds the folder in place. `operator/` joins a
// repo-relative name onto the root.
struct Repo {
    TempDir dir;
    Repo() { test::init_repo(dir.path()); }
    path operator/(const std::string& name) const { return dir / name; }
    std::string str() const { return dir.str(); }
};

// The cases expect the appended rules to use the ending of the file's first line. For "a\r\nb\n"
// the first line ends in CRLF, so "/x\r\n" is appended even though the last line ends in LF. A
// file with no final newline ("a") first gets a terminator before the new rule. A missing file and
// an empty file both give plain "\n" endings.
TEST(AddToGitignore, AppendsInTheFilesOwnLineEndingStyle) {
    struct Case {
        std::optional<std::string> before;  // none: no .gitignore yet
        std::vector<std::string> paths;
        std::string after;
    };
    const Case cases[] = {
        {"a\r\nb", {"docs/a b.txt", "#x"}, "a\r\nb\r\n/docs/a\\ b.txt\r\n/\\#x\r\n"},
        {std::nullopt, {"x"}, "/x\n"},
        {"", {"x"}, "/x\n"},
        {"a\n", {"x", "sub/.gitignore"}, "a\n/x\n/sub/.gitignore\n"},
        {"a", {"x"}, "a\n/x\n"},
        {"a\r\nb\n", {"x"}, "a\r\nb\n/x\r\n"},
        {"中文\n", {"名 字"}, "中文\n/名\\ 字\n"},
    };
    for (const Case& c : cases) {
        Repo repo;
        // Writing nothing when `before` is empty lets the function create .gitignore from scratch.
        if (c.before) write_file(repo / ".gitignore", *c.before);
        // Each named file must exist on disk, because the function refuses any path git does not
        // list as untracked.
        for (const std::string& p : c.paths) write_file(repo / p, "data\n");

        Status added = add_to_gitignore_in_root(repo.str(), c.paths);
        ASSERT_TRUE(added) << added.error();
        EXPECT_EQ(read_file(repo / ".gitignore"), c.after);
        // Git now ignores exactly those files.
        for (const std::string& p : c.paths) {
            // --literal-pathspecs keeps names such as "#x" or "a b" from being read as patterns.
            // An empty listing means git now ignores the file.
            const std::vector<std::string> list = {"--literal-pathspecs", "ls-files", "--others",
                                                   "--exclude-standard", "--", p};
            EXPECT_EQ(git(repo.dir.path(), list), "") << p;
        }
    }
}

// Each list is refused as a whole: a file already ignored by "*.log", a list that mixes a fresh
// untracked file with a tracked one, and a file that does not exist.
TEST(AddToGitignore, RefusesPathsGitNoLongerListsAsUntracked) {
    Repo repo;
    write_file(repo / ".gitignore", "*.log\n");
    write_file(repo / "already.log", "x\n");
    write_file(repo / "tracked.txt", "x\n");
    write_file(repo / "fresh.txt", "x\n");
    // Staging the file with `git add` is enough for git to stop listing it as untracked.
    git(repo.dir.path(), {"add", "tracked.txt"});

    const std::vector<std::string> stale[] = {{"already.log"}, {"fresh.txt", "tracked.txt"}, {"gone.txt"}};
    for (const auto& paths : stale) {
        Status added = add_to_gitignore_in_root(repo.str(), paths);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(), "所选文件已被跟踪、忽略或删除，请刷新列表后重试。");
        // The existing rule stays the only content, so even the valid "fresh.txt" is not written.
        EXPECT_EQ(read_file(repo / ".gitignore"), "*.log\n");
    }
}

TEST(AddToGitignore, OneRefusedPathWritesNothing) {
    Repo repo;
    write_file(repo / "x", "x\n");
    write_file(repo / "a/b", "x\n");
    Status added = add_to_gitignore_in_root(repo.str(), {"x", "a//b"});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "不能安全地将此路径加入 .gitignore：a//b");
    EXPECT_FALSE(test::fs::exists(repo / ".gitignore"));
}

// A symlink and a directory named .gitignore are both refused with the same text.
TEST(AddToGitignore, RefusesAGitignoreThatIsNotARegularFile) {
    const std::string refusal = "仓库根目录的 .gitignore 不是普通文件，已拒绝写入。";
    TempDir outside;
    write_file(outside / "target", "outside\n");

    Repo linked;
    write_file(linked / "x", "x\n");
    test::fs::create_symlink(outside / "target", linked / ".gitignore");
    Status through_link = add_to_gitignore_in_root(linked.str(), {"x"});
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error(), refusal);
    // The link's target outside the repository keeps its content, so nothing was written through
    // the link.
    EXPECT_EQ(read_file(outside / "target"), "outside\n");

    Repo folder;
    write_file(folder / "x", "x\n");
    test::fs::create_directory(folder / ".gitignore");
    Status into_folder = add_to_gitignore_in_root(folder.str(), {"x"});
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error(), refusal);
}

// A negation in sub/.gitignore overrides a root rule for the same file. The function still writes
// every rule, then reports which files stay visible, naming the deeper rule's file and line.
TEST(AddToGitignore, NamesTheFilesADeeperRuleKeepsVisibleInsteadOfReportingSuccess) {
    Repo repo;
    write_file(repo / "sub/.gitignore", "!keep.tmp\n");
    write_file(repo / "sub/keep.tmp", "x\n");
    write_file(repo / "other.tmp", "x\n");
    const std::vector<std::string> listed = {"--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "--"};
    // True only when git lists the path as untracked, that is, when the output is exactly the path
    // followed by a newline.
    auto git_lists = [&](const std::string& p) {
        std::vector<std::string> args = listed;
        args.push_back(p);
        return git(repo.dir.path(), args) == p + "\n";
    };
    // Plain git: a root rule for the file does not hide it.
    write_file(repo / ".gitignore", "/sub/keep.tmp\n");
    // This first confirms that git itself keeps the file visible. The root .gitignore is then
    // removed so that the call below starts without one.
    ASSERT_TRUE(git_lists("sub/keep.tmp"));
    test::fs::remove(repo / ".gitignore");

    // All three rules land in the root file (checked below), yet the result is an error that names
    // only sub/keep.tmp. other.tmp becomes ignored, and so does sub/.gitignore.
    Status added = add_to_gitignore_in_root(repo.str(), {"sub/keep.tmp", "other.tmp", "sub/.gitignore"});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), fmt::format(fmt::runtime(kGitignoreStillVisibleText),
                                         "\nsub/keep.tmp：sub/.gitignore 第 1 行 !keep.tmp"));
    EXPECT_EQ(read_file(repo / ".gitignore"), "/sub/keep.tmp\n/other.tmp\n/sub/.gitignore\n");
    EXPECT_TRUE(git_lists("sub/keep.tmp"));
    EXPECT_FALSE(git_lists("other.tmp"));

    // The job says so too, instead of answering with a snapshot.
    write_file(repo / "sub/also.tmp", "x\n");
    write_file(repo / "sub/.gitignore", "!keep.tmp\n!also.tmp\n");
    // The job returns the same error text instead of a snapshot.
    Result<RepoSnapshot> job = add_to_gitignore_job({repo.str(), {"sub/also.tmp"}});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), fmt::format(fmt::runtime(kGitignoreStillVisibleText),
                                       "\nsub/also.tmp：sub/.gitignore 第 2 行 !also.tmp"));
}

// git quotes a name in check-ignore's lines: every non-ASCII one by default,
// and with core.quotePath off still one with a control character, a double
// quote or a backslash. The deeper rule is named whatever the folder is called.
TEST(AddToGitignore, NamesTheDeeperRuleWhateverItsFolderIsCalled) {
    // One case of the folder and file name for the nested negation rule.
    struct Row {
        std::string folder;
        std::string file;
        bool quoted_by_git;  // plain check-ignore -v quotes the rule's file
        bool on_windows;     // Windows takes no tab, double quote or backslash in a name
    };
    const Row rows[] = {
        {"docs", "keep.tmp", false, true},        {"a b", "keep.tmp", false, true},
        {"文档", "保留.tmp", true, true},         {"文 档", "keep.tmp", true, true},
        {"tab\there", "keep.tmp", true, false},   {"say \"hi\"", "keep.tmp", true, false},
        {"back\\slash", "keep.tmp", true, false}, {"文档", "a\tb.tmp", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.folder + "/" + row.file));
#ifdef _WIN32
        // Rows whose names Windows cannot hold are skipped there.
        if (!row.on_windows) continue;
#endif
        Repo repo;
        const std::string file = row.folder + "/" + row.file;
        write_file(repo / (row.folder + "/.gitignore"), "!" + row.file + "\n");
        write_file(repo / file, "x\n");
        // check-ignore -v -n --no-index prints the matching rule's source file even when the match
        // is a negation. Its first character shows whether git quoted that name.
        const std::string plain = git(repo.dir.path(), {"check-ignore", "-v", "-n", "--no-index", "--", "./" + file});
        // This pins the table's `quoted_by_git` to git's real behaviour, so the expected error
        // below shows that the function reports the folder unquoted either way.
        EXPECT_EQ(plain.starts_with("\""), row.quoted_by_git) << plain;
        const std::vector<std::string> listed = {
            "--literal-pathspecs", "ls-files", "--others", "--exclude-standard", "-z", "--", file};

        Status added = add_to_gitignore_in_root(repo.str(), {file});
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(),
                  fmt::format(fmt::runtime(kGitignoreStillVisibleText),
                              fmt::format("\n{}：{}/.gitignore 第 1 行 !{}", file, row.folder, row.file)));
        // The root file holds exactly the one pattern, the same text that gitignore_pattern
        // produces for the name.
        EXPECT_EQ(read_file(repo / ".gitignore"), *gitignore_pattern(file) + "\n");
        // Plain git: the root rule is written and the file still listed.
        EXPECT_EQ(git(repo.dir.path(), listed), file + std::string(1, '\0'));
    }
}

// The lone byte 0xe9 before the newline is not valid UTF-8. The file must stay byte-identical.
TEST(AddToGitignore, RefusesContentThatIsNotUtf8) {
    Repo repo;
    const std::string latin1 = "caf\xe9\n";
    write_file(repo / ".gitignore", latin1);
    write_file(repo / "x", "x\n");
    Status added = add_to_gitignore_in_root(repo.str(), {"x"});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), ".gitignore 不是 UTF-8 文件，已拒绝写入以免损坏内容。");
    EXPECT_EQ(read_file(repo / ".gitignore"), latin1);
}

// An empty list is refused first. The second call passes the "sub" folder as the repository path:
// the rule is still written to the root .gitignore with a root-relative path. The returned
// snapshot then lists only .gitignore, because sub/x.tmp is now ignored.
TEST(AddToGitignoreJob, RefusesAnEmptyListThenResolvesAndAnswersWithTheFreshSnapshot) {
    Repo repo;
    write_file(repo / "sub/x.tmp", "x\n");

    Result<RepoSnapshot> empty = add_to_gitignore_job({repo.str(), {}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "请选择未跟踪文件。");

    Result<RepoSnapshot> added = add_to_gitignore_job({(repo / "sub").string(), {"sub/x.tmp"}});
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(read_file(repo / ".gitignore"), "/sub/x.tmp\n");
    ASSERT_EQ(added->entries.size(), 1u);
    EXPECT_EQ(added->entries[0].path, ".gitignore");
}

// The start is refused in three cases: with no repository path, with an empty path list, and while
// an operation is busy. The accepted start sets busy and a progress text. The loop then polls
// results for up to 60 seconds.
TEST(StartAddToGitignore, StartsOnlyWithARepositoryPathsAndNoRunningOperation) {
    Repo repo;
    write_file(repo / "x", "x\n");

    App idle;
    EXPECT_FALSE(start_add_to_gitignore(idle, {"x"}));
    idle.repo.repo_path = repo.str();
    EXPECT_FALSE(start_add_to_gitignore(idle, {}));
    idle.op.busy = true;
    EXPECT_FALSE(start_add_to_gitignore(idle, {"x"}));

    App app;
    app.repo.repo_path = repo.str();
    ASSERT_TRUE(start_add_to_gitignore(app, {"x"}));
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在更新 .gitignore…");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.op.busy && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        // The loop sleeps only while the job is still running, so a finished job ends it without
        // delay.
        if (app.op.busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app.op.busy);
    // Once the job finishes and busy is cleared, the status text changes to the repository-updated
    // message.
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_EQ(read_file(repo / ".gitignore"), "/x\n");
}

}  // namespace
}  // namespace tovik
