// The side panel's branch lists lay out only the rows in view: a repository
// with 10,000 remote-tracking branches, scrolled to its end, shows its last
// row where the pointer finds it, selects it with a click, and keeps the
// row's menu open while the list scrolls away from it.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "app/app.hpp"
#include "app/branch_repo.hpp"
#include "app/side_panel_view.hpp"
#include "app/workspace_view.hpp"
#include "branches/branch_list_rules.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"
#include "util/text.hpp"
#include "window/chrome.hpp"
#include "window/main_panels.hpp"

namespace tovik {
namespace {

using test::git;
using test::HeadlessGui;

ImGuiWindow* active_window_containing(std::string_view part) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->Active && std::string_view(window->Name).find(part) != std::string_view::npos) return window;
    }
    return nullptr;
}

struct ManyRemoteBranches : testing::Test {
    static constexpr int kBranches = 10000;
    HeadlessGui gui;
    test::TempDir dir{"tovik-many-branches"};
    test::fs::path path = dir / "repo";
    App app;
    ui::MainPanelRects rects;

    void SetUp() override {
        test::init_repo_with_origin(dir, path);
        const std::string tip(trim(git(path, {"rev-parse", "HEAD"})));
        // Written as git packs refs: one file instead of 10,000 ref updates.
        std::string packed = "# pack-refs with: peeled fully-peeled sorted \n";
        for (int i = 0; i < kBranches; ++i)
            packed +=
                fmt::format("{} refs/remotes/origin/topic/a-long-branch-name-that-the-panel-cuts-{:05}\n", tip, i);
        test::write_file(path / ".git" / "packed-refs", packed);
        ASSERT_EQ(split_lines(git(path, {"for-each-ref", "refs/remotes"})).size(), static_cast<size_t>(kBranches));
        test::open_on_main(app, dir, path);
        ASSERT_EQ(app.repo.snapshot->remote_branch_oids.size(), static_cast<size_t>(kBranches));
    }

    void frame() {
        gui.frame([this] {
            ui::show_window_chrome(gui.port, app.repo.repo_name);
            ui::MainPanelContent content;
            content.sidebar = [this] { ui::show_sidebar(app); };
            content.workspace = [this] { show_workspace_panel(app, gui.port); };
            rects = ui::show_main_panels(38.0f, content);
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    ImGuiWindow* sidebar() { return active_window_containing("##tovik-sidebar-scroll"); }
    void scroll_sidebar_to(float y) {
        ImGui::SetScrollY(sidebar(), y);
        frames(2);
    }
    ImGuiID row_id(const std::string& name) {
        const ImGuiID seed = sidebar()->GetID(name.data(), name.data() + name.size());
        return ImHashStr("##branch-row", 0, seed);
    }
    // What the sidebar drew in the last frame. Each row laid out draws its
    // marker (dozens of vertices) whether or not it is in view, so laying out
    // all the rows would take hundreds of thousands.
    int sidebar_vertices() { return sidebar()->DrawList->VtxBuffer.Size; }
    // Where the pointer finds the row, moving down the sidebar's column in
    // steps of half a row.
    std::optional<ImVec2> find_row(const std::string& name) {
        const ImGuiID id = row_id(name);
        const ImRect view = sidebar()->InnerClipRect;
        for (float y = view.Min.y + 1.0f; y < view.Max.y; y += GImGui->FontSize * 0.5f) {
            gui.move_to(ImVec2(60.0f, y));
            frame();
            if (GImGui->HoveredId == id) return ImVec2(60.0f, y + 1.0f);
        }
        return std::nullopt;
    }
};

TEST_F(ManyRemoteBranches, TheLastRowScrolledToIsShownSelectedAndKeepsItsMenu) {
    frames(3);
    ASSERT_NE(sidebar(), nullptr);
    const std::vector<std::string> names = sorted_remote_branch_names(app.repo.snapshot->remote_branch_oids);
    const std::string& last = names.back();
    ASSERT_GT(sidebar()->ScrollMax.y, 100000.0f);  // the list's whole height is laid out
    // Only the rows in view were laid out.
    EXPECT_LT(sidebar_vertices(), kBranches);
    scroll_sidebar_to(sidebar()->ScrollMax.y);
    EXPECT_LT(sidebar_vertices(), kBranches);

    // The last row is in view, where a click selects it.
    const std::optional<ImVec2> at = find_row(last);
    ASSERT_TRUE(at);
    gui.press_at(*at);
    frame();
    gui.release_at(*at);
    frames(2);
    EXPECT_EQ(app.history.history_scope.kind, HistoryScope::Kind::RemoteBranch);
    EXPECT_EQ(app.history.history_scope.name, last);

    // Back at the top, the first rows are in view again.
    scroll_sidebar_to(0.0f);
    EXPECT_TRUE(find_row("main"));
    EXPECT_TRUE(find_row(names.front()));

    // The last row's menu stays open while the list scrolls away from it.
    scroll_sidebar_to(sidebar()->ScrollMax.y);
    const std::optional<ImVec2> again = find_row(last);
    ASSERT_TRUE(again);
    gui.move_to(*again);
    gui.io().MouseDown[1] = true;
    frame();
    gui.io().MouseDown[1] = false;
    frames(2);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->Active);
    scroll_sidebar_to(0.0f);
    EXPECT_EQ(sidebar()->Scroll.y, 0.0f);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    EXPECT_EQ(GImGui->OpenPopupStack.back().Window, menu);
    EXPECT_TRUE(menu->Active);
}

}  // namespace
}  // namespace tovik
