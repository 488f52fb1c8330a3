// The toolbar row in headless frames: disabled buttons that still explain
// themselves, the sync-state label and its click, the refresh spin, and the
// automatic-fetch row writing preferences.json and showing its switch.
#include "app/toolbar_view.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "support/test_support.hpp"
#include "ui/fonts.hpp"
#include "ui/headless_gui.hpp"
#include "ui/painted_widgets.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGui;
using test::TempDir;

// The two sync-label colours. The tests tell the label's two states apart only by an exact
// packed-colour match on the drawn vertices, so a palette change in the toolbar must be mirrored
// here.
constexpr ImU32 kAttention = ui::rgb(177, 78, 22);
constexpr ImU32 kNormal = ui::rgb(102, 117, 134);

// Holds one headless GUI and one App, drawn in a fixed 1200 by 140 window at the origin, so points
// worked out from style values map straight to screen positions. Each frame overwrites `rects`, so
// positions read after frame() describe the latest layout.
struct ToolbarFixture {
    HeadlessGui gui;
    App app;
    ui::ToolbarRowRects rects;
    bool wide = true;

    // The narrow layout draws the automatic-fetch switch through toggle_auto_fetch after the row.
    // The wide layout leaves that switch out here.
    void frame() {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 140));
            ImGui::Begin("##toolbar-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            rects = ui::toolbar_row(app, gui.port, wide);
            if (!wide) ui::toggle_auto_fetch(app);
            ImGui::End();
        });
    }
    // Press and release fall in separate frames, so the widget sees the button go down in one
    // frame and come up in the next, as a real click does.
    void click(ImVec2 p) {
        gui.press_at(p);
        frame();
        gui.release_at(p);
        frame();
    }
    // Moves the pointer, then draws two frames before the tests read the tooltip state.
    void hover(ImVec2 p) {
        gui.move_to(p);
        frame();
        frame();
    }
};

// Midpoint of a rectangle: a button from (0,0) to (62,48) gives (31,24).
ImVec2 centre(const RectF& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

// Looks up the toolkit's first tooltip window by name. It is false when no tooltip was ever
// created, and also when one exists but was not submitted in the last frame.
bool tooltip_shown() {
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    return tooltip && tooltip->Active;
}

// Whether anything of this frame's test window was drawn in `colour`.
bool drawn_in(ImU32 colour) {
    // The window is looked up without a null check, so callers must draw at least one frame first.
    // Every vertex in its draw list is compared with the colour.
    ImGuiWindow* window = ImGui::FindWindowByName("##toolbar-test");
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
        if (v.col == colour) return true;
    }
    return false;
}

// A snapshot with a head branch and a commit id but no upstream. The quiet-label test starts from
// it and adds an upstream.
RepoSnapshot branch_without_upstream() {
    RepoSnapshot s;
    s.path = "/repo";
    s.head = "main";
    s.head_oid = "0123";
    return s;
}

// The tests delete this file first, so whether it exists, and what it holds, shows only what the
// current test wrote.
std::filesystem::path preferences_file() { return test::test_home() / ".config" / "tovik" / "preferences.json"; }

TEST(ToolbarRow, ButtonsKeepTheirSizeAndOrder) {
    ToolbarFixture t;
    t.frame();
    const RectF* buttons[] = {&t.rects.commit, &t.rects.pull, &t.rects.push, &t.rects.fetch, &t.rects.refresh};
    for (const RectF* r : buttons) {
        // Every button has the same fixed 62 by 48 size, whatever its label.
        EXPECT_EQ(r->width(), 62.0f);
        EXPECT_EQ(r->height(), 48.0f);
    }
    // Only the adjacent pairs from commit to fetch are compared here; refresh is checked on its
    // own against the separator gap.
    for (size_t i = 1; i < 4; ++i) EXPECT_GT(buttons[i]->min.x, buttons[i - 1]->max.x);
    // The separator's 10 points stand between fetch and refresh.
    EXPECT_GE(t.rects.refresh.min.x - t.rects.fetch.max.x, 10.0f);
}

