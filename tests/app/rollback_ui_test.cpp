// The rollback dialog on headless frames: its lines for each state and
// step, the forward and final buttons clicked under their conditions (the
// typed texts compared exactly), and Escape cancelling before the rollback
// runs and doing nothing while it runs.
#include "history/rollback_view.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/rollback_host_view.hpp"
#include "history/rollback_dialog_rules.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;
using test::logged_lines;

// Both ids are forty characters long. The final step asks for kTarget's first 12 characters,
// 0123456789ab, and kHead's first 8, fedcba98, end the backup branch name below.
const std::string kTarget = "0123456789abcdef0123456789abcdef01234567";
const std::string kHead = "fedcba9876543210fedcba9876543210fedcba98";

// Only the plan is filled. The other fields keep their defaults, which the tests show as step 0,
// both boxes unticked, empty typed texts and the backup box ticked.
RollbackConfirmation confirmation() {
    RollbackConfirmation c;
    c.plan.root = "/work/proj";
    c.plan.branch = "Main";
    c.plan.head_id = kHead;
    c.plan.target_id = kTarget;
    c.plan.target_subject = "修复登录";
    c.plan.backup_branch = "tovik-backup/rollback-5-0-fedcba98";
    c.plan.commit_count = 4;
    return c;
}

// Draws the dialog once at width 560 and returns the logged lines. The cancel and confirm flags
// start false and are thrown away, so only the drawn text is checked.
std::string dialog_log(HeadlessGui& gui, RollbackTask& task) {
    return logged_lines(gui, [&] {
        bool cancel = false;
        bool confirm = false;
        show_rollback_dialog(task, 560.0f, cancel, confirm);
    });
}

TEST(RollbackDialog, LinesOfEachState) {
    HeadlessGui gui;
    RollbackTask task = RollbackChecking{make_channel<Result<RollbackPlan>>().second};
    EXPECT_EQ(dialog_log(gui, task),
              "本地仓库回退此版本\n正在检查目标提交、工作区和分支状态…\n此阶段只读取仓库，不会创建备份或执行回退。\n[ 取消 ]");
    task = RollbackRunning{make_channel<Result<RollbackOutcome>>().second};
    EXPECT_EQ(dialog_log(gui, task),
              "本地仓库回退此版本\n正在复核状态并执行本地回退…\n请勿关闭程序或同时在其他 Git 工具中操作此仓库。");
    // The flag after the message picks the title: false gives 已停止回退 and true gives 回退完成. Both keep
    // the message and a close button.
    task = RollbackFinished{"消息", false};
    EXPECT_EQ(dialog_log(gui, task), "本地仓库回退此版本\n已停止回退\n消息\n[ 关闭 ]");
    task = RollbackFinished{"好", true};
    EXPECT_EQ(dialog_log(gui, task), "本地仓库回退此版本\n回退完成\n好\n[ 关闭 ]");
}

