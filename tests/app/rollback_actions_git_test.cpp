// The rollback as the frame carries it on a real repository: the check's
// plan, the confirmation's conditions, the execution and its result, the
// busy flag held until the dialog closes, workers that vanish, and the
// window's close refused only while the rollback runs.
#include "app/rollback_actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "app/folder_delete_actions.hpp"
#include "app/frame.hpp"
#include "app/history_actions.hpp"
#include "git/snapshot.hpp"
#include "history/rollback_dialog_rules.hpp"
#include "history/rollback_repo.hpp"
#include "support/test_support.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using test::RollbackRepo;

// The status line expected while a close is refused during a running rollback.
const std::string kClosing = "正在删除或回退本地仓库，请等待操作结果后再关闭程序。";

// The open repository is a RollbackRepo, with its snapshot read from disk and applied before each
// test.
struct RollbackFlow : testing::Test {
    RollbackRepo r;
    App app;

    void SetUp() override {
        app.repo.repo_path = r.path();
        Result<RepoSnapshot> snapshot = read_repo_snapshot(r.path());
        ASSERT_TRUE(snapshot) << snapshot.error();
        apply_repository_snapshot(app, std::move(*snapshot), false);
    }

    // The monitor's operation counter; the tests check exactly when it rises.
    uint64_t counter() const { return app.sync.monitor.op_counter; }

    // One frame's task advance and close handling; whether the close was refused.
    bool tick(bool close_requested = false) {
        FrameContext frame;
        frame.now = std::chrono::steady_clock::now();
        frame.close_requested = close_requested;
        advance_rollback_task(app, frame);
        refuse_close_during_task(app, frame);
        return frame.refuse_close;
    }

    // Frames until the task leaves `State` (at most a minute under load).
    template <typename State>
    void tick_while() {
        // Polls every 2 ms; after a minute it stops, and the caller's assertions report the state
        // it is stuck in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::holds_alternative<State>(app.history.rollback_task) && std::chrono::steady_clock::now() < deadline) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The dialog's answer for the frame, with the task as the window takes it.
    void settle(bool close, bool confirm) {
        // Moves the task out and leaves monostate, as the window does; anything still shown
        // afterwards was put back by settle_rollback_window.
        RollbackTask task = std::move(app.history.rollback_task);
        app.history.rollback_task = std::monostate{};
        settle_rollback_window(app, std::move(task), close, confirm, std::chrono::steady_clock::now());
    }

    // Null whenever the task holds another state.
    RollbackConfirmation* confirming() { return std::get_if<RollbackConfirmation>(&app.history.rollback_task); }
    RollbackFinished* finished() { return std::get_if<RollbackFinished>(&app.history.rollback_task); }
};

TEST_F(RollbackFlow, FromTheMenuToTheClosedResult) {
    // Two rounds: one with a backup branch and one without.
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup);
        if (!backup) {
            // Back to where the first round started.
            r.git({"reset", "-q", "--hard", r.head});
            Result<RepoSnapshot> snapshot = read_repo_snapshot(r.path());
            ASSERT_TRUE(snapshot) << snapshot.error();
            apply_repository_snapshot(app, std::move(*snapshot), false);
        }
        app.worktree.commit_box_open = true;
        app.clone.clone_panel_open = true;
        const uint64_t start = counter();
        start_rollback_check(app, r.first, std::chrono::steady_clock::now());
        EXPECT_TRUE(app.op.busy);
        // Starting the check counts once and closes the commit box and the clone panel.
        EXPECT_EQ(counter(), start + 1);
        EXPECT_FALSE(app.worktree.commit_box_open);
        EXPECT_FALSE(app.clone.clone_panel_open);
        EXPECT_EQ(app.status.status_text, "正在检查本地回退条件（尚未修改仓库）…");
        ASSERT_TRUE(std::holds_alternative<RollbackChecking>(app.history.rollback_task));
        // A false result means the close was allowed.
        EXPECT_FALSE(tick(true));  // the window may close while the check runs

        tick_while<RollbackChecking>();
        ASSERT_NE(confirming(), nullptr) << (finished() ? finished()->message : "");
        EXPECT_EQ(app.status.status_text, "请完成三步确认；确认前不会修改仓库。");
        EXPECT_EQ(confirming()->plan.target_id, r.first);
        EXPECT_EQ(confirming()->step, 0);
        EXPECT_FALSE(confirming()->reviewed);
        EXPECT_FALSE(confirming()->understood);
        EXPECT_TRUE(confirming()->create_backup);
        EXPECT_FALSE(tick(true));

