// The working-tree panel's actions on real repositories: a shown diff that
// its file leaves (by staging it) or that is being discarded gives way to the
// placeholder, and a load still on its way is dropped.
#include "worktree/worktree.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "git/snapshot.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "support/test_support.hpp"
#include "app/worktree_actions.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

void drain(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((app.op.busy || app.worktree.diff_rx) && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(app.op.busy);
    ASSERT_FALSE(app.worktree.diff_rx);
}

App open_app(const TempDir& dir) {
    App app;
    auto snapshot = read_repo_snapshot(dir.str());
    if (!snapshot) throw std::runtime_error(snapshot.error());
    apply_repository_snapshot(app, std::move(snapshot.value()), false);
    return app;
}

TEST(WorktreeActions, AFileThatLeavesItsGroupLeavesThePlaceholderBehind) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "base.txt", "base\n");
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "n.txt", "l1\r\nl2\r\n");
    App app = open_app(dir);

    carry_out_file_action(app, file_action::SelectDiff{"n.txt", false});
    drain(app);
    EXPECT_EQ(app.worktree.diff_text, "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n"
                             "@@ -0,0 +1,2 @@\n+l1\n+l2\n");
    EXPECT_EQ(diff_pane_title(app), "未暂存差异  ·  n.txt");

    // Staged: it is no longer in the unstaged group, so its unstaged diff goes.
    carry_out_file_action(app, file_action::Stage{{"n.txt"}, true});
    EXPECT_EQ(app.status.status_text, "正在暂存…");
    drain(app);
    ASSERT_TRUE(app.repo.snapshot);
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_FALSE(app.worktree.diff_path);
    EXPECT_EQ(app.worktree.diff_text, "");
    EXPECT_EQ(diff_pane_title(app), "代码差异");

    // Its staged diff follows the next snapshots instead.
    carry_out_file_action(app, file_action::SelectDiff{"n.txt", true});
    drain(app);
    EXPECT_NE(app.worktree.diff_text.find("+l2"), std::string::npos) << app.worktree.diff_text;
    test::write_file(dir / "n.txt", "l1\r\nl2\r\nl3\r\n");
    carry_out_file_action(app, file_action::Stage{{"n.txt"}, true});
    drain(app);
    EXPECT_EQ(app.worktree.diff_path, "n.txt");
    EXPECT_NE(app.worktree.diff_text.find("+l3"), std::string::npos) << app.worktree.diff_text;
}

TEST(WorktreeActions, DiscardingTheShownFileDropsItsLoadStillOnTheWay) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "a.txt", "one\n");
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "a.txt", "two\n");
    App app = open_app(dir);

    carry_out_file_action(app, file_action::SelectDiff{"a.txt", false});
    ASSERT_TRUE(app.worktree.diff_rx);
    carry_out_file_action(app, file_action::Discard{{"a.txt"}});
    EXPECT_EQ(app.worktree.diff_text, "");
    drain(app);  // the load arrives with its old generation and is dropped
    EXPECT_EQ(app.worktree.diff_text, "");
    EXPECT_FALSE(app.worktree.diff_path);
    EXPECT_EQ(app.worktree.worktree_selection.pending_discard, std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(app.status.result_message);
    EXPECT_EQ(test::read_file(dir / "a.txt"), "two\n");  // nothing runs before the confirmation
}

}  // namespace
}  // namespace tovik