TEST(RollbackDialog, LinesOfTheThreeSteps) {
    HeadlessGui gui;
    const std::string facts = "本地仓库回退此版本\n{title}\n仓库：/work/proj\n本地分支：Main\n当前提交：" + kHead +
                              "\n目标提交：" + kTarget + "\n修复登录\n";
    // Works on a copy of facts; 7 is the length of {title}, so the replace swaps exactly that
    // token for the step's title.
    const auto with_title = [&](const std::string& title) {
        std::string out = facts;
        out.replace(out.find("{title}"), 7, title);
        return out;
    };
    RollbackTask task = confirmation();
    EXPECT_EQ(dialog_log(gui, task),
              with_title("第 1 / 3 步：确认仓库与目标") +
                  "当前分支将退回历史版本，4 个后续提交将不再属于该分支；工作区和暂存区也会恢复为目标版本。\n"
                  "仅限本地回退：不执行推送，不修改远程。存在未提交修改时拒绝回退。\n"
                  "[ ] 我已核对仓库、当前分支和目标版本\n[ 取消，不回退 ] [ 确认，下一步 ]");

    // The step is set directly, skipping the boxes the forward button would need, so each view's
    // text is checked on its own.
    std::get<RollbackConfirmation>(task).step = 1;
    EXPECT_EQ(dialog_log(gui, task),
              with_title("第 2 / 3 步：确认影响并选择是否备份") +
                  "[x] 回退前创建本地备份分支（推荐）\n备份位置：上述仓库内的本地分支，不会另建仓库或文件夹。\n"
                  "tovik-backup/rollback-5-0-fedcba98\n备份只保存已提交历史，不包含未保存文件。\n"
                  "回退后本地和远程可能显示不同步；拉取会重新带回后续提交，请勿随意强制推送。\n"
                  "[ ] 我理解上述影响与自己的备份选择\n[ 取消，不回退 ] [ 确认，下一步 ]");
    // Unticking the backup drops the location and branch lines and puts the warning about lost
    // commits in their place.
    std::get<RollbackConfirmation>(task).create_backup = false;
    EXPECT_EQ(dialog_log(gui, task),
              with_title("第 2 / 3 步：确认影响并选择是否备份") +
                  "[ ] 回退前创建本地备份分支（推荐）\n不创建备份：回退后，本地分支上的后续提交可能无法再找回。\n"
                  "回退后本地和远程可能显示不同步；拉取会重新带回后续提交，请勿随意强制推送。\n"
                  "[ ] 我理解上述影响与自己的备份选择\n[ 取消，不回退 ] [ 确认，下一步 ]");

    std::get<RollbackConfirmation>(task).step = 2;
    const std::string third = with_title("第 3 / 3 步：手动核对并最终确认") + "这是最后一次确认，点击红色按钮后才会执行。\n";
    const std::string fields = "输入当前分支名：Main\n{ }\n输入目标提交号前 12 位：0123456789ab\n{ }\n"
                               "程序将再次检查仓库状态；若状态已变化，操作会停止，需重新确认。\n";
    EXPECT_EQ(dialog_log(gui, task),
              third + "将不创建备份分支，直接回退。\n" + fields + "[ 取消，不回退 ] [ 确认不备份并回退本地仓库 ]");
    // Only the sentence under the title and the final button's label follow create_backup; the
    // typed fields stay the same.
    std::get<RollbackConfirmation>(task).create_backup = true;
    EXPECT_EQ(dialog_log(gui, task),
              third + "将创建本地备份分支后回退。\n" + fields + "[ 取消，不回退 ] [ 确认备份并回退本地仓库 ]");
}

// Clicks the step's button, drawn alone at a known place; whether the final
// button reported the confirm request.
bool click_step_button(HeadlessGui& gui, RollbackConfirmation& c) {
    bool confirm = false;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 200));
        ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        rollback_step_buttons(c, confirm);
        ImGui::End();
    };
    // The pointer rests on the button for a frame before the press, and press and release each get
    // a frame of their own. The point (110, 108) lies 10 right of and 8 below (100, 100), where
    // the button is placed.
    gui.move_to(ImVec2(110, 108));
    gui.frame(draw);
    gui.press_at(ImVec2(110, 108));
    gui.frame(draw);
    gui.release_at(ImVec2(110, 108));
    gui.frame(draw);
    // Moving away and drawing once more leaves no hover on the button for the next call.
    gui.move_to(ImVec2(700, 190));
    gui.frame(draw);
    return confirm;
}

TEST(RollbackDialog, EachStepGoesOnOnlyWhenItsBoxesAreTicked) {
    HeadlessGui gui;
    RollbackConfirmation c = confirmation();
    EXPECT_FALSE(click_step_button(gui, c));
    EXPECT_EQ(c.step, 0);
    c.reviewed = true;
    // With reviewed set, the same click moves step 0 to step 1. A second click stays at 1 because
    // understood is still false.
    click_step_button(gui, c);
    EXPECT_EQ(c.step, 1);
    click_step_button(gui, c);
    EXPECT_EQ(c.step, 1);
    c.understood = true;
    // Leftover texts, which show that entering step 2 empties both typed fields; this move reports
    // no confirm either.
    c.typed_branch = "left";
    c.typed_prefix = "over";
    EXPECT_FALSE(click_step_button(gui, c));
    EXPECT_EQ(c.step, 2);
    EXPECT_EQ(c.typed_branch, "");
    EXPECT_EQ(c.typed_prefix, "");
    // The third step has no way back, and its button is the final one.
    EXPECT_FALSE(click_step_button(gui, c));
    EXPECT_EQ(c.step, 2);
}

