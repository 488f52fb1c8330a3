#include "worktree/discard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/worktree_actions.hpp"
#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

class Discard : public ::testing::Test {
protected:
    TempDir repo{"tovik-discard"};
    void SetUp() override { test::init_repo(repo.path()); }

    Status discard(std::vector<std::string> paths) {
        Result<RepoSnapshot> done = discard_changes_job({repo.str(), std::move(paths)});
        if (!done) return done.take_failure();
        return ok_status();
    }
    std::string git(const std::vector<std::string>& args) { return test::git(repo.path(), args); }
};

TEST_F(Discard, StagedThenModifiedReturnsToItsStagedContentAndStaysStaged) {
    test::write_file(repo / "f.txt", "committed\n");
    test::write_file(repo / "other.txt", "committed\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "f.txt", "staged\n");
    git({"add", "f.txt"});
    test::write_file(repo / "f.txt", "modified after staging\n");
    test::write_file(repo / "other.txt", "modified\n");

    ASSERT_TRUE(discard({"f.txt", "other.txt"}));
    EXPECT_EQ(test::read_file(repo / "f.txt"), "staged\n");
    EXPECT_EQ(test::read_file(repo / "other.txt"), "committed\n");
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "f.txt\n");
    EXPECT_EQ(git({"diff", "--name-only"}), "");
}

