// The side panel's dispatch of the branch lists' action against a real
// repository: which windows open with what, which requests are dropped
// without a word, and what the confirmations leave for the app layer.

#include <gtest/gtest.h>

#include <functional>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/branch_actions.hpp"
#include "app/branch_repo.hpp"
#include "git/snapshot.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::commit_all;
using test::git;

// Copies `trim`'s result into a `std::string`, so it can be returned by value and compared with
// strings.
std::string trimmed(const std::string& s) { return std::string(trim(s)); }

// main (current, tracking origin/main), dev and a local branch named
// "origin/dev" at another commit than the remote-tracking origin/dev.
struct Dispatch : testing::Test {
    test::TempDir dir{"tovik-branch-dispatch"};
    test::fs::path path = dir / "repo";
    App app;
    // The commit returned by `init_repo_with_origin`. main, dev and the server's dev and feature/x
    // all point at it.
    std::string base;
    // The commit made on the local branch named "origin/dev"; it is the only commit not on main.
    std::string local_origin_dev;

    void SetUp() override {
        base = test::init_repo_with_origin(dir, path);
        // `-u` makes origin/main main's upstream, which the first test checks on the snapshot.
        git(path, {"push", "-q", "-u", "origin", "main"});
        // Creates dev and feature/x on the server from main, so origin/dev and origin/feature/x
        // exist as remote-tracking tips at `base`.
        git(path, {"push", "-q", "origin", "main:dev", "main:feature/x"});
        git(path, {"branch", "dev"});
        // The local branch "origin/dev" is created and checked out, so the commit just below lands
        // on it alone.
        git(path, {"switch", "-q", "-c", "origin/dev"});
        test::write_file(path / "b.txt", "b\n");
        local_origin_dev = commit_all(path, "local work");
        test::open_on_main(app, dir, path);
    }
    void reload() { test::reload_repository(app, path); }
    // True when none of the four windows that dispatch can open is open; refusals are checked this
    // way.
    bool no_window() const {
        return !app.branches.set_upstream_dialog && !app.branches.rename_branch_dialog &&
               !app.branches.delete_branch_dialog && !app.branches.create_remote_branch_dialog;
    }
    // A failing git command, such as one asking for a key that is not set, reads as an empty
    // string.
    std::string config(const std::string& key) const {
        try {
            return trimmed(git(path, {"config", "--get", key}));
        } catch (const std::exception&) {
            return "";
        }
    }
};

TEST_F(Dispatch, WindowsOpenWithTheBranchAsTheSnapshotHasIt) {
    ASSERT_EQ(app.repo.snapshot->upstream, std::optional<std::string>("origin/main"));
    dispatch_branch_action(app, branch_action::Delete{BranchKind::Local, "dev"});
    ASSERT_TRUE(app.branches.delete_branch_dialog);
    const BranchTargetDialog& del = *app.branches.delete_branch_dialog;
    EXPECT_EQ(del.kind, BranchKind::Local);
    // The window records the tip the snapshot had for the branch, here `base` for dev.
    EXPECT_EQ(del.expected_commit_id, base);
    EXPECT_EQ(del.repo_path, app.repo.repo_path);
    EXPECT_TRUE(del.input.empty());
    EXPECT_FALSE(del.confirmed || del.save_recovery_point);

    // A remote-tracking branch is renamed by the part after its remote.
    dispatch_branch_action(app, branch_action::Rename{BranchKind::RemoteTracking, "origin/feature/x"});
    ASSERT_TRUE(app.branches.rename_branch_dialog);
    // The rename field starts with the name minus its remote, "origin/".
    EXPECT_EQ(app.branches.rename_branch_dialog->input, "feature/x");
    EXPECT_EQ(app.branches.rename_branch_dialog->kind, BranchKind::RemoteTracking);

    // A local branch whose name looks like a remote-tracking one is still local.
    dispatch_branch_action(app, branch_action::SetUpstream{"origin/dev", "origin/dev"});
    ASSERT_TRUE(app.branches.set_upstream_dialog);
    // "origin/dev" is taken as the local branch: its own commit is `local_origin_dev`, and the
    // chosen upstream's commit is the tracking origin/dev's `base`.
    EXPECT_EQ(app.branches.set_upstream_dialog->local_commit, local_origin_dev);
    EXPECT_EQ(app.branches.set_upstream_dialog->remote_commit, base);
    EXPECT_FALSE(app.branches.set_upstream_dialog->current_upstream);
    EXPECT_FALSE(app.branches.set_upstream_dialog->acknowledged);

    // A branch on the server is made from a remote-tracking one, with an empty name to start.
    dispatch_branch_action(app, branch_action::CreateRemoteFrom{"origin/feature/x"});
    ASSERT_TRUE(app.branches.create_remote_branch_dialog);
    const CreateRemoteBranchDialog& create = *app.branches.create_remote_branch_dialog;
    EXPECT_EQ(create.repo_path, app.repo.repo_path);
    EXPECT_EQ(create.source_branch, "origin/feature/x");
    EXPECT_EQ(create.source_commit, base);
    EXPECT_EQ(create.new_name, "");
}

