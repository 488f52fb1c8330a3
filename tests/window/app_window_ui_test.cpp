#include "window/app_window.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/history_view.hpp"
#include "app/workspace_view.hpp"
#include "git/snapshot.hpp"
#include "history/history_table_view.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"
#include "window/chrome_rules.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGui;

TEST(MainWindowOptions, FramelessResizableWithVsyncAndItsSizes) {
    const ui::NativeOptions options = ui::main_window_options({});
    EXPECT_EQ(options.title, "tovik");
    EXPECT_EQ(options.inner_size, (Vec2f{1440, 900}));
    EXPECT_EQ(options.min_inner_size, (Vec2f{1050, 680}));
    EXPECT_FALSE(options.decorated);
    EXPECT_TRUE(options.resizable);
    EXPECT_FALSE(options.transparent);
    EXPECT_FALSE(options.maximized);
    EXPECT_TRUE(options.vsync);
}

TEST(Update, AnIdleFrameAsksForTheNextOneAfter100Milliseconds) {
    HeadlessGui gui;
    App app;
    gui.frame([&] { ui::update(app, gui.port); });
    ASSERT_TRUE(gui.port.repaint_after_.has_value());
    EXPECT_EQ(*gui.port.repaint_after_, 100ms);
    EXPECT_GT(ImGui::GetDrawData()->CmdListsCount, 0);
}

// Whatever size the system gives the window, the frame ticks and draws
// every panel inside it; at no size is it left blank. The minimised
// window's empty client area draws nothing visible but still runs.
TEST(Update, AtAnySizeTheFrameTicksAndDrawsThePanelsInsideTheWindow) {
    for (ImVec2 size : {ImVec2(1024, 700), ImVec2(1050, 500), ImVec2(640, 400), ImVec2(120, 60), ImVec2(0, 0)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        HeadlessGui gui(size);
        gui.port.set_window_at({0.0f, 0.0f}, {size.x, size.y});
        App app;
        app.repo.selected_tab = WorkspaceTab::History;
        for (int i = 0; i < 3; ++i) gui.frame([&] { ui::update(app, gui.port); });
        EXPECT_TRUE(gui.port.repaint_after_.has_value());
        if (size.x == 0.0f) continue;
        EXPECT_GT(ImGui::GetDrawData()->CmdListsCount, 0);
        for (const char* name : {"##tovik-title-bar", "##tovik-top-panel", "##tovik-side-panel", "##tovik-status-bar",
                                 "##tovik-central-panel"}) {
            ImGuiWindow* w = ImGui::FindWindowByName(name);
            ASSERT_TRUE(w && w->Active) << name;
            EXPECT_GE(w->Pos.x, 0.0f) << name;
            EXPECT_LE(w->Pos.x, size.x) << name;
        }
        // Down to a small screen's size the workspace keeps room of its own.
        if (size.y >= 400.0f) {
            ImGuiWindow* central = ImGui::FindWindowByName("##tovik-central-panel");
            EXPECT_GT(central->Size.x, 100.0f);
            EXPECT_GT(central->Size.y, 100.0f);
            EXPECT_LE(central->Pos.y + central->Size.y, size.y);
        }
    }
}

// At the minimum window size, with the working-tree row selected on the
// history tab, each list of the lower-left pane shows its header and at
// least two whole rows inside the central panel.
TEST(MainWindow, AtTheMinimumSizeTheHistoryTabKeepsBothWorkingTreeListsUsable) {
    test::TempDir dir;
    test::init_repo(dir.path());
    for (int i = 0; i < 6; ++i) test::write_file(dir / fmt::format("f{}.txt", i), "one\n");
    test::commit_all(dir.path(), "first");
    for (int i = 0; i < 6; ++i) test::write_file(dir / fmt::format("f{}.txt", i), "two\n");
    test::git(dir.path(), {"add", "f0.txt", "f1.txt", "f2.txt"});
    Result<RepoSnapshot> snapshot = read_repo_snapshot(dir.str());
    ASSERT_TRUE(snapshot) << snapshot.error();

    HeadlessGui gui(ImVec2(kMinWindowWidth, kMinWindowHeight));
    gui.port.set_window_at({0.0f, 0.0f}, {kMinWindowWidth, kMinWindowHeight});
    App app;
    apply_repository_snapshot(app, std::move(*snapshot), false);
    app.repo.selected_tab = WorkspaceTab::History;
    for (int i = 0; i < 3; ++i) gui.frame([&] { ui::update(app, gui.port); });
    ImGuiWindow* central = ImGui::FindWindowByName("##tovik-central-panel");
    ASSERT_TRUE(central);
    const ImVec2 pos = central->Pos;
    const ImVec2 size = central->Size;

    // The tab once more where the central panel lays it out, with traces.
    FileGroupTrace staged;
    FileGroupTrace unstaged;
    gui.frame([&] {
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
        ImGui::Begin("##central-again", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        show_history_tab(app, gui.port, nullptr, &staged, &unstaged);
        ImGui::End();
    });
    for (const FileGroupTrace* group : {&staged, &unstaged}) {
        SCOPED_TRACE(group->title);
        ASSERT_GE(group->rows.size(), 2u);
        EXPECT_GE(group->rows[0].row.min.y, group->rect.min.y + group->header_height);
        EXPECT_LE(group->rows[1].row.max.y, group->rect.max.y);
        EXPECT_LE(group->rect.max.y, pos.y + size.y);
    }
}

TEST(Update, AnUnrefusedCloseRequestStaysSet) {
    HeadlessGui gui;
    App app;
    gui.port.close_requested_ = true;
    gui.frame([&] { ui::update(app, gui.port); });
    EXPECT_TRUE(gui.port.close_requested_);
}

TEST(MainWindow, TheAboutTabShowsInTheCentralPanel) {
    HeadlessGui gui;
    App app;
    app.repo.selected_tab = WorkspaceTab::About;
    auto content_height = [&] {
        for (int i = 0; i < 2; ++i) gui.frame([&] { ui::draw_main_window(app, gui.port); });
        ImGuiWindow* central = ImGui::FindWindowByName("##tovik-central-panel");
        return central ? central->ContentSize.y : -1.0f;
    };
    // The page (heading, frame, logo-less body, two rows) is a few hundred points high.
    EXPECT_GT(content_height(), 200.0f);
    // Another tab replaces the page: with no repository open the history tab
    // is a single line.
    app.repo.selected_tab = WorkspaceTab::History;
    EXPECT_LT(content_height(), 100.0f);
}

}  // namespace
}  // namespace tovik
