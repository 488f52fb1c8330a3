// apply_repository_snapshot and reset_repository_state on snapshots read
// from real repositories.

#include <gtest/gtest.h>

#include "git/snapshot.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/scoped_home.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::write_file;

// Reads a snapshot of the repository in dir. A failed read becomes an exception, which gtest
// reports as a failure instead of letting an empty snapshot reach the app.
RepoSnapshot read(const test::fs::path& dir) {
    Result<RepoSnapshot> s = read_repo_snapshot(dir.string());
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
}

// Two commits are read first. Two more commits and two working-tree changes are then added, so the
// commit selected at row 0 moves down the history.
TEST(AppSnapshot, SelectedRowFollowsItsCommitAndCountsFollowTheState) {
    test::ScopedHome home;
    test::TempDir dir;
    const test::fs::path repo = dir / "repo";
    test::init_repo(repo);
    write_file(repo / "a.txt", "a");
    commit_all(repo, "first");
    write_file(repo / "b.txt", "b");
    const std::string second = commit_all(repo, "second");

    App app = load_app_state();
    // Passing true adds the folder to the recent list, which is why the file holds exactly this
    // one path.
    apply_repository_snapshot(app, read(repo), true);
    ASSERT_EQ(app.repo.snapshot->commits.size(), 2u);
    ASSERT_EQ(app.repo.snapshot->commits[0].hash(), second);
    EXPECT_EQ(app.repo.repo_name, "repo");
    EXPECT_EQ(test::read_file(app.recent.recent_repos_file), "[\n  \"" + app.repo.repo_path + "\"\n]");
    // A clean tree stores no uncommitted count for the path, and a repository with no upstream
    // stores no ahead count.
    EXPECT_FALSE(app.sync.repo_uncommitted_counts.count(app.repo.repo_path));
    EXPECT_FALSE(app.sync.repo_ahead_counts.count(app.repo.repo_path));  // no upstream

    app.history.selected_history_row = 0;
    app.history.selected_commit = second;
    write_file(repo / "c.txt", "c");
    commit_all(repo, "third");
    write_file(repo / "d.txt", "d");
    commit_all(repo, "fourth");
    // One new untracked file and one modified tracked file give the count of 2 checked below.
    write_file(repo / "dirty.txt", "x");
    write_file(repo / "a.txt", "changed");
    apply_repository_snapshot(app, read(repo), true);
    // History is newest first: fourth, third, second, first. The selection follows the hash, so
    // its row becomes 2.
    ASSERT_EQ(app.history.selected_history_row, std::optional<size_t>(2));
    EXPECT_EQ(app.repo.snapshot->commits[2].hash(), second);
    EXPECT_EQ(app.history.selected_commit, std::optional<std::string>(second));
    EXPECT_EQ(app.sync.repo_uncommitted_counts.at(app.repo.repo_path), 2u);
    // Reopening the same folder does not add a second entry to the recent list.
    EXPECT_EQ(app.recent.recent_repos.size(), 1u);

    // The selected commit disappears: the history selection is cleared.
    test::git(repo, {"reset", "-q", "--hard", "HEAD~3"});
    test::git(repo, {"clean", "-q", "-f"});
    const uint64_t generation = app.history.commit_files_generation;
    apply_repository_snapshot(app, read(repo), true);
    EXPECT_FALSE(app.history.selected_history_row.has_value());
    EXPECT_FALSE(app.history.selected_commit.has_value());
    // Clearing the history selection raises commit_files_generation by exactly one.
    EXPECT_EQ(app.history.commit_files_generation, generation + 1);
    EXPECT_FALSE(app.sync.repo_uncommitted_counts.count(app.repo.repo_path));
}

