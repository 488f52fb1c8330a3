// The push dialog never holds up the window: with a git that takes ten
// seconds over the plan's history listing, or over the check of the chosen
// commits, frames keep coming, the dialog shows that it waits, and Escape
// closes it at once. One test per process: git is found on PATH once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/selective_push_actions.hpp"
#include "app/selective_push_view.hpp"
#include "app/toolbar.hpp"
#include "platform/process.hpp"
#include "sync/push_fixture.hpp"
#include "ui/headless_gui.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct SlowGit : test::PushRemote {
    test::TempDir bin{"tovik-slow-git"};
    std::string marker = (bin / "slow").string();
    std::optional<std::string> old_path = platform::get_env("PATH");
    test::HeadlessGui gui;
    App app;

    void SetUp() override {
        // Before the first git of this process: PATH leads to the wrapper,
        // which sleeps when an argument is the word in the marker (git's own
        // options can come before the command).
        Result<std::string> real = platform::find_program_in_path("git", old_path.value_or(""));
        ASSERT_TRUE(real) << real.error();
        const test::fs::path wrapper = bin / "git";
        test::write_file(wrapper, "#!/bin/sh\nfor a in \"$@\"; do if [ -f '" + marker + "' ] && [ \"$a\" = \"$(cat '" +
                                      marker + "')\" ]; then sleep 10; break; fi; done\nexec '" + *real + "' \"$@\"\n");
        test::fs::permissions(wrapper, test::fs::perms::owner_all);
        test::put_env("PATH", bin.str() + ":" + old_path.value_or(""));
        ASSERT_EQ(platform::git_program().value(), wrapper.string());
        PushRemote::SetUp();
        commit("b.txt", "b\n", "one");
        commit("c.txt", "c\n", "two");
        app.repo.repo_path = work.string();
        apply_repository_snapshot(app, snapshot(), false);
    }
    void TearDown() override {
        test::put_env("PATH", old_path);
        PushRemote::TearDown();
    }
    void slow_down(const std::string& command) { test::write_file(marker, command); }

    void frame() { gui.frame([&] { host_selective_push_window(app, gui.port); }); }
    // The dialog is on screen, and what its body says (drawn alone in a
    // window of the test's own, where it can be logged).
    bool dialog_shown() {
        frame();
        const ImGuiWindow* w = ImGui::FindWindowByName("##selective-push");
        return w && w->LastFrameActive == ImGui::GetFrameCount();
    }
    std::string logged_body() {
        std::string text;
        gui.frame([&] {
            ImGui::Begin("log", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::LogToBuffer();
            if (app.sync.push_plan) {
                PushPlan copy = *app.sync.push_plan;
                SelectivePushAction ignored;
                selective_push_dialog(copy, ignored, app, 720.0f);
            } else {
                bool ignored = false;
                push_plan_waiting(720.0f, ignored);
            }
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }
    // Draws frames for `span` the way the window does, at most one per 10 ms;
    // returns the longest frame.
    Clock::duration frames_for(Clock::duration span, int& count) {
        Clock::duration longest{};
        const Clock::time_point end = Clock::now() + span;
        while (Clock::now() < end) {
            const Clock::time_point start = Clock::now();
            frame();
            longest = std::max(longest, Clock::now() - start);
            ++count;
            std::this_thread::sleep_for(10ms);
        }
        return longest;
    }
    // Stops what still runs; a stopped read takes its git and sleep with it.
    void stop_workers() {
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(worker_launcher().stop_all_and_wait(5000ms));
        EXPECT_LT(Clock::now() - start, 5s);
    }
};

TEST_F(SlowGit, FramesKeepComingWhileThePlanAndTheChosenCommitsAreChecked) {
    // The plan: its history listing takes ten seconds.
    slow_down("log");
    const Clock::time_point clicked = Clock::now();
    toolbar_push_click(app);
    EXPECT_LT(Clock::now() - clicked, 200ms);
    int count = 0;
    const Clock::duration longest = frames_for(1500ms, count);
    EXPECT_GE(count, 40);
    EXPECT_LT(longest, 250ms);
    EXPECT_TRUE(push_plan_building(app));
    EXPECT_TRUE(dialog_shown());
    EXPECT_NE(logged_body().find("正在准备推送…"), std::string::npos);
    frame();
    gui.press_escape();
    frame();
    EXPECT_FALSE(push_plan_building(app));
    EXPECT_FALSE(app.sync.push_plan);
    stop_workers();

    // The check of the chosen commits: its rev-list takes ten seconds.
    std::remove(marker.c_str());
    toolbar_push_click(app);
    const Clock::time_point deadline = Clock::now() + 30s;
    while (!app.sync.push_plan && Clock::now() < deadline) frame();
    ASSERT_TRUE(app.sync.push_plan) << app.status.result_message.value_or("");
    ASSERT_TRUE(app.sync.push_plan->selective);
    slow_down("rev-list");
    app.sync.push_plan->prepush_commits[1].checked = true;
    start_selective_range_check(app, *app.sync.push_plan);
    count = 0;
    const Clock::duration longest_check = frames_for(1500ms, count);
    EXPECT_GE(count, 40);
    EXPECT_LT(longest_check, 250ms);
    EXPECT_TRUE(selective_range_checking(app));
    EXPECT_TRUE(dialog_shown());
    EXPECT_NE(logged_body().find("正在检查所选提交…"), std::string::npos);
    frame();
    gui.press_escape();
    frame();
    EXPECT_FALSE(app.sync.push_plan);
    EXPECT_FALSE(selective_range_checking(app));
    stop_workers();
}

}  // namespace
}  // namespace tovik
