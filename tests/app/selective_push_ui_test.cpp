// The push dialog on headless frames over a real repository with a bare
// remote: its three views, the check boxes and what a change of them
// resets, Escape and a click outside dropping the plan, the refusal while a
// fetch runs, and a selective push carried out from the dialog to its hint.
#include "app/selective_push_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/history_actions.hpp"
#include "app/jobs.hpp"
#include "app/selective_push_actions.hpp"
#include "app/toolbar.hpp"
#include "support/operation_wait.hpp"
#include "sync/push_fixture.hpp"
#include "ui/headless_gui.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::git;
using test::HeadlessGui;

constexpr const char* kDialog = "##selective-push";

struct PushDialog : test::PushRemote {
    HeadlessGui gui;
    App app;
    std::vector<std::string> c;

    void SetUp() override {
        PushRemote::SetUp();
        c.push_back(commit("b.txt", "b\n", "one"));
        c.push_back(commit("c.txt", "c\n", "two"));
        c.push_back(commit("d.txt", "d\n", "three"));
        app.repo.repo_path = work.string();
        // A finished job adds the folder to the recent list, saved here.
        app.recent.recent_repos_file = (dir / "repositories.json").string();
        apply_repository_snapshot(app, snapshot(), false);
    }
    void TearDown() override {
        // A build or check still running is a read: it is stopped here.
        EXPECT_TRUE(worker_launcher().stop_all_and_wait(5000ms));
        PushRemote::TearDown();
    }

    void frame() { gui.frame([&] { host_selective_push_window(app, gui.port); }); }
    // Frames until the dialog has nothing to wait for.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while ((push_plan_building(app) || selective_range_checking(app)) && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_FALSE(push_plan_building(app) || selective_range_checking(app));
        frame();
        frame();
    }
    void open() {
        toolbar_push_click(app);
        settle();
        ASSERT_TRUE(app.sync.push_plan.has_value()) << app.status.result_message.value_or("");
    }

    // The dialog's lines as logged (drawn alone, in a window of the test's
    // own, for one frame), separators left out.
    std::string lines() {
        // A view that changed is measured in the frame it first shows.
        frame();
        frame();
        const std::string text = test::logged_text(gui, [&] {
            if (app.sync.push_plan) {
                PushPlan copy = *app.sync.push_plan;
                SelectivePushAction ignored;
                selective_push_dialog(copy, ignored, app, 720.0f);
            } else if (push_plan_building(app)) {
                bool ignored = false;
                push_plan_waiting(720.0f, ignored);
            }
        });
        return test::log_lines(text, true);
    }
    bool shows(const std::string& text) {
        return lines().find(text) != std::string::npos;
    }

    // Every item under the pointer on a grid over the dialog, by id.
    std::map<ImGuiID, ImVec2> scan() {
        frame();
        std::map<ImGuiID, ImVec2> found;
        const ImGuiWindow* w = ImGui::FindWindowByName(kDialog);
        if (!w) return found;
        const ImVec2 min = w->Pos;
        const ImVec2 max(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        for (float y = min.y + 2.0f; y < max.y; y += 6.0f) {
            for (float x = min.x + 2.0f; x < max.x; x += 8.0f) {
                gui.move_to(ImVec2(x, y));
                frame();
                if (GImGui->HoveredId && !found.contains(GImGui->HoveredId)) found[GImGui->HoveredId] = ImVec2(x, y);
            }
        }
        return found;
    }
    // The id of a button of the dialog, or of the row'th item of one of its
    // lists ("targets" or "commits").
    ImGuiID id_of(const char* label, const char* list = nullptr, int row = 0) {
        ImGuiWindow* w = ImGui::FindWindowByName(kDialog);
        if (!list) return w->GetID(label);
        ImGuiWindow* child = nullptr;
        for (ImGuiWindow* candidate : GImGui->Windows) {
            if (candidate->ParentWindow == w && std::string_view(candidate->Name).find(list) != std::string_view::npos)
                child = candidate;
        }
        if (!child) return 0;
        return ImHashStr(label, 0, child->GetID(row));
    }
    void click(ImGuiID id) {
        const std::map<ImGuiID, ImVec2> items = scan();
        ASSERT_TRUE(items.contains(id)) << "not on screen";
        const ImVec2 at = items.at(id);
        gui.press_at(at);
        frame();
        gui.release_at(at);
        frame();
        gui.move_to(ImVec2(0, 0));
        frame();
    }
    void click(const char* label) { click(id_of(label)); }
    void tick_target(const std::string& name) {
        const PushPlan& p = *app.sync.push_plan;
        for (size_t i = 0; i < p.targets.size(); ++i) {
            if (p.targets[i].tracking_name == name) click(id_of("##target", "targets", static_cast<int>(i)));
        }
    }
    void tick_commit(int row) { click(id_of("##pick", "commits", row)); }
    bool enabled(const char* label) {
        const std::map<ImGuiID, ImVec2> items = scan();
        const ImGuiID id = id_of(label);
        if (!items.contains(id)) return false;
        gui.move_to(items.at(id));
        frame();
        return !GImGui->HoveredIdDisabled;
    }
};