TEST(ToolbarRow, WithNoRepositoryClicksDoNothingButHoverTextsShow) {
    ToolbarFixture t;
    t.frame();
    t.click(centre(t.rects.commit));
    EXPECT_FALSE(t.app.worktree.commit_box_open);
    t.click(centre(t.rects.push));
    // The optional stays empty, meaning no bind-remote dialog was opened.
    EXPECT_FALSE(t.app.sync.add_origin_url);
    t.click(centre(t.rects.refresh));
    EXPECT_FALSE(t.app.op.busy);
    // Refresh neither starts an operation nor starts the spin.
    EXPECT_FALSE(t.app.op.refresh_spin_start);
    t.hover(centre(t.rects.pull));
    EXPECT_TRUE(tooltip_shown());
    // A point in the empty lower middle of the window, away from every button, so the tooltip goes
    // away.
    t.hover(ImVec2(600, 130));
    EXPECT_FALSE(tooltip_shown());
}

TEST(ToolbarRow, ABranchWithoutUpstreamWarnsAndTheLabelOpensTheExplanation) {
    ToolbarFixture t;
    t.app.repo.repo_path = "/repo";
    t.app.repo.snapshot = std::make_shared<const RepoSnapshot>(branch_without_upstream());
    t.frame();
    // The warning colour is drawn, and the normal label colour appears nowhere.
    EXPECT_TRUE(drawn_in(kAttention));
    EXPECT_FALSE(drawn_in(kNormal));
    ASSERT_TRUE(t.rects.sync_label);
    // Right-aligned in the wide layout, below the automatic-fetch row.
    EXPECT_NEAR(t.rects.sync_label->max.x, 1200.0f - ImGui::GetStyle().WindowPadding.x, 1.0f);
    // The label sits inside the refresh button's vertical span, but more than 5 points below its
    // top.
    EXPECT_GT(t.rects.sync_label->min.y, t.rects.refresh.min.y + 5.0f);
    EXPECT_LE(t.rects.sync_label->max.y, t.rects.refresh.max.y + 1.0f);

    t.click(centre(*t.rects.sync_label));
    ASSERT_TRUE(t.app.status.result_message);
    // An rfind starting at 0 that returns 0 is a prefix test: the message begins with the
    // no-upstream explanation.
    EXPECT_EQ(t.app.status.result_message->rfind("分支上游提示：本地分支“main”尚未跟踪任何远程分支", 0), 0u);

    // Pushing without any remote opens the bind-remote dialog.
    t.click(centre(t.rects.push));
    // Unlike the no-repository case, the optional is engaged but empty, which opens the dialog
    // with a blank URL.
    EXPECT_EQ(t.app.sync.add_origin_url, "");
    // Commit opens the commit box on the history tab.
    t.app.repo.selected_tab = WorkspaceTab::Worktree;
    t.click(centre(t.rects.commit));
    EXPECT_TRUE(t.app.worktree.commit_box_open);
    EXPECT_EQ(t.app.repo.selected_tab, WorkspaceTab::History);
}

TEST(ToolbarRow, WithAKnownUpstreamTheLabelIsQuietAndIgnoresClicks) {
    ToolbarFixture t;
    RepoSnapshot s = branch_without_upstream();
    s.upstream = "origin/main";
    s.has_ahead_behind = true;
    t.app.repo.repo_path = "/repo";
    t.app.repo.snapshot = std::make_shared<const RepoSnapshot>(s);
    t.frame();
    EXPECT_TRUE(drawn_in(kNormal));
    EXPECT_FALSE(drawn_in(kAttention));
    ASSERT_TRUE(t.rects.sync_label);
    t.click(centre(*t.rects.sync_label));
    // With an upstream, a click on the label leaves the result message unset.
    EXPECT_FALSE(t.app.status.result_message);
}

