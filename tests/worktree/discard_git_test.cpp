#include "worktree/discard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"
#include "app/worktree_actions.hpp"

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