TEST_F(PushDialog, TheThreeViewsAndTheirWayBack) {
    open();
    const std::string head = c[2].substr(0, 7);
    const std::string main_view = lines();
    EXPECT_NE(main_view.find("推送\n本地分支：main  ·  当前提交：" + head + "\n目标远程分支\n"), std::string::npos) << main_view;
    EXPECT_NE(main_view.find("预推送提交：\n勾选提交可选择性推送；每条右侧可单独撤销该本地提交。"), std::string::npos) << main_view;
    EXPECT_NE(main_view.find(c[0].substr(0, 7)), std::string::npos);
    EXPECT_NE(main_view.find("[ 取消 ] [ 推送到所选分支 ] [ 仅推送勾选提交 ]"), std::string::npos) << main_view;
    EXPECT_FALSE(enabled("仅推送勾选提交"));

    click("推送到所选分支");
    EXPECT_TRUE(app.sync.push_plan->confirming);
    EXPECT_EQ(lines(), "推送\n本地分支：main  ·  当前提交：" + head + "\n确认将当前本地提交推送到：origin/main\n[ 返回选择 ] [ 确认推送 ]");
    click("返回选择");
    EXPECT_FALSE(app.sync.push_plan->confirming);

    // The first commit's take-back: the two after it are rebuilt.
    click(id_of("撤销提交", "commits", 0));
    ASSERT_EQ(app.sync.push_plan->pending_undo, c[0]);
    EXPECT_EQ(lines(), "推送\n本地分支：main  ·  当前提交：" + head + "\n确认撤销这项预推送提交？\n" + c[0].substr(0, 7) +
                           "  one\n此提交会从本地历史中移除，仍存在于工作区的改动会进入暂存区；远程不会修改。\n"
                           "后续 2 个本地提交会重新生成，提交 ID 将改变。若提交之间有冲突，操作会取消并保持原样。\n"
                           "[ 返回 ] [ 确认撤销此提交 ]");
    click("返回");
    EXPECT_FALSE(app.sync.push_plan->pending_undo);
    EXPECT_TRUE(shows("目标远程分支"));
}

TEST_F(PushDialog, EveryTickBoxHasAFrame) {
    // The boxes are as white as the dialog behind them; only their frame
    // shows where they are. Each list is a window of its own whose only
    // framed items are its boxes (its buttons have no frame).
    open();
    frame();
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    ImGuiWindow* dialog = ImGui::FindWindowByName(kDialog);
    ASSERT_TRUE(dialog);
    for (const char* list : {"targets", "commits"}) {
        SCOPED_TRACE(list);
        const ImGuiWindow* child = nullptr;
        for (ImGuiWindow* candidate : GImGui->Windows) {
            if (candidate->ParentWindow == dialog &&
                std::string_view(candidate->Name).find(list) != std::string_view::npos)
                child = candidate;
        }
        ASSERT_TRUE(child);
        // The rows' boxes by the top of their frames.
        std::set<int> framed_rows;
        for (const ImDrawVert& v : child->DrawList->VtxBuffer) {
            if (v.col == border) framed_rows.insert(static_cast<int>(v.pos.y / ImGui::GetFrameHeightWithSpacing()));
        }
        const size_t rows = std::string_view(list) == "targets" ? app.sync.push_plan->targets.size()
                                                                : app.sync.push_plan->prepush_commits.size();
        EXPECT_GE(framed_rows.size(), rows);
    }
}

TEST_F(PushDialog, ASecondTargetHidesTheCommitChoiceAndKeepsItsMarks) {
    open();
    tick_commit(0);
    EXPECT_TRUE(app.sync.push_plan->prepush_commits[0].checked);
    EXPECT_TRUE(enabled("仅推送勾选提交"));
    tick_target("origin/dev");
    EXPECT_FALSE(shows("仅推送勾选提交"));
    EXPECT_FALSE(shows("勾选提交可选择性推送"));
    // Both chosen: the confirmation says the push is atomic.
    click("推送到所选分支");
    EXPECT_TRUE(shows("多个分支会在同一远程仓库中原子推送；若服务器不支持原子推送，本次不会修改任何分支。"));
    click("返回选择");
    tick_target("origin/dev");
    EXPECT_TRUE(shows("仅推送勾选提交"));
    EXPECT_TRUE(app.sync.push_plan->prepush_commits[0].checked);
}