TEST(RollbackDialog, TheFinalButtonWantsBothTextsExactlyAsShown) {
    struct Case {
        std::string branch;
        std::string prefix;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"Main", "0123456789ab", true},
        {"main", "0123456789ab", false},   // letter case counts
        {"Main ", "0123456789ab", false},  // so do blanks
        {" Main", "0123456789ab", false},
        {"Main", "0123456789ab ", false},
        {"Main", "0123456789a", false},    // 11 characters
        {"Main", "0123456789abc", false},  // 13 characters
        {"Main", "0123456789AB", false},
        {"Main", "", false},
    };
    HeadlessGui gui;
    // Each case starts from a fresh confirmation already at step 2 with both boxes ticked, so only
    // the two typed texts decide.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.branch + "|" + k.prefix);
        RollbackConfirmation c = confirmation();
        c.reviewed = true;
        c.understood = true;
        c.step = 2;
        c.typed_branch = k.branch;
        c.typed_prefix = k.prefix;
        // The click and rollback_confirmed must agree in every case, whether accepted or refused.
        EXPECT_EQ(click_step_button(gui, c), k.accepted);
        EXPECT_EQ(rollback_confirmed(c), k.accepted);
    }
    // A target id shorter than 12 characters is compared whole.
    RollbackConfirmation c = confirmation();
    c.plan.target_id = "abc";
    c.reviewed = c.understood = true;
    c.step = 2;
    c.typed_branch = "Main";
    c.typed_prefix = "abc";
    EXPECT_TRUE(rollback_confirmed(c));
    // With correct texts, clearing understood alone makes the check fail, so the boxes still count
    // at the final step.
    c.understood = false;
    EXPECT_FALSE(rollback_confirmed(c));
}

TEST(RollbackDialog, TheWidthFollowsTheWindowUpTo560) {
    // A 1440 window gives the 560 cap. A 600 window gives exactly 540, and so does 600.01.
    EXPECT_EQ(rollback_dialog_width(1440.0f), 560.0f);
    EXPECT_EQ(rollback_dialog_width(600.0f), 540.0f);
    EXPECT_EQ(rollback_dialog_width(600.01f), 540.0f);
}

struct RollbackWindow : testing::Test {
    HeadlessGui gui;
    App app;
    void frame() {
        gui.frame([&] { show_rollback_window(app, gui.port); });
    }
    void escape() {
        // Two plain frames come before Escape, so the window has been drawn before the key
        // arrives; one more frame lets it react.
        frame();
        frame();
        gui.press_escape();
        frame();
    }
};

TEST_F(RollbackWindow, EscapeCancelsTheCheckAndTheConfirmation) {
    const std::vector<std::function<RollbackTask()>> tasks = {
        [] { return RollbackChecking{make_channel<Result<RollbackPlan>>().second}; },
        [] { return confirmation(); },
        [] {
            RollbackConfirmation c = confirmation();
            c.step = 1;
            return c;
        },
    };
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(i);
        // busy and an old status are set first, so the test sees the cancel clear the one and
        // replace the other.
        app.op.busy = true;
        app.status.status_text = "之前";
        app.history.rollback_task = tasks[i]();
        // Read before Escape; the cancel must raise it by exactly one.
        const uint64_t counter = app.sync.monitor.op_counter;
        escape();
        EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
        EXPECT_FALSE(app.op.busy);
        EXPECT_EQ(app.status.status_text, "已取消回退，仓库未修改。");
        EXPECT_EQ(app.sync.monitor.op_counter, counter + 1);
    }
}

TEST_F(RollbackWindow, NothingClosesItWhileTheRollbackRuns) {
    app.op.busy = true;
    // The sender stays in scope for the whole test, while the receiver goes into the running task.
    auto [sender, receiver] = make_channel<Result<RollbackOutcome>>();
    app.history.rollback_task = RollbackRunning{std::move(receiver)};
    escape();
    // After Escape, a press and then a release at (3, 3), each in its own frame, must also leave
    // the task running and busy set.
    gui.press_at(ImVec2(3, 3));
    frame();
    gui.release_at(ImVec2(3, 3));
    frame();
    EXPECT_TRUE(std::holds_alternative<RollbackRunning>(app.history.rollback_task));
    EXPECT_TRUE(app.op.busy);
}

TEST_F(RollbackWindow, ClosingTheResultKeepsItsStatus) {
    app.op.busy = true;
    // A status left from the finished rollback. Unlike a cancel, closing must clear the task and
    // busy but leave this text as it is.
    app.status.status_text = "本地回退完成；未创建备份分支";
    app.history.rollback_task = RollbackFinished{"完成", true};
    escape();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.history.rollback_task));
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "本地回退完成；未创建备份分支");
}

}  // namespace
}  // namespace tovik
