/*
 * Starts worktree and commit diff loads on a real repository and checks what each load sets at
 * once and what it later delivers. A load raises diff_generation, sets a key ("unstaged:",
 * "staged:" or "commit:<id>:<path or *>") and placeholder text, then sends a single DiffLoadResult
 * through diff_rx. diff_load_accepted compares that result's generation and key with the app's
 * current ones, so a load started later supersedes an earlier one. With no repository path, no
 * load starts and the app state is left untouched.
 */
#include "app/diff_jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "git/snapshot.hpp"
#include "support/test_support.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {
namespace {

using test::TempDir;

// Waits (bounded) for the load's one message.
std::optional<DiffLoadResult> wait_for_load(Receiver<DiffLoadResult>& rx) {
    // Polls every 5 ms for up to 30 s. It returns nothing if the sending side closes without a
    // message or time runs out, so tests fail through ASSERT instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto got = rx.try_recv();
        if (got.has_value()) return std::move(*got.value);
        if (got.disconnected()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

class DiffJobs : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is committed as "one\ntwo\n" and then rewritten with TWO, uncommitted, so the
        // worktree differs by one line. The commit id is kept for the commit-diff tests.
        test::init_repo(dir.path());
        test::write_file(dir / "a.txt", "one\ntwo\n");
        commit = test::commit_all(dir.path(), "c");
        test::write_file(dir / "a.txt", "one\nTWO\n");
        app.repo.repo_path = dir.str();
    }
    TempDir dir;
    std::string commit;
    App app;
};

TEST_F(DiffJobs, WorktreeLoadSetsPlaceholderKeyAndDeliversItsGeneration) {
    // Starting from 41, the load raises the generation to 42 and clears the previous diff's hunk
    // states.
    app.worktree.diff_generation = 41;
    app.worktree.hunk_states = {HunkState::RolledBack};
    load_worktree_diff_async(app, "a.txt", false);
    EXPECT_EQ(app.worktree.diff_generation, 42u);
    EXPECT_EQ(app.worktree.diff_key, "unstaged:a.txt");
    EXPECT_EQ(app.worktree.diff_path, "a.txt");
    EXPECT_FALSE(app.worktree.diff_staged);
    EXPECT_EQ(app.worktree.diff_text, "正在读取文件差异…");
    EXPECT_TRUE(app.worktree.hunk_states.empty());
    ASSERT_TRUE(app.worktree.diff_rx);

    auto load = wait_for_load(*app.worktree.diff_rx);
    ASSERT_TRUE(load);
    ASSERT_TRUE(*load) << load->error();
    // The delivered result is accepted because its generation and key still match the app's
    // current ones.
    EXPECT_TRUE(diff_load_accepted(load->value(), app.worktree.diff_generation, app.worktree.diff_key));
    EXPECT_NE(load->value().text.find("-two\n+TWO\n"), std::string::npos);
}

// After `git mv` and an edit, the staged row of the new name shows the
// rename and the changed line, not a new file; its unstaged change shows
// alone.
TEST_F(DiffJobs, TheStagedDiffOfARenamePairsItsOldAndNewPath) {
    // Five lines are committed, the file is renamed, line two is changed and staged, and line five
    // is changed without staging. The staged diff should therefore hold only the TWO change, and
    // the unstaged diff only FIVE.
    test::write_file(dir / "a.txt", "one\ntwo\nthree\nfour\nfive\n");
    commit = test::commit_all(dir.path(), "five lines");
    test::git(dir.path(), {"mv", "a.txt", "b.txt"});
    test::write_file(dir / "b.txt", "one\nTWO\nthree\nfour\nfive\n");
    test::git(dir.path(), {"add", "b.txt"});
    test::write_file(dir / "b.txt", "one\nTWO\nthree\nfour\nFIVE\n");
    Result<RepoSnapshot> snapshot = read_repo_snapshot(dir.str());
    ASSERT_TRUE(snapshot) << snapshot.error();
    // The app is given a snapshot taken after the rename was staged.
    app.repo.snapshot = std::make_shared<const RepoSnapshot>(std::move(*snapshot));

    auto shown = [&](bool staged) -> std::string {
        load_worktree_diff_async(app, "b.txt", staged);
        auto load = wait_for_load(*app.worktree.diff_rx);
        if (!load || !*load) return "no diff";
        EXPECT_EQ(load->value().key, staged ? "staged:b.txt" : "unstaged:b.txt");
        return load->value().text;
    };
    const std::string staged = shown(true);
    EXPECT_NE(staged.find("rename from a.txt\nrename to b.txt\n"), std::string::npos) << staged;
    EXPECT_NE(staged.find("-two\n+TWO\n"), std::string::npos) << staged;
    EXPECT_EQ(staged.find("new file mode"), std::string::npos) << staged;
    EXPECT_EQ(staged.find("+one"), std::string::npos) << staged;
    EXPECT_EQ(staged.find("FIVE"), std::string::npos) << staged;

    const std::string unstaged = shown(false);
    EXPECT_NE(unstaged.find("-five\n+FIVE\n"), std::string::npos) << unstaged;
    EXPECT_EQ(unstaged.find("a.txt"), std::string::npos) << unstaged;
}

TEST_F(DiffJobs, NoRepositoryStartsNothing) {
    app.repo.repo_path.clear();
    app.worktree.diff_text = "shown";
    app.worktree.diff_key = "unstaged:x";
    load_worktree_diff_async(app, "a.txt", true);
    load_commit_diff_async(app, commit, std::nullopt);
    // Neither call changed anything: the generation is still 0, the shown text and key remain, and
    // there is no receiver.
    EXPECT_EQ(app.worktree.diff_generation, 0u);
    EXPECT_EQ(app.worktree.diff_text, "shown");
    EXPECT_EQ(app.worktree.diff_key, "unstaged:x");
    EXPECT_FALSE(app.worktree.diff_rx);
}

TEST_F(DiffJobs, CommitLoadKeepsDiffPathAndANewLoadSupersedesTheOld) {
    app.worktree.diff_path = "kept";
    load_commit_diff_async(app, commit, std::nullopt);
    // A commit load for the whole commit uses `*` in place of a path and leaves diff_path as it
    // was.
    EXPECT_EQ(app.worktree.diff_key, "commit:" + commit + ":*");
    EXPECT_EQ(app.worktree.diff_text, "正在读取提交差异…");
    EXPECT_EQ(app.worktree.diff_path, "kept");

    load_commit_diff_async(app, commit, std::string("a.txt"));
    // Two loads have started, so the generation is 2 and the key names a.txt.
    EXPECT_EQ(app.worktree.diff_generation, 2u);
    EXPECT_EQ(app.worktree.diff_key, "commit:" + commit + ":a.txt");
    auto load = wait_for_load(*app.worktree.diff_rx);
    ASSERT_TRUE(load);
    ASSERT_TRUE(*load) << load->error();
    // Only the current load arrives through the current receiver.
    EXPECT_EQ(load->value().key, app.worktree.diff_key);
    EXPECT_EQ(load->value().generation, 2u);
    EXPECT_EQ(load->value().hunk_states, std::vector<HunkState>{HunkState::NotRevertible});  // root commit adds the file
    // After its single message, the receiver is either empty or closed: nothing further arrives.
    EXPECT_TRUE(app.worktree.diff_rx->try_recv().disconnected() || app.worktree.diff_rx->try_recv().empty());
}

}  // namespace
}  // namespace tovik