TEST_F(PushDialog, ACheckMarkChangeDropsTheSelectiveConfirmation) {
    open();
    tick_commit(0);
    tick_commit(2);
    click("仅推送勾选提交");
    settle();
    ASSERT_TRUE(std::holds_alternative<selective_range::Copy>(app.sync.push_plan->selective->range));
    EXPECT_TRUE(shows("仅推送勾选的 2 个提交到 origin/main。\n跳过中间提交会生成新的远程提交 ID，本地分支保持原样，之后可能出现分叉。"));
    tick_commit(1);
    EXPECT_TRUE(std::holds_alternative<selective_range::Unchecked>(app.sync.push_plan->selective->range));
    EXPECT_FALSE(shows("确认选择性推送"));

    // All three checked: pushed as they are, without the warning.
    click("仅推送勾选提交");
    settle();
    const auto* direct = std::get_if<selective_range::Direct>(&app.sync.push_plan->selective->range);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->commit_id, c[2]);
    EXPECT_TRUE(shows("仅推送勾选的 3 个提交到 origin/main。"));
    EXPECT_FALSE(shows("跳过中间提交"));
    click("返回提交列表");
    EXPECT_FALSE(shows("确认选择性推送"));
}

TEST_F(PushDialog, EscapeOrAClickOutsideDropsThePlanInEveryView) {
    for (int view = 0; view < 3; ++view) {
        for (bool escape : {true, false}) {
            SCOPED_TRACE(testing::Message() << "view " << view << (escape ? " escape" : " click"));
            open();
            tick_commit(0);
            if (view == 1) app.sync.push_plan->confirming = true;
            if (view == 2) app.sync.push_plan->pending_undo = c[2];
            frame();
            if (escape) {
                gui.press_escape();
                frame();
            } else {
                gui.press_at(ImVec2(3, 3));
                frame();
                gui.release_at(ImVec2(3, 3));
                frame();
            }
            EXPECT_FALSE(app.sync.push_plan);
            EXPECT_FALSE(app.op.busy);
        }
    }
    // Also while the plan is still being built.
    toolbar_push_click(app);
    ASSERT_TRUE(push_plan_building(app));
    frame();
    gui.press_escape();
    frame();
    EXPECT_FALSE(push_plan_building(app));
    // The build's answer, once its worker has ended, opens nothing.
    ASSERT_TRUE(worker_launcher().wait_until_idle(30s));
    frame();
    EXPECT_FALSE(app.sync.push_plan);
}

TEST_F(PushDialog, ConfirmingWhileAFetchRunsKeepsTheDialogOnItsView) {
    open();
    app.sync.fetch_jobs.push_back(BackgroundFetchJob{make_channel<FetchRemoteResult>().second, app.repo.repo_path, 0});
    app.sync.push_plan->confirming = true;
    click("确认推送");
    EXPECT_EQ(app.status.result_message, "正在更新仓库状态，请稍后再确认推送。");
    ASSERT_TRUE(app.sync.push_plan);
    EXPECT_TRUE(app.sync.push_plan->confirming);
    EXPECT_FALSE(app.op.busy);

    app.status.result_message.reset();
    app.sync.push_plan->confirming = false;
    app.sync.push_plan->pending_undo = c[2];
    click("确认撤销此提交");
    EXPECT_EQ(app.status.result_message, "正在更新仓库状态，请稍后再撤销提交。");
    ASSERT_TRUE(app.sync.push_plan);
    EXPECT_EQ(app.sync.push_plan->pending_undo, c[2]);
    EXPECT_EQ(server("main"), base);
}

TEST_F(PushDialog, TwoCheckedCommitsArePushedFromTheDialogAndTheHintFollows) {
    open();
    tick_commit(0);
    tick_commit(2);
    click("仅推送勾选提交");
    settle();
    click("确认选择性推送");
    EXPECT_FALSE(app.sync.push_plan);
    ASSERT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在选择性推送…");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_EQ(server_subjects(base, "main"), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(work_rev("HEAD"), c[2]);
    EXPECT_EQ(app.status.push_hint,
              "已将 2 个所选提交的改动复制到目标远程分支。当前本地分支未改动，后续同步前请检查是否出现分叉。");
    EXPECT_TRUE(temp_left().empty());
}

TEST_F(PushDialog, TheHistoryMenusTakeBackOpensOnItsConfirmationAndRuns) {
    request_commit_undo(app, c[2]);
    EXPECT_TRUE(push_plan_building(app));
    EXPECT_TRUE(shows("正在准备推送…"));
    settle();
    ASSERT_TRUE(app.sync.push_plan);
    EXPECT_EQ(app.sync.push_plan->pending_undo, c[2]);
    click("确认撤销此提交");
    ASSERT_TRUE(test::wait_for_operation(app));
    EXPECT_FALSE(app.status.result_message) << *app.status.result_message;
    EXPECT_EQ(work_rev("HEAD"), c[1]);
    EXPECT_EQ(test::trimmed(git(work, {"diff", "--cached", "--name-only"})), "d.txt");

    // A commit that is no longer ahead is refused once the plan arrives.
    apply_repository_snapshot(app, snapshot(), false);
    request_commit_undo(app, c[2]);
    settle();
    EXPECT_FALSE(app.sync.push_plan);
    EXPECT_EQ(app.status.result_message, "该提交已不在当前分支的预推送列表中，请刷新后重试。");
}

}  // namespace
}  // namespace tovik
