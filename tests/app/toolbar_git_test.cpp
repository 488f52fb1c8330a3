// The toolbar on real repositories: what a freshly opened branch shows, and
// the refresh with its turning icon.
#include "app/toolbar.hpp"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/jobs.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

void wait_for_result(App& app) { ASSERT_TRUE(test::wait_for_operation(app)); }

App opened(const std::string& folder) {
    App app;
    start_open_repository(app, folder);
    wait_for_result(app);
    return app;
}

TEST(ToolbarOnRepositories, ANewBranchWithoutUpstreamThenWithOneThenDetached) {
    TempDir dir;
    const auto repo = dir / "repo";
    test::init_repo(repo);
    test::write_file(repo / "a.txt", "a\n");
    test::commit_all(repo, "first");

    App app = opened(repo.string());
    ASSERT_TRUE(app.repo.snapshot);
    ToolbarModel m = toolbar_model(app, std::chrono::steady_clock::now());
    EXPECT_FALSE(m.pull.enabled);
    EXPECT_TRUE(m.push.enabled);
    EXPECT_EQ(sync_state_label(app).text, "本地分支未设置上游 · 点击查看修复方法");

    // A bare remote and a tracked branch: the counts are known.
    test::git(dir.path(), {"init", "-q", "--bare", "-b", "main", "remote.git"});
    test::git(repo, {"remote", "add", "origin", (dir / "remote.git").string()});
    test::git(repo, {"push", "-q", "-u", "origin", "main"});
    test::write_file(repo / "b.txt", "b\n");
    test::commit_all(repo, "second");
    app = opened(repo.string());
    m = toolbar_model(app, std::chrono::steady_clock::now());
    EXPECT_TRUE(m.pull.enabled);
    EXPECT_EQ(m.push.count, 1u);
    EXPECT_EQ(m.push.hover, "当前分支有 1 个本地提交尚未推送。");
    EXPECT_FALSE(sync_state_label(app).attention);

    test::git(repo, {"checkout", "-q", "--detach"});
    app = opened(repo.string());
    EXPECT_FALSE(upstream_hint(app.current_snapshot()));
}

TEST(ToolbarOnRepositories, RefreshTurnsTheIconForWholeTurnsOnly) {
    TempDir dir;
    test::init_repo(dir / "repo");
    App app = opened((dir / "repo").string());
    const Instant t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(toolbar_refresh_click(app, t0));
    EXPECT_EQ(app.status.status_text, "正在读取仓库…");
    EXPECT_EQ(app.op.refresh_spin_start, t0);
    EXPECT_EQ(request_next_frame(app), 16ms);
    // A second click while it runs does nothing.
    EXPECT_FALSE(toolbar_refresh_click(app, t0 + 1ms));
    EXPECT_EQ(app.op.refresh_spin_start, t0);
    wait_for_result(app);
    ASSERT_TRUE(app.op.refresh_spin_end);
    const double turns = std::chrono::duration<double>(*app.op.refresh_spin_end - t0).count() / 0.8;
    EXPECT_NEAR(turns, std::round(turns), 1e-6);
    EXPECT_GE(turns, 1.0 - 1e-6);
    end_refresh_spin(app, *app.op.refresh_spin_end);
    EXPECT_FALSE(app.op.refresh_spin_start);

    // With nothing open the click starts nothing and nothing turns.
    App empty;
    EXPECT_FALSE(toolbar_refresh_click(empty, t0));
    EXPECT_FALSE(empty.op.refresh_spin_start);
}

}  // namespace
}  // namespace tovik
