/*
 * Runs stage_paths_in_root, stage_paths_job and start_stage_paths against real temporary
 * repositories and reads the resulting index back with git itself. Staged names come from
 * NUL-separated git output, so names with spaces or odd characters compare byte for byte. The
 * start_stage_paths tests fill an App, start the job, then pump poll_operation_results through
 * wait_for_result until app.op.busy clears, and only then inspect status text and the index.
 * Rename and submodule cases are judged against what plain git does, either on a copied repository
 * or through git's own queries.
 */
#include "worktree/stage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "app/worktree_actions.hpp"
#include "git/repo_open.hpp"
#include "git/snapshot.hpp"
#include "support/canonical.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::git;
using test::TempDir;
using test::write_file;

// Splits output such as "a\0b\0" into {"a","b"}. The empty piece after the last NUL is skipped,
// and the set makes comparisons ignore order.
std::set<std::string> nul_list(const std::string& output) {
    std::set<std::string> names;
    for (std::string_view piece : split(output, '\0'))
        if (!piece.empty()) names.emplace(piece);
    return names;
}

// Drains the operation channel until the running job has answered.
bool wait_for_result(App& app) {
    // The 60-second deadline makes wait_for_result return false instead of hanging when the job
    // never answers, so callers fail on their ASSERT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.op.busy && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        // Sleeps only while still busy, so the loop ends right after the poll that delivered the
        // answer.
        if (app.op.busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !app.op.busy;
}

std::set<std::string> staged_names(const TempDir& repo) {
    // With -z git prints names unquoted, so "x y.txt" or non-ASCII names arrive as raw bytes
    // rather than in the quoted form that status --porcelain uses.
    return nul_list(git(repo.path(), {"diff", "--cached", "--name-only", "-z"}));
}

// Names that a pathspec would read as an option, a glob or a character class.
const std::vector<std::string> kTrickyNames = {"-n.txt", "[ab].txt", "*.txt"};
// The bystanders sit beside each tricky name. "n.txt" is next to "-n.txt", "a.txt" and "b.txt"
// match "[ab].txt", and every .txt matches "*.txt". Staging that read any name as an option or a
// glob would touch them.
const std::vector<std::string> kBystanders = {"a.txt", "b.txt", "n.txt", "x y.txt"};

void write_all_names(const TempDir& repo, const std::string& content) {
    for (const auto& name : kTrickyNames) write_file(repo / name, content);
    for (const auto& name : kBystanders) write_file(repo / name, content);
}

TEST(StagePaths, StagesExactlyTheNamedPathsTakenLiterally) {
    TempDir repo;
    test::init_repo(repo.path());
    write_all_names(repo, "one\n");
    test::commit_all(repo.path(), "base");
    // Every name changes. Git matches an existing file by its exact name
    // before it tries a glob, so the glob-like names are deleted ones.
    write_all_names(repo, "two\n");
    // The glob-like files become deletions. Read as patterns, they would have matched the
    // bystanders instead.
    test::fs::remove(repo / "*.txt");
    test::fs::remove(repo / "[ab].txt");

    Status staged = stage_paths_in_root(repo.str(), kTrickyNames, true);
    ASSERT_TRUE(staged) << staged.error();
    // Only the three tricky names have an index column of M or D. The bystanders show " M": they
    // changed in the working tree but were not staged.
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}),
              "D  *.txt\nM  -n.txt\nD  [ab].txt\n M a.txt\n M b.txt\n M n.txt\n M \"x y.txt\"\n");
}

TEST(StagePaths, UnstagesExactlyTheNamedPathsBackToHead) {
    TempDir repo;
    test::init_repo(repo.path());
    write_all_names(repo, "one\n");
    test::commit_all(repo.path(), "base");
    write_all_names(repo, "two\n");
    git(repo.path(), {"add", "-A"});

    Status unstaged = stage_paths_in_root(repo.str(), kTrickyNames, false);
    ASSERT_TRUE(unstaged) << unstaged.error();
    // After unstaging, only the bystanders remain staged. None of the tricky names was taken as a
    // pattern.
    EXPECT_EQ(staged_names(repo), std::set<std::string>(kBystanders.begin(), kBystanders.end()));
    // The working tree keeps the edits.
    EXPECT_EQ(test::read_file(repo / "*.txt"), "two\n");
}

TEST(StagePaths, UnstagingOnUnbornBranchLeavesFilesUntracked) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "new.txt", "content\n");
    write_file(repo / "keep.txt", "kept\n");
    git(repo.path(), {"add", "--", "new.txt", "keep.txt"});
    // Edited after staging: a plain "rm --cached" would refuse this file.
    write_file(repo / "new.txt", "edited\n");

    // On a branch without commits there is no HEAD to restore from. The path must end up untracked
    // with its edited content, while keep.txt stays added.
    Status unstaged = stage_paths_in_root(repo.str(), {"new.txt"}, false);
    ASSERT_TRUE(unstaged) << unstaged.error();
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "A  keep.txt\n?? new.txt\n");
    EXPECT_EQ(test::read_file(repo / "new.txt"), "edited\n");
}