TEST_F(Discard, UntrackedEntriesAreDeletedAndALinkedFolderKeepsItsFiles) {
    TempDir outside("tovik-discard-outside");
    test::write_file(outside / "precious.txt", "keep");
    test::write_file(outside / "sub" / "more.txt", "keep");
    test::write_file(repo / "tracked.txt", "v1\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "tracked.txt", "v2\n");
    test::write_file(repo / "new dir" / "新 文件.txt", "untracked");
    fs::create_directory_symlink(outside.path(), repo / "link");

    ASSERT_TRUE(discard({"new dir/新 文件.txt", "link", "tracked.txt"}));
    EXPECT_FALSE(fs::exists(repo / "new dir" / "新 文件.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "link")));
    EXPECT_EQ(test::read_file(repo / "tracked.txt"), "v1\n");
    EXPECT_EQ(test::read_file(outside / "precious.txt"), "keep");
    EXPECT_EQ(test::read_file(outside / "sub" / "more.txt"), "keep");
    EXPECT_EQ(git({"status", "--porcelain"}), "");
}

TEST_F(Discard, UnsafePathsAndEmptyListsAreRefusedBeforeAnyChange) {
    test::write_file(repo / "f.txt", "v1\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "f.txt", "v2\n");
    test::write_file(repo / "u.txt", "untracked");

    Status refused = discard({"f.txt", "u.txt", "a/../b"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "拒绝操作不安全的路径：a/../b");
    EXPECT_EQ(test::read_file(repo / "f.txt"), "v2\n");
    EXPECT_TRUE(fs::exists(repo / "u.txt"));

    // The check comes before git is even asked: outside any repository the
    // refusal is still the path's.
    TempDir plain("tovik-discard-plain");
    Result<RepoSnapshot> outside = discard_changes_job({plain.str(), {"ok.txt", "a/./b"}});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "拒绝操作不安全的路径：a/./b");

    Result<RepoSnapshot> empty = discard_changes_job({repo.str(), {}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "请先选择要放弃更改的文件。");
}

TEST_F(Discard, GlobCharactersAreTakenLiterally) {
    test::write_file(repo / "*.txt", "star v1\n");
    test::write_file(repo / "a.txt", "a v1\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "*.txt", "star v2\n");
    test::write_file(repo / "a.txt", "a v2\n");
    test::write_file(repo / "*.md", "untracked star");
    test::write_file(repo / "b.md", "untracked b");

    ASSERT_TRUE(discard({"*.txt", "*.md"}));
    EXPECT_EQ(test::read_file(repo / "*.txt"), "star v1\n");
    EXPECT_EQ(test::read_file(repo / "a.txt"), "a v2\n");
    EXPECT_FALSE(fs::exists(repo / "*.md"));
    EXPECT_TRUE(fs::exists(repo / "b.md"));
}

TEST_F(Discard, AFailedRestoreDeletesNothing) {
    test::write_file(repo / "f.txt", "v1\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "u.txt", "untracked");

    Status failed = discard({"u.txt", "ghost.txt"});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(starts_with(failed.error(), "Git 命令失败：")) << failed.error();
    EXPECT_NE(failed.error().find("ghost.txt"), std::string::npos) << failed.error();
    EXPECT_TRUE(fs::exists(repo / "u.txt"));
}

TEST_F(Discard, TheJobResolvesTheOpenFolderAndAnswersWithAFreshSnapshot) {
    test::write_file(repo / "sub" / "f.txt", "v1\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "sub" / "f.txt", "v2\n");
    test::write_file(repo / "sub" / "u.txt", "untracked");

    Result<RepoSnapshot> done = discard_changes_job({" " + (repo / "sub").string() + " ", {"sub/f.txt", "sub/u.txt"}});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->path, repo.str());
    EXPECT_TRUE(done->entries.empty());

    TempDir plain("tovik-discard-plain");
    Result<RepoSnapshot> not_repo = discard_changes_job({plain.str(), {"f.txt"}});
    ASSERT_FALSE(not_repo);
    EXPECT_TRUE(starts_with(not_repo.error(), "所选文件夹不是 Git 仓库：")) << not_repo.error();
}

// Restoring a deleted file forces its way through whatever stands there
// now. Each row makes such an entry and shows it with plain git first; the
// discard of the deleted path alone names the entry and changes nothing,
// where plain `git restore` in a copy deletes it.
TEST_F(Discard, AnUntrackedEntryInTheWayOfARestoredPathIsNamedAndKept) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> discarded;
        std::string status;    // `status --porcelain -uall --ignored` once it is made
        std::string named;     // what the refusal names
        std::string precious;  // a file of the entry, which must survive
    };
    const auto replace_by_folder = [](const fs::path& root) {
        fs::remove(root / "a");
        test::write_file(root / "a" / "b", "precious\n");
    };
    const auto replace_folder_by_file = [](const fs::path& root) {
        fs::remove_all(root / "d");
        test::write_file(root / "d", "precious\n");
    };
    // Nothing the status lists: only an ignored file stands there.
    const auto replace_by_ignored = [](const fs::path& root) {
        fs::remove(root / "a");
        test::write_file(root / "a" / "build.log", "precious\n");
    };
    const Case cases[] = {
        {"folder where the file was", replace_by_folder, {"a"}, " D a\n?? a/b\n", "a/b", "a/b"},
        {"file where the folder was", replace_folder_by_file, {"d/x"}, " D d/x\n D d/y\n?? d\n", "d", "d"},
        {"ignored file inside", replace_by_ignored, {"a"}, " D a\n!! a/build.log\n", "a/build.log", "a/build.log"},
        {"several, with a restorable one",
         [&](const fs::path& root) {
             replace_by_folder(root);
             replace_folder_by_file(root);
             test::write_file(root / "c.txt", "edited\n");
         },
         {"c.txt", "a", "d/x"},
         " D a\n M c.txt\n D d/x\n D d/y\n?? a/b\n?? d\n",
         "a/b、d",
         "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("tovik-discard-way");
        test::init_repo(dir.path());
        test::write_file(dir / ".gitignore", "*.log\n");
        test::write_file(dir / "a", "tracked a\n");
        test::write_file(dir / "c.txt", "tracked c\n");
        test::write_file(dir / "d" / "x", "tracked x\n");
        test::write_file(dir / "d" / "y", "tracked y\n");
        test::commit_all(dir.path(), "base");
        c.make(dir.path());
        ASSERT_EQ(test::git(dir.path(), {"status", "--porcelain", "-uall", "--ignored"}), c.status);

        TempDir copy("tovik-discard-way-copy");
        fs::copy(dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::vector<std::string> restore = {"restore", "--worktree", "--"};
        restore.insert(restore.end(), c.discarded.begin(), c.discarded.end());
        test::git(copy.path(), restore);
        EXPECT_NE(test::read_file(copy / c.precious), "precious\n") << "plain git keeps it now: the row shows nothing";

        Result<RepoSnapshot> refused = discard_changes_job({dir.str(), c.discarded});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), fmt::format(fmt::runtime(kDiscardInTheWayText), c.named));
        EXPECT_EQ(test::read_file(dir / c.precious), "precious\n");
        EXPECT_EQ(test::git(dir.path(), {"status", "--porcelain", "-uall", "--ignored"}), c.status);
    }
}

// A project started where a tracked file was deleted: git lists nothing
// untracked in it (the index entry hides the folder), and plain `git
// restore` deletes it with its files and commits. The discard names it as
// a repository and keeps it, also where it lies deeper in the folder.
TEST_F(Discard, ARepositoryWhereARestoredFileGoesIsNamedAndKept) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string others;  // what `ls-files --others -- lib` lists
        std::string refusal;
        std::string repository;         // the repository in the way
        std::vector<std::string> kept;  // entries below the working tree that must survive
    };
    const auto repository_text = [](const char* named) {
        return fmt::format(fmt::runtime(kDiscardRepositoryInTheWayText), named);
    };
    const Case cases[] = {
        {"new repository",
         [](const fs::path& root) {
             fs::remove(root / "lib");
             test::git(root, {"init", "-q", "lib"});
             test::write_file(root / "lib" / "wip", "wip\n");
         },
         "",
         repository_text("lib"),
         "lib",
         {"lib/wip", "lib/.git"}},
        {"commits on another branch, an unborn one checked out",
         [](const fs::path& root) {
             fs::remove(root / "lib");
             test::init_repo(root / "lib");
             test::write_file(root / "lib" / "done", "done\n");
             test::commit_all(root / "lib", "work");
             test::git(root / "lib", {"branch", "-q", "-m", "other"});
             test::git(root / "lib", {"checkout", "-q", "--orphan", "unborn"});
             test::git(root / "lib", {"rm", "-q", "--cached", "done"});
             test::write_file(root / "lib" / "wip", "wip\n");
         },
         "",
         repository_text("lib"),
         "lib",
         {"lib/wip", "lib/done", "lib/.git"}},
        {"a repository deeper and a file beside it",
         [](const fs::path& root) {
             fs::remove(root / "lib");
             test::write_file(root / "lib" / "notes.txt", "notes\n");
             test::git(root, {"init", "-q", "lib/sub"});
             test::write_file(root / "lib" / "sub" / "wip", "wip\n");
         },
         "lib/notes.txt\nlib/sub/\n",
         fmt::format(fmt::runtime(kDiscardInTheWayText), "lib/notes.txt") + "\n" + repository_text("lib/sub"),
         "lib/sub",
         {"lib/notes.txt", "lib/sub/wip", "lib/sub/.git"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("tovik-discard-repo");
        test::init_repo(dir.path());
        test::write_file(dir / "lib", "lib\n");
        test::commit_all(dir.path(), "base");
        const std::string blob(trim(test::git(dir.path(), {"rev-parse", ":lib"})));
        c.make(dir.path());
        const std::string status = fmt::format("1 .D N... 100644 100644 000000 {} {} lib\n", blob, blob);
        ASSERT_EQ(test::git(dir.path(), {"status", "--porcelain=2"}), status);
        ASSERT_EQ(test::git(dir.path(), {"ls-files", "--others", "--", "lib"}), c.others);
        const std::vector<std::string> list_refs = {"for-each-ref", "--format=%(refname) %(objectname)"};
        const std::string refs = test::git(dir / c.repository, list_refs);

        TempDir copy("tovik-discard-repo-copy");
        fs::copy(dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        test::git(copy.path(), {"restore", "--worktree", "--", "lib"});
        EXPECT_FALSE(fs::exists(copy / c.kept.front())) << "plain git keeps it now: the row shows nothing";

        Result<RepoSnapshot> refused = discard_changes_job({dir.str(), {"lib"}});
        EXPECT_FALSE(refused);
        if (!refused) {
            EXPECT_EQ(refused.error(), c.refusal);
        }
        for (const std::string& kept : c.kept) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
        if (!fs::exists(dir / c.repository / ".git")) continue;
        EXPECT_EQ(test::git(dir / c.repository, list_refs), refs);
        EXPECT_EQ(test::git(dir.path(), {"status", "--porcelain=2"}), status);
    }
}

#ifndef _WIN32
TEST_F(Discard, ALinkWhereAFolderGoesIsNamedAndWhatItReachesIsKept) {
    TempDir outside("tovik-discard-outside");
    test::write_file(outside / "x", "outside\n");
    test::write_file(repo / "d" / "x", "tracked\n");
    test::commit_all(repo.path(), "base");
    fs::remove_all(repo / "d");
    fs::create_directory_symlink(outside.path(), repo / "d");
    ASSERT_EQ(git({"status", "--porcelain", "-uall"}), " D d/x\n?? d\n");

    Status refused = discard({"d/x"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format(fmt::runtime(kDiscardInTheWayText), "d"));
    EXPECT_TRUE(fs::is_symlink(repo / "d"));
    EXPECT_EQ(test::read_file(outside / "x"), "outside\n");
}
#endif

// What the request names itself was counted in the confirmation: it goes,
// and the restore is as plain git's. An empty folder holds nothing to lose.
TEST_F(Discard, EntriesInTheWayThatTheRequestNamesGoWithTheRestore) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> discarded;
        std::string status;
    };
    const Case cases[] = {
        {"folder named with its file",
         [](const fs::path& root) {
             fs::remove(root / "a");
             test::write_file(root / "a" / "b", "untracked\n");
         },
         {"a", "a/b"},
         " D a\n?? a/b\n"},
        {"file named before the folder's files",
         [](const fs::path& root) {
             fs::remove_all(root / "d");
             test::write_file(root / "d", "untracked\n");
         },
         {"d", "d/x", "d/y"},
         " D d/x\n D d/y\n?? d\n"},
        {"empty folders",
         [](const fs::path& root) {
             fs::remove(root / "a");
             fs::create_directories(root / "a" / "empty" / "deeper");
         },
         {"a"},
         " D a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("tovik-discard-way");
        test::init_repo(dir.path());
        test::write_file(dir / "a", "tracked a\n");
        test::write_file(dir / "d" / "x", "tracked x\n");
        test::write_file(dir / "d" / "y", "tracked y\n");
        test::commit_all(dir.path(), "base");
        c.make(dir.path());
        ASSERT_EQ(test::git(dir.path(), {"status", "--porcelain", "-uall"}), c.status);

        Result<RepoSnapshot> done = discard_changes_job({dir.str(), c.discarded});
        ASSERT_TRUE(done) << done.error();
        EXPECT_TRUE(done->entries.empty());
        EXPECT_EQ(test::git(dir.path(), {"status", "--porcelain", "-uall", "--ignored"}), "");
        EXPECT_EQ(test::read_file(dir / "a"), "tracked a\n");
        EXPECT_EQ(test::read_file(dir / "d" / "x"), "tracked x\n");
    }
}

// `git add -N`: the confirmation warns that the file is deleted, and so it
// is, with its entry; plain `restore` would leave it empty and still added.
TEST_F(Discard, AnIntendedAdditionIsDeletedWithItsEntry) {
    test::write_file(repo / "f.txt", "v1\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "f.txt", "v2\n");
    test::write_file(repo / "new.txt", "intended\n");
    test::write_file(repo / "kept.txt", "intended too\n");
    git({"add", "-N", "new.txt", "kept.txt"});
    ASSERT_EQ(git({"status", "--porcelain"}), " M f.txt\n A kept.txt\n A new.txt\n");

    Result<RepoSnapshot> before = read_repo_snapshot(repo.str());
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(discard_untracked_count(&before.value(), {"new.txt", "f.txt"}), 1u);

    ASSERT_TRUE(discard({"new.txt", "f.txt"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "new.txt")));
    EXPECT_EQ(test::read_file(repo / "f.txt"), "v1\n");
    EXPECT_EQ(git({"status", "--porcelain"}), " A kept.txt\n");
    EXPECT_EQ(git({"ls-files"}), "f.txt\nkept.txt\n");
}

// A submodule's row: restoring it leaves the submodule's checkout alone,
// which keeps its own commits and files, as it should; the result says
// where such changes are made instead of reporting success. The other
// paths of the request are discarded.
TEST_F(Discard, ASubmodulesOwnChangesAreLeftAndNamed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string status;
    };
    const Case cases[] = {
        {"edited file", [](const fs::path& sub) { test::write_file(sub / "s.txt", "edited\n"); }, " M sub\n"},
        {"untracked file", [](const fs::path& sub) { test::write_file(sub / "new.txt", "new\n"); }, " M sub\n"},
        {"new commit",
         [](const fs::path& sub) {
             test::write_file(sub / "s.txt", "second\n");
             test::commit_all(sub, "second");
         },
         " M sub\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("tovik-discard-sub");
        test::init_repo(dir.path());
        test::init_repo(dir / "sub");
        test::write_file(dir / "sub" / "s.txt", "first\n");
        test::commit_all(dir / "sub", "first");
        test::write_file(dir / "f.txt", "v1\n");
        test::git(dir.path(), {"-c", "advice.addEmbeddedRepo=false", "add", "f.txt", "sub"});
        test::git(dir.path(), {"commit", "-q", "-m", "base"});
        c.change(dir / "sub");
        ASSERT_EQ(test::git(dir.path(), {"status", "--porcelain"}), c.status);
        const std::string sub_state = test::git(dir / "sub", {"status", "--porcelain", "-uall"});
        const std::string sub_log = test::git(dir / "sub", {"log", "--format=%H"});

        Result<RepoSnapshot> alone = discard_changes_job({dir.str(), {"sub"}});
        ASSERT_FALSE(alone);
        EXPECT_EQ(alone.error(), fmt::format(fmt::runtime(kSubmoduleDiscardText), "sub"));

        test::write_file(dir / "f.txt", "v2\n");
        Result<RepoSnapshot> mixed = discard_changes_job({dir.str(), {"sub", "f.txt"}});
        ASSERT_FALSE(mixed);
        EXPECT_EQ(mixed.error(), fmt::format("{}其余文件的更改已放弃。{}", kRefreshFailedPrefix,
                                             fmt::format(fmt::runtime(kSubmoduleDiscardText), "sub")));
        EXPECT_EQ(test::read_file(dir / "f.txt"), "v1\n");
        EXPECT_EQ(test::git(dir.path(), {"status", "--porcelain"}), c.status);
        EXPECT_EQ(test::git(dir / "sub", {"status", "--porcelain", "-uall"}), sub_state);
        EXPECT_EQ(test::git(dir / "sub", {"log", "--format=%H"}), sub_log);
    }
}

// Only what the index holds as a submodule is called one. The status marks
// a tracked file whose place a repository with commits took as a submodule's
// record as well, yet restoring that file deletes the repository.
TEST_F(Discard, OnlyAGitlinkOfTheIndexIsCalledASubmodule) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string index_mode;   // of `lib` in `ls-files --stage`
        std::string status_mark;  // the submodule field of the status record of `lib`
        bool plain_git_deletes;   // a plain restore of `lib` removes the repository
        std::string_view refusal;
    };
    const auto commit_in = [](const fs::path& folder) {
        test::write_file(folder / "work.txt", "work\n");
        test::commit_all(folder, "work");
    };
    const auto replace_file = [](const fs::path& root) {
        test::write_file(root / "lib", "lib\n");
        test::commit_all(root, "base");
        fs::remove(root / "lib");
    };
    const Row rows[] = {
        {"a submodule with a commit of its own",
         [&](const fs::path& root) {
             test::init_repo(root / "lib");
             commit_in(root / "lib");
             test::git(root, {"-c", "advice.addEmbeddedRepo=false", "add", "lib"});
             test::git(root, {"commit", "-q", "-m", "base"});
             test::write_file(root / "lib" / "work.txt", "more\n");
             test::commit_all(root / "lib", "more");
         },
         "160000", "SC..", false, kSubmoduleDiscardText},
        {"a tracked file whose place a repository with a commit took",
         [&](const fs::path& root) {
             replace_file(root);
             test::init_repo(root / "lib");
             commit_in(root / "lib");
         },
         "100644", "SC..", true, kDiscardRepositoryInTheWayText},
        {"the same with its git folder elsewhere, named by a .git file",
         [&](const fs::path& root) {
             replace_file(root);
             test::git(root, {"init", "-q", "-b", "main", "--separate-git-dir", "../lib.git", "lib"});
             test::git(root / "lib", {"config", "user.name", "T"});
             test::git(root / "lib", {"config", "user.email", "t@example.com"});
             commit_in(root / "lib");
             ASSERT_TRUE(fs::is_regular_file(root / "lib" / ".git"));
         },
         "100644", "SC..", true, kDiscardRepositoryInTheWayText},
        {"a tracked file whose place a repository without commits took",
         [&](const fs::path& root) {
             replace_file(root);
             test::git(root, {"init", "-q", "lib"});
             test::write_file(root / "lib" / "wip", "wip\n");
         },
         "100644", "N...", true, kDiscardRepositoryInTheWayText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir top("tovik-discard-gitlink");
        const fs::path dir = top / "repo";
        test::init_repo(dir);
        test::write_file(dir / "keep.txt", "keep\n");
        row.make(dir);
        const std::string staged = test::git(dir, {"ls-files", "--stage", "--", "lib"});
        ASSERT_TRUE(staged.starts_with(row.index_mode + " ")) << staged;
        const std::string status = test::git(dir, {"status", "--porcelain=2", "--", "lib"});
        const std::vector<std::string_view> records = split_lines(status);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].substr(5, 4), row.status_mark) << records[0];
        const std::string log = test::git(dir / "lib", {"log", "--all", "--format=%H"});

        TempDir copy("tovik-discard-gitlink-copy");
        fs::copy(top.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        test::git(copy / "repo", {"restore", "--worktree", "--", "lib"});
        EXPECT_EQ(!fs::exists(copy / "repo" / "lib" / ".git"), row.plain_git_deletes);

        Result<RepoSnapshot> refused = discard_changes_job({test::utf8_text(dir), {"lib"}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), fmt::format(fmt::runtime(row.refusal), "lib"));
        EXPECT_TRUE(fs::exists(dir / "lib" / ".git"));
        EXPECT_EQ(test::git(dir / "lib", {"log", "--all", "--format=%H"}), log);
        EXPECT_EQ(test::git(dir, {"ls-files", "--stage", "--", "lib"}), staged);
    }
}

TEST_F(Discard, UntrackedCountComesFromTheSnapshot) {
    RepoSnapshot snapshot;
    snapshot.entries = {{"new.txt", ChangeKind::Added, false, true, {}}, {"added.txt", ChangeKind::Added, true, false, {}},
                        {"mod.txt", ChangeKind::Modified, false, true, {}}};
    EXPECT_EQ(discard_untracked_count(&snapshot, {"new.txt", "added.txt", "mod.txt", "other.txt"}), 1u);
    EXPECT_EQ(discard_untracked_count(&snapshot, {"mod.txt"}), 0u);
    EXPECT_EQ(discard_untracked_count(nullptr, {"new.txt"}), 0u);
}

OperationResult wait_for_result(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        Received<OperationResult> got = app.op.op_rx->try_recv();
        if (got.has_value()) return std::move(*got.value);
        if (got.disconnected()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return OperationResult(Failure{"no result"});
}

TEST_F(Discard, ConfirmationCancelsOrStartsTheJob) {
    test::write_file(repo / "f.txt", "v1\n");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "f.txt", "v2\n");
    App app;
    app.repo.repo_path = repo.str();

    // Neither button this frame: the question stays.
    app.worktree.worktree_selection.pending_discard = std::vector<std::string>{"f.txt"};
    EXPECT_FALSE(settle_discard_confirmation(app, false, false));
    EXPECT_TRUE(app.worktree.worktree_selection.pending_discard.has_value());

    // Cancel, Escape or a click beside the window: dropped, nothing runs.
    EXPECT_FALSE(settle_discard_confirmation(app, true, false));
    EXPECT_FALSE(app.worktree.worktree_selection.pending_discard.has_value());
    EXPECT_FALSE(app.op.busy);
    EXPECT_FALSE(app.op.op_rx.has_value());

    // Confirmed while another operation runs: dropped without a start.
    app.worktree.worktree_selection.pending_discard = std::vector<std::string>{"f.txt"};
    app.op.busy = true;
    EXPECT_FALSE(settle_discard_confirmation(app, false, true));
    EXPECT_FALSE(app.worktree.worktree_selection.pending_discard.has_value());
    EXPECT_FALSE(app.op.op_rx.has_value());
    app.op.busy = false;

    app.worktree.worktree_selection.pending_discard = std::vector<std::string>{"f.txt"};
    ASSERT_TRUE(settle_discard_confirmation(app, false, true));
    EXPECT_FALSE(app.worktree.worktree_selection.pending_discard.has_value());
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在放弃更改…");
    ASSERT_TRUE(app.op.op_rx.has_value());
    OperationResult result = wait_for_result(app);
    ASSERT_TRUE(result.ok()) << result.outcome.error();
    EXPECT_TRUE(result.outcome->entries.empty());
    EXPECT_EQ(test::read_file(repo / "f.txt"), "v1\n");
}

}  // namespace
}  // namespace tovik
