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

RepoSnapshot read(const test::fs::path& dir) {
    Result<RepoSnapshot> s = read_repo_snapshot(dir.string());
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
}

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
    apply_repository_snapshot(app, read(repo), true);
    ASSERT_EQ(app.snapshot->commits.size(), 2u);
    ASSERT_EQ(app.snapshot->commits[0].hash(), second);
    EXPECT_EQ(app.repo_name, "repo");
    EXPECT_EQ(test::read_file(app.recent_repos_file), "[\n  \"" + app.repo_path + "\"\n]");
    EXPECT_FALSE(app.repo_uncommitted_counts.count(app.repo_path));
    EXPECT_FALSE(app.repo_ahead_counts.count(app.repo_path));  // no upstream

    app.selected_history_row = 0;
    app.selected_commit = second;
    write_file(repo / "c.txt", "c");
    commit_all(repo, "third");
    write_file(repo / "d.txt", "d");
    commit_all(repo, "fourth");
    write_file(repo / "dirty.txt", "x");
    write_file(repo / "a.txt", "changed");
    apply_repository_snapshot(app, read(repo), true);
    ASSERT_EQ(app.selected_history_row, std::optional<size_t>(2));
    EXPECT_EQ(app.snapshot->commits[2].hash(), second);
    EXPECT_EQ(app.selected_commit, std::optional<std::string>(second));
    EXPECT_EQ(app.repo_uncommitted_counts.at(app.repo_path), 2u);
    EXPECT_EQ(app.recent_repos.size(), 1u);

    // The selected commit disappears: the history selection is cleared.
    test::git(repo, {"reset", "-q", "--hard", "HEAD~3"});
    test::git(repo, {"clean", "-q", "-f"});
    const uint64_t generation = app.commit_files_generation;
    apply_repository_snapshot(app, read(repo), true);
    EXPECT_FALSE(app.selected_history_row.has_value());
    EXPECT_FALSE(app.selected_commit.has_value());
    EXPECT_EQ(app.commit_files_generation, generation + 1);
    EXPECT_FALSE(app.repo_uncommitted_counts.count(app.repo_path));
}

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
    apply_repository_snapshot(app, read(clone), false);
    EXPECT_EQ(app.repo_ahead_counts.at(app.repo_path), 2u);
    EXPECT_EQ(app.repo_behind_counts.at(app.repo_path), 1u);
    EXPECT_TRUE(app.recent_repos.empty());
}