TEST(StagePaths, OneFailingPathFailsTheWholeRunWithGitsText) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "real.txt", "x\n");

    // missing.txt does not exist, so git fails. The empty staged set checked below shows that
    // real.txt was not staged either, so the run is all or nothing.
    Status staged = stage_paths_in_root(repo.str(), {"real.txt", "missing.txt"}, true);
    ASSERT_FALSE(staged);
    EXPECT_TRUE(starts_with(staged.error(), "Git 命令失败：")) << staged.error();
    EXPECT_NE(staged.error().find("missing.txt"), std::string::npos) << staged.error();
    EXPECT_TRUE(staged_names(repo).empty());
}

// A staged rename is one row; unstaging it takes both of its paths back to
// HEAD, as plain `git restore --staged` of both paths does in a copy. Only
// the new path unstaged would leave the old one staged as deleted.
TEST(StartStagePaths, UnstagingARenameRowTakesBothPathsBackToHead) {
    struct Case {
        const char* name;
        std::string from, to;
        bool edit_after;  // the new file edited after the move
        std::string status;
    };
    const Case cases[] = {
        {"plain rename", "a.txt", "b.txt", false, "R  a.txt -> b.txt\n"},
        {"odd names, edited after", "-old [x].txt", "*new dir/新 名.txt", true,
         "RM \"-old [x].txt\" -> \"*new dir/\\346\\226\\260 \\345\\220\\215.txt\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir repo;
        test::init_repo(repo.path());
        write_file(repo / c.from, "line one\nline two\nline three\n");
        write_file(repo / "other.txt", "o\n");
        test::commit_all(repo.path(), "base");
        test::fs::create_directories((repo / c.to).parent_path());
        git(repo.path(), {"mv", "--", c.from, c.to});
        if (c.edit_after) write_file(repo / c.to, "line one\nline two\nline three\nfour\n");
        write_file(repo / "other.txt", "o2\n");
        git(repo.path(), {"add", "other.txt"});
        // --literal-pathspecs keeps the odd names from being read as globs. The expected line
        // carries git's quoting, with octal escapes for the non-ASCII name.
        ASSERT_EQ(git(repo.path(), {"--literal-pathspecs", "status", "--porcelain", "--", c.from, c.to}), c.status);

        TempDir copy;
        test::fs::copy(repo.path(), copy.path(),
                       test::fs::copy_options::recursive | test::fs::copy_options::overwrite_existing);
        // The copy is the reference: it holds the result of plain git restore --staged on both
        // paths.
        git(copy.path(), {"--literal-pathspecs", "restore", "--staged", "--", c.from, c.to});

        App app;
        app.repo.repo_path = repo.str();
        Result<RepoSnapshot> snapshot = read_repo_snapshot(repo.str());
        ASSERT_TRUE(snapshot) << snapshot.error();
        app.repo.snapshot = std::make_shared<const RepoSnapshot>(std::move(snapshot.value()));
        // Only the new path is passed, the way a rename row shows it. The result must still match
        // the copy, where both paths were restored.
        ASSERT_TRUE(start_stage_paths(app, {c.to}, false));
        ASSERT_TRUE(wait_for_result(app));
        EXPECT_EQ(app.status.status_text, "仓库状态已更新");
        EXPECT_EQ(staged_names(repo), std::set<std::string>{"other.txt"});
        // -uall lists every untracked file, so a leftover of the old path would show as a
        // difference.
        EXPECT_EQ(git(repo.path(), {"status", "--porcelain", "-uall"}),
                  git(copy.path(), {"status", "--porcelain", "-uall"}));
        // ls-files -s also compares modes and blob ids, which catches an index that differs even
        // when status looks the same.
        EXPECT_EQ(git(repo.path(), {"ls-files", "-s"}), git(copy.path(), {"ls-files", "-s"}));
    }
}

// A submodule's row whose change is only inside it: `git add` has nothing
// to record, and the result says where such changes are made instead of
// reporting success. A new commit checked out in it is recorded.
TEST(StagePaths, ASubmodulesOwnChangesAreNamedAndItsNewCommitIsStaged) {
    struct Case {
        const char* name;
        std::function<void(const test::fs::path&)> change;
        bool recorded;  // `git add` records the submodule's new commit
    };
    const Case cases[] = {
        {"edited file", [](const test::fs::path& sub) { write_file(sub / "s.txt", "edited\n"); }, false},
        {"untracked file", [](const test::fs::path& sub) { write_file(sub / "new.txt", "new\n"); }, false},
        {"new commit",
         [](const test::fs::path& sub) {
             write_file(sub / "s.txt", "second\n");
             test::commit_all(sub, "second");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir repo;
        test::init_repo(repo.path());
        test::init_repo(repo / "sub");
        write_file(repo / "sub" / "s.txt", "first\n");
        test::commit_all(repo / "sub", "first");
        write_file(repo / "f.txt", "v1\n");
        // advice.addEmbeddedRepo=false silences git's hint about adding a nested repository; git
        // records it as a gitlink.
        git(repo.path(), {"-c", "advice.addEmbeddedRepo=false", "add", "f.txt", "sub"});
        git(repo.path(), {"commit", "-q", "-m", "base"});
        c.change(repo / "sub");
        write_file(repo / "f.txt", "v2\n");
        // Both rows read " M". An edited or untracked file inside the submodule shows the same way
        // as a new commit checked out in it.
        ASSERT_EQ(git(repo.path(), {"status", "--porcelain"}), " M f.txt\n M sub\n");

        App app;
        app.repo.repo_path = repo.str();
        // No snapshot is set here. The repository path and the row's path are enough to start the
        // job.
        ASSERT_TRUE(start_stage_paths(app, {"sub"}, true));
        ASSERT_TRUE(wait_for_result(app));
        if (c.recorded) {
            EXPECT_EQ(app.status.status_text, "仓库状态已更新");
            EXPECT_EQ(staged_names(repo), std::set<std::string>{"sub"});
            // ":sub" is the gitlink's index entry, and it must name the submodule's current HEAD
            // commit.
            EXPECT_EQ(git(repo.path(), {"rev-parse", ":sub"}), git(repo / "sub", {"rev-parse", "HEAD"}));
            continue;
        }
        // When nothing is recorded, result_message names the submodule through
        // kSubmoduleStageText, and nothing is staged.
        EXPECT_EQ(app.status.result_message, fmt::format(fmt::runtime(kSubmoduleStageText), "sub"));
        EXPECT_TRUE(staged_names(repo).empty());

        // Mixed with a normal file, f.txt is still staged but the run fails. Its error joins
        // kRefreshFailedPrefix, a fixed sentence and the submodule text.
        Status mixed = stage_paths_in_root(repo.str(), {"sub", "f.txt"}, true);
        ASSERT_FALSE(mixed);
        EXPECT_EQ(mixed.error(), fmt::format("{}其余文件已暂存。{}", kRefreshFailedPrefix,
                                             fmt::format(fmt::runtime(kSubmoduleStageText), "sub")));
        EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "M  f.txt\n M sub\n");
    }
}

TEST(StagePathsJob, ResolvesTheOpenFolderAndAnswersWithTheFreshSnapshot) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "sub/f.txt", "x\n");

    // The path is padded with spaces and points at a subfolder. The job trims it, resolves the
    // enclosing repository and reports that repository's canonical root.
    Result<RepoSnapshot> staged = stage_paths_job({"  " + (repo / "sub").string() + " ", {"sub/f.txt"}, true});
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->path, test::canonical(repo.path()));
    ASSERT_EQ(staged->entries.size(), 1u);
    EXPECT_EQ(staged->entries[0].path, "sub/f.txt");
    EXPECT_TRUE(staged->entries[0].staged);

    // A failed run is the answer as it is; nothing is re-read.
    Result<RepoSnapshot> failed = stage_paths_job({repo.str(), {"missing.txt"}, true});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(starts_with(failed.error(), "Git 命令失败：")) << failed.error();
}