TEST_F(Dispatch, RefusedOpeningsLeaveNoWindowAndNoMessage) {
    const std::string status = app.status.status_text;
    // Each of these must open no window and leave no message, whether the branch is protected,
    // absent, of no kind, or of the wrong kind.
    const std::vector<BranchPanelAction> refused = {
        branch_action::Delete{BranchKind::Local, "main"},                  // the current branch
        branch_action::Delete{BranchKind::RemoteTracking, "origin/main"},  // its upstream
        branch_action::Delete{BranchKind::Local, "gone"},
        branch_action::Rename{BranchKind::Local, "gone"},
        branch_action::Rename{BranchKind::None, "dev"},
        branch_action::Delete{BranchKind::None, "dev"},
        branch_action::Rename{BranchKind::RemoteTracking, "dev"},  // not among the remote-tracking tips
        branch_action::SetUpstream{"dev", "origin/gone"},
        branch_action::SetUpstream{"gone", "origin/dev"},
        branch_action::CreateRemoteFrom{"dev"},  // a local branch
        branch_action::CreateRemoteFrom{"origin/gone"},
    };
    for (const BranchPanelAction& action : refused) {
        dispatch_branch_action(app, action);
        // `index()` labels which kind of action failed.
        EXPECT_TRUE(no_window()) << action.index();
    }
    // While an operation runs none of the windows opens.
    app.op.busy = true;
    dispatch_branch_action(app, branch_action::Delete{BranchKind::Local, "dev"});
    dispatch_branch_action(app, branch_action::Rename{BranchKind::Local, "dev"});
    dispatch_branch_action(app, branch_action::SetUpstream{"dev", "origin/dev"});
    dispatch_branch_action(app, branch_action::CreateRemoteFrom{"origin/dev"});
    EXPECT_TRUE(no_window());
    app.op.busy = false;
    // Nor without a snapshot, nor when the window is open already.
    std::shared_ptr<const RepoSnapshot> kept = app.repo.snapshot;
    app.repo.snapshot.reset();
    dispatch_branch_action(app, branch_action::Rename{BranchKind::Local, "dev"});
    dispatch_branch_action(app, branch_action::CreateRemoteFrom{"origin/dev"});
    EXPECT_TRUE(no_window());
    app.repo.snapshot = kept;
    dispatch_branch_action(app, branch_action::Rename{BranchKind::Local, "dev"});
    // With a rename window already open, a second request is ignored, so the window still names
    // dev.
    dispatch_branch_action(app, branch_action::Rename{BranchKind::Local, "main"});
    ASSERT_TRUE(app.branches.rename_branch_dialog);
    EXPECT_EQ(app.branches.rename_branch_dialog->branch, "dev");
    dispatch_branch_action(app, branch_action::CreateRemoteFrom{"origin/dev"});
    dispatch_branch_action(app, branch_action::CreateRemoteFrom{"origin/main"});
    ASSERT_TRUE(app.branches.create_remote_branch_dialog);
    EXPECT_EQ(app.branches.create_remote_branch_dialog->source_branch, "origin/dev");
    // A repository that can no longer be read: the set-upstream window stays closed.
    app.repo.repo_path = (dir / "nowhere").string();
    dispatch_branch_action(app, branch_action::SetUpstream{"dev", "origin/dev"});
    EXPECT_FALSE(app.branches.set_upstream_dialog);
    // The failed read changes neither the status text nor the result message.
    EXPECT_EQ(app.status.status_text, status);
    EXPECT_FALSE(app.status.result_message);
}