        // A confirm before the third step's conditions hold starts nothing.
        settle(false, true);
        // The premature confirm leaves the confirmation in place at its step.
        ASSERT_NE(confirming(), nullptr);
        confirming()->reviewed = true;
        advance_rollback_step(*confirming());
        confirming()->understood = true;
        confirming()->create_backup = backup;
        advance_rollback_step(*confirming());
        confirming()->typed_branch = "main";
        // An 11-character prefix is not enough to confirm; main stays at the old head.
        confirming()->typed_prefix = r.first.substr(0, 11);
        settle(false, true);
        ASSERT_NE(confirming(), nullptr);
        EXPECT_EQ(r.id("main"), r.head);

        // A commit that survives the rollback is selected in the history
        // with its diff shown: afterwards nothing is selected and no diff of
        // it loads.
        const std::string backup_name = confirming()->plan.backup_branch;
        // 12 characters meet the prefix condition.
        confirming()->typed_prefix = r.first.substr(0, 12);
        app.history.selected_commit = r.first;
        app.history.selected_history_row = app.repo.snapshot->commits.find(r.first);
        ASSERT_TRUE(app.history.selected_history_row);
        app.worktree.diff_key = "commit:" + r.first + ":a.txt";
        app.worktree.diff_path = "a.txt";
        const uint64_t before_run = counter();
        settle(false, true);
        ASSERT_TRUE(std::holds_alternative<RollbackRunning>(app.history.rollback_task));
        EXPECT_EQ(app.status.status_text, "正在执行已确认的本地回退…");
        EXPECT_TRUE(app.op.busy);
        // Moving from confirmation to running does not count.
        EXPECT_EQ(counter(), before_run);

        // While it runs neither the dialog nor the window closes.
        settle(true, false);
        ASSERT_TRUE(std::holds_alternative<RollbackRunning>(app.history.rollback_task));
        // Cleared so that any refusal message is clearly new.
        app.status.status_text.clear();
        bool refused = tick(true);
        // On a fast machine the rollback may already be done, so the refusal is checked only while
        // it still runs.
        if (std::holds_alternative<RollbackRunning>(app.history.rollback_task)) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(app.status.status_text, kClosing);
        }
        tick_while<RollbackRunning>();
        ASSERT_NE(finished(), nullptr);
        EXPECT_TRUE(finished()->succeeded) << finished()->message;
        // The message starts with the target, the directory and the previous head, each on its own
        // line.
        const std::string head_line = "本地仓库已回退到 " + r.first + "。\n仓库目录：" + r.path() + "\n回退前提交：" + r.head + "\n";
        EXPECT_TRUE(finished()->message.starts_with(head_line)) << finished()->message;
        EXPECT_TRUE(finished()->message.ends_with("\n\n远程仓库未修改。不要为了同步而强制推送。")) << finished()->message;
        if (backup) {
            EXPECT_NE(finished()->message.find("左侧“本地分支”中的备份分支：" + backup_name), std::string::npos);
            EXPECT_EQ(app.status.status_text, "本地回退完成；原提交备份：" + backup_name);
            // The backup branch points at the commit that was the head before the rollback.
            EXPECT_EQ(r.id(backup_name), r.head);
        } else {
            EXPECT_NE(finished()->message.find("\n按你的选择，本次未创建备份分支。原提交可能无法再找回。"), std::string::npos);
            EXPECT_EQ(app.status.status_text, "本地回退完成；未创建备份分支");
        }
        EXPECT_EQ(r.id("main"), r.first);
        ASSERT_NE(app.repo.snapshot, nullptr);
        EXPECT_EQ(app.repo.snapshot->head_oid, r.first);
        EXPECT_FALSE(app.history.selected_commit);
        EXPECT_FALSE(app.history.selected_history_row);
        EXPECT_FALSE(app.worktree.diff_rx);
        // The finish counts once, and busy stays held.
        EXPECT_EQ(counter(), before_run + 1);
        EXPECT_TRUE(app.op.busy);  // held until the dialog is closed
        EXPECT_FALSE(tick(true));

        // Neither a second rollback nor any other operation starts meanwhile.
        start_rollback_check(app, r.first, std::chrono::steady_clock::now());
        // The finished result is still shown; no new check replaced it.
        ASSERT_NE(finished(), nullptr);

        const std::string status = app.status.status_text;
        // Closing the result ends the task and clears busy, keeps the status line, and counts once
        // more.
        settle(true, false);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
        EXPECT_FALSE(app.op.busy);
        EXPECT_EQ(app.status.status_text, status);
        EXPECT_EQ(counter(), before_run + 2);
    }
}

TEST_F(RollbackFlow, ARefusedCheckEndsFailedAndClosesWithoutANewStatus) {
    // An untracked file makes the work tree dirty, so the check refuses.
    test::write_file(r.repo / "stray.txt", "x");
    const uint64_t start = counter();
    start_rollback_check(app, r.first, std::chrono::steady_clock::now());
    tick_while<RollbackChecking>();
    ASSERT_NE(finished(), nullptr);
    EXPECT_FALSE(finished()->succeeded);
    EXPECT_TRUE(finished()->message.starts_with("工作区不干净：")) << finished()->message;
    // A refused check leaves the status at ready and counts only its start.
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_EQ(counter(), start + 1);
    EXPECT_TRUE(app.op.busy);
    settle(true, false);
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
}