TEST(ToolbarRow, RefreshOnARealRepositorySpinsAndAsksForTheNextFrameAtOnce) {
    TempDir dir;
    test::init_repo(dir / "repo");
    ToolbarFixture t;
    start_open_repository(t.app, (dir / "repo").string());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polls results until the open job finishes. The 60-second deadline keeps a stuck job from
    // hanging the test, and the assert below catches that case.
    while (t.app.op.busy && std::chrono::steady_clock::now() < deadline) {
        poll_operation_results(t.app, std::chrono::steady_clock::now());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(t.app.repo.snapshot);
    t.frame();
    // Cleared so that only the repaint request made by the refresh click is seen.
    t.gui.port.repaint_after_.reset();
    t.click(centre(t.rects.refresh));
    EXPECT_TRUE(t.app.op.busy);
    EXPECT_EQ(t.app.status.status_text, "正在读取仓库…");
    EXPECT_TRUE(t.app.op.refresh_spin_start);
    // A zero delay asks for the next frame at once, which keeps the spin animating.
    EXPECT_EQ(t.gui.port.repaint_after_, 0ms);
}

TEST(AutoFetchRow, TheSwitchWritesThePreferencesAtOnce) {
    std::filesystem::remove(preferences_file());
    ToolbarFixture t;
    t.wide = false;
    t.frame();
    // Left to right below the buttons: the switch comes first.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Eight points in from the left padding and eight below the button row plus item spacing,
    // inside the check box that opens the narrow row.
    const ImVec2 box(style.WindowPadding.x + 8.0f, t.rects.commit.max.y + style.ItemSpacing.y + 8.0f);
    t.click(box);
    // Automatic fetch starts on, so the first click turns it off.
    EXPECT_FALSE(t.app.sync.monitor.auto_fetch);
    // The file is written in the same frame as the click and keeps the default 30-second interval.
    EXPECT_EQ(test::read_file(preferences_file()), "{\n  \"autoFetch\": false,\n  \"fetchIntervalSeconds\": 30\n}");

    // Switching on while the monitor watches a repository asks for a fetch now.
    t.app.sync.monitor.context = MonitorContext{"/repo", "main", std::nullopt};
    t.click(box);
    EXPECT_TRUE(t.app.sync.monitor.auto_fetch);
    EXPECT_TRUE(t.app.sync.monitor.fetch_requested);
    EXPECT_EQ(test::read_file(preferences_file()), "{\n  \"autoFetch\": true,\n  \"fetchIntervalSeconds\": 30\n}");
}

// The program's light toolbar and its white check box: on or off, in
// either layout, the switch's box has its outline.
TEST(AutoFetchRow, TheSwitchIsOutlinedOnAndOff) {
    // Covers all four combinations of layout and switch state, each with a fresh fixture.
    for (const bool wide : {true, false}) {
        for (const bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << ", on " << on);
            ToolbarFixture t;
            // The program's style is applied per fixture, so the check box is drawn with its real
            // colours.
            ui::apply_app_style();
            t.wide = wide;
            t.app.sync.monitor.auto_fetch = on;
            t.frame();
            const std::vector<test::DrawnCheckBox> boxes =
                test::drawn_check_boxes(*ImGui::FindWindowByName("##toolbar-test"));
            // Exactly one check box is drawn in either layout.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].outlined);
        }
    }
}

// In the wide layout the interval field is the leftmost piece of the
// right-aligned row; a point near its right end.
ImVec2 interval_field(const ToolbarFixture& t) {
    // Works leftward from the row's right edge: the switch (a frame-height box, inner spacing and
    // its label), the text before the field, and two item spacings. The target point is then 10
    // points inside the field's right end, vertically centred on a frame placed 5 points below the
    // refresh button's top.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = 1200.0f - style.WindowPadding.x;
    const float switch_width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("自动获取").x;
    const float every_width = ImGui::CalcTextSize("· 每").x;
    const float field_right = right - switch_width - every_width - 2 * style.ItemSpacing.x;
    return ImVec2(field_right - 10.0f, t.rects.refresh.min.y + 5.0f + ImGui::GetFrameHeight() * 0.5f);
}

