// A fresh snapshot keeps the shown diff following the repository: reloaded
// with the old text visible meanwhile, or cleared when its change is gone.
#include <gtest/gtest.h>

#include <thread>

#include "git/snapshot.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/jobs.hpp"
#include "support/test_support.hpp"
#include "app/diff_jobs.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

void wait_for_diff(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (app.worktree.diff_rx && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(app, std::chrono::steady_clock::now());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(app.worktree.diff_rx);
}

RepoSnapshot read(const TempDir& dir) {
    auto s = read_repo_snapshot(dir.str());
    if (!s) throw std::runtime_error(s.error());
    return std::move(s.value());
}

TEST(SnapshotDiffReload, WorktreeDiffReloadsWithTheOldTextVisibleOrClears) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "a.txt", "one\n");
    test::commit_all(dir.path(), "base");
    test::write_file(dir / "a.txt", "two\n");

    App app = load_app_state();
    apply_repository_snapshot(app, read(dir), false);
    load_worktree_diff_async(app, "a.txt", false);
    wait_for_diff(app);
    const std::string first = app.worktree.diff_text;
    EXPECT_NE(first.find("+two"), std::string::npos) << first;

    test::write_file(dir / "a.txt", "three\n");
    const uint64_t generation = app.worktree.diff_generation;
    apply_repository_snapshot(app, read(dir), false);
    EXPECT_EQ(app.worktree.diff_text, first);  // old text until the reload arrives
    EXPECT_EQ(app.worktree.diff_generation, generation + 1);
    wait_for_diff(app);
    EXPECT_NE(app.worktree.diff_text.find("+three"), std::string::npos) << app.worktree.diff_text;

    // Committed: the unstaged change is gone, so the view is cleared.
    test::commit_all(dir.path(), "next");
    apply_repository_snapshot(app, read(dir), false);
    EXPECT_EQ(app.worktree.diff_text, "");
    EXPECT_EQ(app.worktree.diff_key, "");
    EXPECT_FALSE(app.worktree.diff_path);
    EXPECT_FALSE(app.worktree.diff_rx);
}

}  // namespace
}  // namespace tovik
