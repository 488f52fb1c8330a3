#include "window/app_window.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "ui/headless_gui.hpp"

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

TEST(Update, BelowTheSizeGuardTheFrameStillTicksButDrawsNothing) {
    HeadlessGui gui(ImVec2(1047, 700));
    App app;
    gui.frame([&] { ui::update(app, gui.port); });
    EXPECT_TRUE(gui.port.repaint_after_.has_value());
    EXPECT_EQ(ImGui::GetDrawData()->CmdListsCount, 0);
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