TEST(StartStagePaths, StartsOnlyWithARepositoryPathsAndNoRunningOperation) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "f.txt", "x\n");

    App idle;
    // Each refused start leaves the status text at App's default, so nothing was started or
    // announced.
    EXPECT_FALSE(start_stage_paths(idle, {"f.txt"}, true));  // no repository open
    idle.repo.repo_path = repo.str();
    EXPECT_FALSE(start_stage_paths(idle, {}, true));
    idle.op.busy = true;
    EXPECT_FALSE(start_stage_paths(idle, {"f.txt"}, true));
    EXPECT_EQ(idle.status.status_text, App().status.status_text);

    App app;
    app.repo.repo_path = repo.str();
    ASSERT_TRUE(start_stage_paths(app, {"f.txt"}, true));
    EXPECT_TRUE(app.op.busy);
    // Starting sets busy and shows the in-progress text at once, before any poll.
    EXPECT_EQ(app.status.status_text, "正在暂存…");
    ASSERT_TRUE(wait_for_result(app));
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_EQ(staged_names(repo), std::set<std::string>{"f.txt"});

    ASSERT_TRUE(start_stage_paths(app, {"f.txt"}, false));
    EXPECT_EQ(app.status.status_text, "正在取消暂存…");
    ASSERT_TRUE(wait_for_result(app));
    EXPECT_TRUE(staged_names(repo).empty());
}

}  // namespace
}  // namespace tovik