TEST_F(RollbackFlow, CancellingTheCheckDropsItsAnswer) {
    const uint64_t start = counter();
    start_rollback_check(app, r.first, std::chrono::steady_clock::now());
    // Closing the dialog while the check is still running cancels it.
    settle(true, false);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "已取消回退，仓库未修改。");
    // Two counts: one for the start and one for the cancel.
    EXPECT_EQ(counter(), start + 2);
    // Waits for the abandoned worker to finish, so the tick below would see any late answer; it
    // must be dropped.
    ASSERT_TRUE(worker_launcher().wait_until_idle(std::chrono::minutes(1)));
    tick();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
    EXPECT_EQ(r.id("main"), r.head);
}

TEST_F(RollbackFlow, NothingStartsWhileBusyWithoutARepositoryOrWithATask) {
    // Each of the three guards is tried on its own: busy, no repository, and an existing task.
    app.op.busy = true;
    start_rollback_check(app, r.first, std::chrono::steady_clock::now());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
    app.op.busy = false;
    app.repo.repo_path.clear();
    start_rollback_check(app, r.first, std::chrono::steady_clock::now());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
    app.repo.repo_path = r.path();
    // An existing finished task without success.
    app.history.rollback_task = RollbackFinished{"old", false};
    start_rollback_check(app, r.first, std::chrono::steady_clock::now());
    // It neither set busy nor replaced the finished result.
    EXPECT_FALSE(app.op.busy);
    EXPECT_NE(finished(), nullptr);
}

TEST_F(RollbackFlow, AWorkerThatEndsWithoutSendingIsReportedAsInterrupted) {
    const std::string interrupted =
        "回退检查或操作线程已中断。请刷新并检查本地分支与 tovik-backup 备份，不要直接重试。";
    // Busy is set, as it would be while a task runs.
    app.op.busy = true;
    {
        // The scope ends and drops the sender, so the receiver sees a closed channel with nothing
        // sent.
        auto [sender, receiver] = make_channel<Result<RollbackPlan>>();
        app.history.rollback_task = RollbackChecking{std::move(receiver)};
    }
    uint64_t start = counter();
    tick();
    ASSERT_NE(finished(), nullptr);
    EXPECT_EQ(finished()->message, interrupted);
    EXPECT_FALSE(finished()->succeeded);
    EXPECT_EQ(app.status.status_text, "就绪");
    // An interrupted check does not count, but an interrupted run below counts once.
    EXPECT_EQ(counter(), start);

    {
        auto [sender, receiver] = make_channel<Result<RollbackOutcome>>();
        app.history.rollback_task = RollbackRunning{std::move(receiver)};
        // Still running while its sender exists.
        EXPECT_TRUE(tick(true));
    }
    start = counter();
    EXPECT_FALSE(tick(true));
    ASSERT_NE(finished(), nullptr);
    EXPECT_EQ(finished()->message, interrupted);
    EXPECT_EQ(app.status.status_text, "就绪");
    EXPECT_EQ(counter(), start + 1);
    // Busy stays held until the dialog closes, as after a normal finish.
    EXPECT_TRUE(app.op.busy);
}

TEST_F(RollbackFlow, ASnapshotThatCouldNotBeReadStillReportsSuccess) {
    const auto old_snapshot = app.repo.snapshot;
    RollbackOutcome outcome;
    outcome.root = "/work/repo";
    outcome.previous_head_id = "b";
    outcome.target_id = "a";
    // The rollback succeeded but the refreshed snapshot failed. No backup branch is set, so the
    // message reports that none was made.
    outcome.refreshed_snapshot = Failure{"读不到"};
    auto [sender, receiver] = make_channel<Result<RollbackOutcome>>();
    // The outcome is sent before the task is installed, so the first tick receives it.
    ASSERT_TRUE(sender.send(std::move(outcome)));
    app.history.rollback_task = RollbackRunning{std::move(receiver)};
    tick();
    ASSERT_NE(finished(), nullptr);
    EXPECT_TRUE(finished()->succeeded);
    EXPECT_EQ(finished()->message,
              "本地仓库已回退到 a。\n仓库目录：/work/repo\n回退前提交：b\n"
              "\n按你的选择，本次未创建备份分支。原提交可能无法再找回。"
              "\n\n远程仓库未修改。不要为了同步而强制推送。"
              "\n\n回退成功，但界面刷新失败，请点击刷新核实：读不到");
    EXPECT_EQ(app.status.status_text, "本地回退完成；未创建备份分支");
    // The old snapshot pointer stays, because there is no new snapshot to apply.
    EXPECT_EQ(app.repo.snapshot, old_snapshot);
}

}  // namespace
}  // namespace tovik