TEST(AutoFetchRow, DraggingTheIntervalWritesOnceWhenTheDragEnds) {
    std::filesystem::remove(preferences_file());
    ToolbarFixture t;
    t.frame();
    const ImVec2 field = interval_field(t);

    t.gui.press_at(field);
    t.frame();
    t.gui.move_to(ImVec2(field.x + 5.0f, field.y));
    t.frame();
    t.gui.move_to(ImVec2(field.x + 15.0f, field.y));
    t.frame();
    // Dragging right raises the value above the default 30.
    EXPECT_GT(t.app.sync.monitor.fetch_interval_secs.count(), 30);
    EXPECT_FALSE(std::filesystem::exists(preferences_file()));  // nothing while dragging
    // Kept so the written file can be checked against the value the drag reached.
    const auto dragged = t.app.sync.monitor.fetch_interval_secs.count();
    t.gui.release_at(ImVec2(field.x + 15.0f, field.y));
    t.frame();
    EXPECT_EQ(test::read_file(preferences_file()),
              "{\n  \"autoFetch\": true,\n  \"fetchIntervalSeconds\": " + std::to_string(dragged) + "\n}");
}

TEST(AutoFetchRow, ADragTo45SecondsMovesTheNextFetchAndWritesTheFileOnceAtTheEnd) {
    std::filesystem::remove(preferences_file());
    ToolbarFixture t;
    t.frame();
    const ImVec2 field = interval_field(t);
    t.gui.press_at(field);
    t.frame();
    float x = field.x;
    // Moves one point per frame until the value reaches 45, giving up after 100 steps.
    for (int i = 0; i < 100 && t.app.sync.monitor.fetch_interval_secs.count() < 45; ++i) {
        const Instant before = std::chrono::steady_clock::now();
        t.gui.move_to(ImVec2(x += 1.0f, field.y));
        t.frame();
        ASSERT_FALSE(std::filesystem::exists(preferences_file()));  // nothing while dragging
        // Checked only once the value has left 30; the deadline is compared against a time taken
        // before that frame.
        if (t.app.sync.monitor.fetch_interval_secs.count() > 30) {
            // Each new value moves the next automatic fetch, nothing running.
            EXPECT_GE(t.app.sync.monitor.next_fetch_at, before + t.app.sync.monitor.fetch_interval_secs);
        }
    }
    // One-point steps must land exactly on 45, not jump past it.
    ASSERT_EQ(t.app.sync.monitor.fetch_interval_secs.count(), 45);
    t.gui.release_at(ImVec2(x, field.y));
    t.frame();
    EXPECT_EQ(test::read_file(preferences_file()), "{\n  \"autoFetch\": true,\n  \"fetchIntervalSeconds\": 45\n}");
    // With the file removed, two more frames must not recreate it: the write happens once, on
    // release.
    std::filesystem::remove(preferences_file());
    t.frame();
    t.frame();
    EXPECT_FALSE(std::filesystem::exists(preferences_file()));  // written once
}

TEST(AutoFetchRow, TypingTooSmallAnIntervalStoresAndWritesTheMinimumOnLeaving) {
    std::filesystem::remove(preferences_file());
    ToolbarFixture t;
    t.frame();
    // Taken before the edit, so the rescheduled fetch can be compared against it.
    const Instant before = std::chrono::steady_clock::now();
    t.click(interval_field(t));  // a plain click starts typing, the number selected
    // The typed character replaces the selected 30.
    t.gui.io().AddInputCharacter('2');
    t.frame();
    EXPECT_FALSE(std::filesystem::exists(preferences_file()));
    t.click(ImVec2(600.0f, 130.0f));  // leave the field
    // The typed 2 is raised to the 5-second minimum when the field loses focus.
    EXPECT_EQ(t.app.sync.monitor.fetch_interval_secs.count(), 5);
    // The next fetch is rescheduled from the new interval.
    EXPECT_GE(t.app.sync.monitor.next_fetch_at, before + 5s);
    EXPECT_EQ(test::read_file(preferences_file()), "{\n  \"autoFetch\": true,\n  \"fetchIntervalSeconds\": 5\n}");
}

}  // namespace
}  // namespace tovik