// Origin gains one commit after the clone and the clone fetches it, then the clone makes two of
// its own: ahead 2, behind 1.
TEST(AppSnapshot, AheadAndBehindOfAClone) {
    test::ScopedHome home;
    test::TempDir dir;
    const test::fs::path origin = dir / "origin";
    test::init_repo(origin);
    commit_all(origin, "base");
    test::git(dir.path(), {"clone", "-q", origin.string(), "clone"});
    const test::fs::path clone = dir / "clone";
    test::git(clone, {"config", "user.name", "T"});
    test::git(clone, {"config", "user.email", "t@example.com"});
    commit_all(origin, "upstream");
    test::git(clone, {"fetch", "-q"});
    commit_all(clone, "local one");
    commit_all(clone, "local two");

    App app = load_app_state();
    // Written before the read so the snapshot holds one uncommitted change.
    write_file(clone / "dirty.txt", "x");
    const RepoSnapshot whole = read(clone);
    // Passing false keeps the folder out of the recent list, as the last check of this block
    // shows.
    apply_repository_snapshot(app, whole, false);
    EXPECT_EQ(app.sync.repo_ahead_counts.at(app.repo.repo_path), 2u);
    EXPECT_EQ(app.sync.repo_behind_counts.at(app.repo.repo_path), 1u);
    EXPECT_EQ(app.sync.repo_uncommitted_counts.at(app.repo.repo_path), 1u);
    EXPECT_TRUE(app.recent.recent_repos.empty());

    // A first page read before the status knows none of the counts: those
    // shown stay.
    RepoSnapshot page;
    // Only path and head are copied. Everything else stays default, so the ahead, behind and
    // change counts are all zero here.
    page.path = whole.path;
    page.head_oid = whole.head_oid;
    page.history_complete = false;
    page.status_complete = false;
    apply_repository_snapshot(app, std::move(page), false);
    EXPECT_EQ(app.sync.repo_ahead_counts.at(app.repo.repo_path), 2u);
    EXPECT_EQ(app.sync.repo_behind_counts.at(app.repo.repo_path), 1u);
    EXPECT_EQ(app.sync.repo_uncommitted_counts.at(app.repo.repo_path), 1u);
}

// Sets every repository-bound member to a non-default value, plus members that outlive a
// repository. The test then checks that reset_repository_state clears the first set and keeps the
// second.
TEST(AppSnapshot, ResetClearsExactlyTheRepositoryMembers) {
    test::ScopedHome home;
    test::TempDir dir;
    test::init_repo(dir / "r");
    commit_all(dir / "r", "one");
    App app = load_app_state();
    apply_repository_snapshot(app, read(dir / "r"), true);

    // The operation channel is installed and must survive the reset: a send made after it still
    // reaches op_rx.
    auto [sender, receiver] = make_channel<OperationResult>();
    app.op.busy = true;
    app.op.op_rx = std::move(receiver);
    app.repo.opening_repository = true;
    app.op.committing_message = "msg";
    app.worktree.commit_message = "msg";
    app.repo.selected_tab = WorkspaceTab::Branches;
    app.status.status_text = "状态";
    app.status.result_message = "结果";
    app.sync.add_origin_url = "https://example.com/r.git";
    app.op.push_after_bind = true;
    app.status.init_candidate = "/x";
    app.history.history_scope = HistoryScope::local("main");
    app.branches.checkout_remote_dialog = CheckoutRemoteDialog{"origin/x", "1", "x"};
    app.branches.create_remote_branch_dialog = CreateRemoteBranchDialog{};
    app.branches.set_upstream_dialog = SetUpstreamDialog{};
    app.branches.rename_branch_dialog = BranchTargetDialog{};
    app.branches.delete_branch_dialog = BranchTargetDialog{};
    app.op.pending_recovery_point = std::make_pair(std::string("b"), std::string("r"));
    app.sync.push_plan = PushPlan{};
    app.status.pending_push_hint = "h";
    app.op.pending_history_branch = "main";
    app.op.pending_scope_rename = std::make_pair(HistoryScope{}, HistoryScope::local("x"));
    app.worktree.worktree_selection.filter = "f";
    app.worktree.worktree_selection.staged_selected = {"a"};
    app.worktree.worktree_selection.pending_discard = std::vector<std::string>{"b"};
    app.worktree.worktree_split = 0.3f;
    app.worktree.diff_staged = true;
    app.worktree.commit_box_open = true;
    app.history.selected_history_row = 0;
    app.history.selected_commit_set = {"c"};
    app.history.selected_commit = "c";
    app.history.commit_files_id = "c";
    CommitFileEntry file;
    file.path = "f";
    app.history.commit_files = {file};
    app.history.commit_files_rx = make_channel<Result<CommitFileList>>().second;
    app.history.commit_files_loading = true;
    app.worktree.diff_rx = make_channel<Result<DiffLoad>>().second;
    app.worktree.diff_key = "unstaged:f";
    app.worktree.diff_path = "f";
    app.worktree.diff_text = "t";
    app.worktree.hunk_states = {HunkState::RolledBack};
    app.worktree.hunk_rollback_request = HunkRollbackRequest{HunkScopeAll{}, HunkSourceUnstaged{"f"}, "", "", {}, "main"};
    app.worktree.diff_generation = 7;
    app.history.commit_files_generation = 9;
    // A count stored under another path, which the reset must leave in repo_behind_counts.
    app.sync.repo_behind_counts["x"] = 1;
    app.clone.clone_panel_open = true;
    // Path and recent list are copied before the reset so they can be compared afterwards.
    const std::string path = app.repo.repo_path;
    const std::vector<std::string> recent = app.recent.recent_repos;

    reset_repository_state(app);

    EXPECT_FALSE(app.sync.add_origin_url || app.status.init_candidate);
    EXPECT_FALSE(app.op.push_after_bind);
    EXPECT_EQ(app.history.history_scope.kind, HistoryScope::Kind::AllBranches);
    EXPECT_FALSE(app.branches.checkout_remote_dialog || app.branches.create_remote_branch_dialog || app.branches.set_upstream_dialog ||
                 app.branches.rename_branch_dialog || app.branches.delete_branch_dialog);
    EXPECT_FALSE(app.op.pending_recovery_point || app.sync.push_plan || app.status.pending_push_hint || app.op.pending_history_branch ||
                 app.op.pending_scope_rename);
    EXPECT_TRUE(app.worktree.worktree_selection.filter.empty() && app.worktree.worktree_selection.staged_selected.empty() &&
                !app.worktree.worktree_selection.pending_discard);
    // The split returns to its 0.5 default, not to zero.
    EXPECT_FLOAT_EQ(app.worktree.worktree_split, 0.5f);
    EXPECT_FALSE(app.worktree.diff_staged || app.worktree.commit_box_open);
    EXPECT_EQ(app.repo.snapshot, nullptr);
    EXPECT_FALSE(app.history.selected_history_row || app.history.selected_commit || app.history.commit_files_id || app.history.commit_files_rx ||
                 app.worktree.diff_rx || app.worktree.diff_path || app.worktree.hunk_rollback_request);
    EXPECT_TRUE(app.history.selected_commit_set.empty() && app.history.commit_files.empty() && app.worktree.diff_key.empty() &&
                app.worktree.diff_text.empty() && app.worktree.hunk_states.empty());
    EXPECT_FALSE(app.history.commit_files_loading);

    // Left alone.
    EXPECT_EQ(app.repo.repo_path, path);
    EXPECT_EQ(app.repo.repo_name, "r");
    EXPECT_TRUE(app.op.busy);
    ASSERT_TRUE(app.op.op_rx.has_value());
    // A result sent after the reset is still received, so an operation already running can still
    // report.
    EXPECT_TRUE(sender.send(Failure{"still delivered"}));
    EXPECT_TRUE(app.op.op_rx->try_recv().has_value());
    EXPECT_TRUE(app.repo.opening_repository);
    EXPECT_EQ(app.op.committing_message, std::optional<std::string>("msg"));
    EXPECT_EQ(app.worktree.commit_message, "msg");
    EXPECT_EQ(app.repo.selected_tab, WorkspaceTab::Branches);
    EXPECT_EQ(app.status.status_text, "状态");
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("结果"));
    // Both generation counters keep their values, 7 and 9, through the reset.
    EXPECT_EQ(app.worktree.diff_generation, 7u);
    EXPECT_EQ(app.history.commit_files_generation, 9u);
    EXPECT_EQ(app.recent.recent_repos, recent);
    EXPECT_EQ(app.sync.repo_behind_counts.at("x"), 1u);
    EXPECT_TRUE(app.clone.clone_panel_open);
}