TEST_F(Dispatch, SetUpstreamOfTheLocalOriginDevBranchReachesGit) {
    dispatch_branch_action(app, branch_action::SetUpstream{"dev", "origin/dev"});
    ASSERT_TRUE(app.branches.set_upstream_dialog);
    // The test copies the window's state and closes the window, then confirms from the copy.
    SetUpstreamDialog dialog = *app.branches.set_upstream_dialog;
    app.branches.set_upstream_dialog.reset();
    confirm_set_upstream(app, dialog);
    EXPECT_EQ(app.status.status_text, "正在设置分支跟踪目标…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_FALSE(app.status.result_message) << *app.status.result_message;
    // Tracking origin/dev is stored by git as the merge ref refs/heads/dev.
    EXPECT_EQ(config("branch.dev.merge"), "refs/heads/dev");

    // The old upstream changed meanwhile: refused, nothing changes.
    dispatch_branch_action(app, branch_action::SetUpstream{"dev", "origin/main"});
    ASSERT_TRUE(app.branches.set_upstream_dialog);
    // The window records the upstream set just above as `remotes/origin/dev`.
    EXPECT_EQ(app.branches.set_upstream_dialog->current_upstream, std::optional<std::string>("remotes/origin/dev"));
    dialog = *app.branches.set_upstream_dialog;
    app.branches.set_upstream_dialog.reset();
    // Changed outside the app, so the upstream the window recorded no longer holds when the job
    // checks it.
    git(path, {"branch", "--set-upstream-to=refs/remotes/origin/feature/x", "dev"});
    confirm_set_upstream(app, dialog);
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("本地分支的原跟踪关系已变化，请刷新后重新选择。"));
    // The outside change stands; the refused job wrote nothing.
    EXPECT_EQ(config("branch.dev.merge"), "refs/heads/feature/x");
}

TEST_F(Dispatch, ConfirmationsLeaveFollowUpsOnlyForTheJobTheyStart) {
    BranchTargetDialog del{BranchKind::Local, "dev", base, app.repo.repo_path, "dev", true, true};
    // Another operation runs: nothing starts, and nothing is left for its result.
    app.op.busy = true;
    // With `op.busy` set, neither confirmation starts a job or leaves a recovery point or scope
    // rename behind.
    confirm_delete_branch(app, del);
    BranchTargetDialog ren{BranchKind::Local, "dev", base, app.repo.repo_path, "dev2", false, false};
    RenameFacts facts = rename_facts(ren, app.repo.repo_path, app.current_snapshot());
    confirm_rename_branch(app, ren, facts);
    EXPECT_FALSE(app.op.pending_recovery_point || app.op.pending_scope_rename);
    app.op.busy = false;

    // A deletion without the recovery point clears an earlier record.
    app.op.pending_recovery_point = std::make_pair(std::string("old"), std::string("refs/old"));
    del.save_recovery_point = false;
    confirm_delete_branch(app, del);
    EXPECT_TRUE(app.op.busy);
    EXPECT_FALSE(app.op.pending_recovery_point);
    ASSERT_TRUE(test::wait_for_operation(app));
    // After the job the reloaded snapshot no longer lists dev, and no push hint is left.
    EXPECT_FALSE(app.repo.snapshot->local_branch_oids.contains("dev"));
    EXPECT_FALSE(app.status.push_hint);

    // A remote rename is refused while the open repository is fetched.
    app.sync.fetch_jobs.push_back(BackgroundFetchJob{{}, app.repo.repo_path, 0});
    BranchTargetDialog remote{BranchKind::RemoteTracking, "origin/dev", base, app.repo.repo_path, "next", true, false};
    confirm_rename_branch(app, remote, rename_facts(remote, app.repo.repo_path, app.current_snapshot()));
    // The refusal is said in the result message, and no job or scope rename is left.
    EXPECT_EQ(app.status.result_message, std::optional<std::string>("正在获取远程状态，请完成后再重命名远程分支。"));
    EXPECT_FALSE(app.op.busy || app.op.pending_scope_rename);
    // A local rename is not held back by it.
    BranchTargetDialog local{BranchKind::Local, "origin/dev", local_origin_dev, app.repo.repo_path, " renamed ", false,
                             false};
    confirm_rename_branch(app, local, rename_facts(local, app.repo.repo_path, app.current_snapshot()));
    EXPECT_TRUE(app.op.busy);
    ASSERT_TRUE(app.op.pending_scope_rename);
    // The pending scope rename's second element is the history scope the view moves to once the
    // rename is done.
    EXPECT_TRUE(same_history_scope(app.op.pending_scope_rename->second, HistoryScope::local("renamed")));
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(trimmed(git(path, {"rev-parse", "refs/heads/renamed"})), local_origin_dev);
}

