#include "worktree/stage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "app/worktree_actions.hpp"
#include "support/canonical.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::git;
using test::TempDir;
using test::write_file;

std::set<std::string> nul_list(const std::string& output) {
    std::set<std::string> names;
    for (std::string_view piece : split(output, '\0'))
        if (!piece.empty()) names.emplace(piece);
    return names;
}

// Drains the operation channel until the running job has answered.
bool wait_for_result(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.op.busy && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        if (app.op.busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !app.op.busy;
}

std::set<std::string> staged_names(const TempDir& repo) {
    return nul_list(git(repo.path(), {"diff", "--cached", "--name-only", "-z"}));
}

// Names that a pathspec would read as an option, a glob or a character class.
const std::vector<std::string> kTrickyNames = {"-n.txt", "[ab].txt", "*.txt"};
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
    test::fs::remove(repo / "*.txt");
    test::fs::remove(repo / "[ab].txt");

    Status staged = stage_paths_in_root(repo.str(), kTrickyNames, true);
    ASSERT_TRUE(staged) << staged.error();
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

    Status unstaged = stage_paths_in_root(repo.str(), {"new.txt"}, false);
    ASSERT_TRUE(unstaged) << unstaged.error();
    EXPECT_EQ(git(repo.path(), {"status", "--porcelain"}), "A  keep.txt\n?? new.txt\n");
    EXPECT_EQ(test::read_file(repo / "new.txt"), "edited\n");
}

TEST(StagePaths, OneFailingPathFailsTheWholeRunWithGitsText) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "real.txt", "x\n");

    Status staged = stage_paths_in_root(repo.str(), {"real.txt", "missing.txt"}, true);
    ASSERT_FALSE(staged);
    EXPECT_TRUE(starts_with(staged.error(), "Git 命令失败：")) << staged.error();
    EXPECT_NE(staged.error().find("missing.txt"), std::string::npos) << staged.error();
    EXPECT_TRUE(staged_names(repo).empty());
}

TEST(StagePathsJob, ResolvesTheOpenFolderAndAnswersWithTheFreshSnapshot) {
    TempDir repo;
    test::init_repo(repo.path());
    write_file(repo / "sub/f.txt", "x\n");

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