// reset_repo_view_caches clears the identity checks and the fetch-derived counts and times, and
// raises repo_cache_generation from 0 to 1. The uncommitted counts and their times stay.
TEST(AppSnapshot, ViewCachesAreForgotten) {
    App app;
    app.identity.reverify_context = ReverifyContext{"id", {}, {}};
    app.identity.remote_check_results["a"] = remote_outcome::Verified{};
    app.identity.remote_check_times["a"] = std::chrono::steady_clock::now();
    app.identity.user_checked_repos.insert("a");
    app.identity.remote_check_rx = make_channel<RecheckResult>().second;
    app.sync.repo_behind_counts["a"] = 1;
    app.sync.repo_ahead_counts["a"] = 1;
    app.sync.repo_fetched_at["a"] = std::chrono::steady_clock::now();
    app.sync.repo_uncommitted_counts["a"] = 4;
    app.sync.repo_counted_at["a"] = std::chrono::steady_clock::now();
    reset_repo_view_caches(app);
    EXPECT_FALSE(app.identity.reverify_context || app.identity.remote_check_rx);
    EXPECT_TRUE(app.identity.remote_check_results.empty() && app.identity.remote_check_times.empty() && app.identity.user_checked_repos.empty() &&
                app.sync.repo_behind_counts.empty() && app.sync.repo_ahead_counts.empty() && app.sync.repo_fetched_at.empty());
    EXPECT_EQ(app.sync.repo_cache_generation, 1u);
    EXPECT_EQ(app.sync.repo_uncommitted_counts.at("a"), 4u);
    EXPECT_EQ(app.sync.repo_counted_at.size(), 1u);
}

}  // namespace
}  // namespace tovik