// Every change of a branch on the server waits for a fetch of the open
// repository, whether the monitor or the recent list runs it; the window
// closes (its state is gone) and nothing starts.
TEST_F(Dispatch, ServerBranchChangesWaitForAFetchOfTheOpenRepository) {
    // A path that is never created; it only names a fetch job for a repository other than the open
    // one.
    const std::string other_repo = (dir / "elsewhere").string();
    struct Change {
        const char* refusal;
        std::function<void()> confirm;
    };
    const std::vector<Change> changes = {
        {"正在获取远程状态，请完成后再删除远程分支。",
         [&] {
             confirm_delete_branch(app, BranchTargetDialog{BranchKind::RemoteTracking, "origin/dev", base,
                                                           app.repo.repo_path, "", true, false});
         }},
        {"正在获取远程状态，请完成后再重命名远程分支。",
         [&] {
             BranchTargetDialog d{
                 BranchKind::RemoteTracking, "origin/dev", base, app.repo.repo_path, "next", true, false};
             confirm_rename_branch(app, d, rename_facts(d, app.repo.repo_path, app.current_snapshot()));
         }},
        {"正在获取远程状态，请完成后再创建远程分支。",
         [&] {
             confirm_create_remote_branch(app,
                                          CreateRemoteBranchDialog{app.repo.repo_path, "origin/dev", base, "made"});
         }},
    };
    // The two ways a fetch can run: the monitor's single job and an entry in the recent list's
    // queue.
    const std::vector<std::function<void()>> fetches = {
        [&] { app.sync.monitor.fetch_job.emplace(); },
        [&] {
            app.sync.fetch_jobs.push_back(BackgroundFetchJob{{}, app.repo.repo_path, 0});
        },
    };
    // The server's branches, read straight from the bare remote, to prove afterwards that no
    // refused change reached it.
    const std::string server_before =
        git(dir.path(), {"--git-dir", (dir / "remote.git").string(), "for-each-ref", "refs/heads"});
    for (size_t f = 0; f < fetches.size(); ++f) {
        for (const Change& change : changes) {
            SCOPED_TRACE(change.refusal);
            fetches[f]();
            change.confirm();
            EXPECT_EQ(app.status.result_message, std::optional<std::string>(change.refusal)) << f;
            EXPECT_FALSE(app.op.busy || app.op.pending_scope_rename) << f;
            // State is cleared after each case, so every change meets exactly one running fetch.
            app.status.result_message.reset();
            app.sync.monitor.fetch_job.reset();
            app.sync.fetch_jobs.clear();
        }
    }
    // All six refusals (two fetches times three changes) left the server as it was.
    EXPECT_EQ(git(dir.path(), {"--git-dir", (dir / "remote.git").string(), "for-each-ref", "refs/heads"}),
              server_before);

    // A fetch of another repository holds nothing back.
    app.sync.fetch_jobs.push_back(BackgroundFetchJob{{}, other_repo, 0});
    // The last change creates "made" from origin/dev. It runs because the only fetch belongs to
    // another path.
    changes.back().confirm();
    EXPECT_EQ(app.status.status_text, "正在创建远程分支…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_FALSE(app.status.result_message) << *app.status.result_message;
    // After the job the snapshot lists origin/made at `base`, the commit of origin/dev.
    EXPECT_EQ(app.repo.snapshot->remote_branch_oids.at("origin/made"), base);
}

TEST_F(Dispatch, TheNewBranchFieldOutlivesARepositoryChange) {
    app.branches.new_branch_name = "half typed";
    app.branches.delete_branch_dialog = BranchTargetDialog{};
    // Resetting for a repository change closes the delete window but keeps the half-typed branch
    // name.
    reset_repository_state(app);
    EXPECT_EQ(app.branches.new_branch_name, "half typed");
    EXPECT_FALSE(app.branches.delete_branch_dialog);
}

}  // namespace
}  // namespace tovik