TEST(AppSnapshot, ResetClearsExactlyTheRepositoryMembers) {
    test::ScopedHome home;
    test::TempDir dir;
    test::init_repo(dir / "r");
    commit_all(dir / "r", "one");
    App app = load_app_state();
    apply_repository_snapshot(app, read(dir / "r"), true);

    auto [sender, receiver] = make_channel<OperationResult>();
    app.busy = true;
    app.op_rx = std::move(receiver);
    app.opening_repository = true;
    app.committing_message = "msg";
    app.commit_message = "msg";
    app.selected_tab = WorkspaceTab::Branches;
    app.status_text = "状态";
    app.result_message = "结果";
    app.editor_repo_scope = EditorRepoScope{1, app.repo_path};
    app.add_origin_url = "https://example.com/r.git";
    app.push_after_bind = true;
    app.init_candidate = "/x";
    app.history_scope = HistoryScope::local("main");
    app.checkout_remote_dialog = CheckoutRemoteDialog{"origin/x", "1", "x"};
    app.create_remote_branch_dialog = CreateRemoteBranchDialog{};
    app.set_upstream_dialog = SetUpstreamDialog{};
    app.rename_branch_dialog = BranchTargetDialog{};
    app.delete_branch_dialog = BranchTargetDialog{};
    app.pending_recovery_point = std::make_pair(std::string("b"), std::string("r"));
    app.push_plan = PushPlan{};
    app.pending_push_hint = "h";
    app.pending_history_branch = "main";
    app.pending_scope_rename = std::make_pair(HistoryScope{}, HistoryScope::local("x"));
    app.worktree_selection.filter = "f";
    app.worktree_selection.staged_selected = {"a"};
    app.worktree_selection.pending_discard = std::vector<std::string>{"b"};
    app.worktree_split = 0.3f;
    app.diff_staged = true;
    app.commit_box_open = true;
    app.selected_history_row = 0;
    app.selected_commit_set = {"c"};
    app.selected_commit = "c";
    app.commit_files_id = "c";
    app.commit_files = {CommitFileEntry{"f"}};
    app.commit_files_rx = make_channel<Result<CommitFileList>>().second;
    app.commit_files_loading = true;
    app.diff_rx = make_channel<Result<DiffLoad>>().second;
    app.diff_key = "unstaged:f";
    app.diff_path = "f";
    app.diff_text = "t";
    app.hunk_states = {HunkState::RolledBack};
    app.hunk_rollback_request = HunkRollbackRequest{HunkScopeAll{}, HunkSourceUnstaged{"f"}, "", "", {}, "main"};
    app.diff_generation = 7;
    app.commit_files_generation = 9;
    app.repo_behind_counts["x"] = 1;
    app.clone_panel_open = true;
    const std::string path = app.repo_path;
    const std::vector<std::string> recent = app.recent_repos;

    reset_repository_state(app);

    EXPECT_FALSE(app.editor_repo_scope || app.add_origin_url || app.init_candidate);
    EXPECT_FALSE(app.push_after_bind);
    EXPECT_EQ(app.history_scope.kind, HistoryScope::Kind::AllBranches);
    EXPECT_FALSE(app.checkout_remote_dialog || app.create_remote_branch_dialog || app.set_upstream_dialog ||
                 app.rename_branch_dialog || app.delete_branch_dialog);
    EXPECT_FALSE(app.pending_recovery_point || app.push_plan || app.pending_push_hint || app.pending_history_branch ||
                 app.pending_scope_rename);
    EXPECT_TRUE(app.worktree_selection.filter.empty() && app.worktree_selection.staged_selected.empty() &&
                !app.worktree_selection.pending_discard);
    EXPECT_FLOAT_EQ(app.worktree_split, 0.5f);
    EXPECT_FALSE(app.diff_staged || app.commit_box_open);
    EXPECT_EQ(app.snapshot, nullptr);
    EXPECT_FALSE(app.selected_history_row || app.selected_commit || app.commit_files_id || app.commit_files_rx ||
                 app.diff_rx || app.diff_path || app.hunk_rollback_request);
    EXPECT_TRUE(app.selected_commit_set.empty() && app.commit_files.empty() && app.diff_key.empty() &&
                app.diff_text.empty() && app.hunk_states.empty());
    EXPECT_FALSE(app.commit_files_loading);

    // Left alone.
    EXPECT_EQ(app.repo_path, path);
    EXPECT_EQ(app.repo_name, "r");
    EXPECT_TRUE(app.busy);
    ASSERT_TRUE(app.op_rx.has_value());
    EXPECT_TRUE(sender.send(Failure{"still delivered"}));
    EXPECT_TRUE(app.op_rx->try_recv().has_value());
    EXPECT_TRUE(app.opening_repository);
    EXPECT_EQ(app.committing_message, std::optional<std::string>("msg"));
    EXPECT_EQ(app.commit_message, "msg");
    EXPECT_EQ(app.selected_tab, WorkspaceTab::Branches);
    EXPECT_EQ(app.status_text, "状态");
    EXPECT_EQ(app.result_message, std::optional<std::string>("结果"));
    EXPECT_EQ(app.diff_generation, 7u);
    EXPECT_EQ(app.commit_files_generation, 9u);
    EXPECT_EQ(app.recent_repos, recent);
    EXPECT_EQ(app.repo_behind_counts.at("x"), 1u);
    EXPECT_TRUE(app.clone_panel_open);
}

TEST(AppSnapshot, ViewCachesAreForgotten) {
    App app;
    app.reverify_context = ReverifyContext{"id", {}};
    app.remote_check_results["a"] = remote_outcome::Verified{};
    app.remote_check_times["a"] = std::chrono::steady_clock::now();
    app.user_checked_repos.insert("a");
    app.remote_check_rx = make_channel<RecheckResult>().second;
    app.repo_behind_counts["a"] = 1;
    app.repo_ahead_counts["a"] = 1;
    app.repo_fetched_at["a"] = std::chrono::steady_clock::now();
    app.repo_uncommitted_counts["a"] = 4;
    app.repo_counted_at["a"] = std::chrono::steady_clock::now();
    reset_repo_view_caches(app);
    EXPECT_FALSE(app.reverify_context || app.remote_check_rx);
    EXPECT_TRUE(app.remote_check_results.empty() && app.remote_check_times.empty() && app.user_checked_repos.empty() &&
                app.repo_behind_counts.empty() && app.repo_ahead_counts.empty() && app.repo_fetched_at.empty());
    EXPECT_EQ(app.repo_cache_generation, 1u);
    EXPECT_EQ(app.repo_uncommitted_counts.at("a"), 4u);
    EXPECT_EQ(app.repo_counted_at.size(), 1u);
}

}  // namespace
}  // namespace tovik
