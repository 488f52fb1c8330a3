// The chrome through real GUI frames: hit testing against the toolkit's
// windows, the title bar's buttons and drag region, the resize zones and the
// manual fallback, with a fake window underneath.
#include "window/chrome.hpp"

#include <gtest/gtest.h>

#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;

// Keeps only the commands of one alternative, in the order the port queued them. A test can then
// count one kind while a gesture also sends others, such as StartMove beside SetOuterPosition.
template <typename T>
std::vector<T> commands_of(const std::vector<WindowCommand>& commands) {
    std::vector<T> out;
    for (const WindowCommand& c : commands) {
        if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
    }
    return out;
}

// Each test gets a fresh headless GUI. repo_name is a field, so a test can change it between
// frames and the next draw shows the new name.
struct ChromeFixture : testing::Test {
    HeadlessGui gui;
    std::string repo_name = "示例仓库";

    // Returns the frame body instead of drawing. gui.frame and gui.drag call it once for every
    // frame they run.
    std::function<void()> draw() {
        return [this] { ui::show_window_chrome(gui.port, repo_name); };
    }
    // Two frames run with the pointer parked at (700, 500). take_commands then empties the port,
    // so a test's checks see only what its own gestures sent.
    void warm_up() {
        gui.move_to(ImVec2(700, 500));
        gui.frame(draw());
        gui.frame(draw());
        gui.port.take_commands();
    }
    // The press and the release land in separate frames. The chrome sees the button held in one
    // frame and let go in the next.
    void click(ImVec2 p) {
        gui.press_at(p);
        gui.frame(draw());
        gui.release_at(p);
        gui.frame(draw());
    }
};

// A window manager that ignores the minimum size, or a small screen, may
// give the window less: its title bar is drawn and its buttons answer.
TEST_F(ChromeFixture, BelowTheMinimumSizeTheTitleBarIsDrawnAndItsButtonsAnswer) {
    // Each size is below the usual 1440x900 in height, width or both. The close click at size.x -
    // 30 falls inside the button's span [size.x - 57, size.x - 11). For 500 wide that is 470
    // within [443, 489).
    for (ImVec2 size : {ImVec2(1024, 700), ImVec2(1440, 600), ImVec2(500, 300)}) {
        SCOPED_TRACE(size.x);
        // The display and the fake window's rectangle change together, so the chrome lays out for
        // the smaller window.
        gui.io().DisplaySize = size;
        gui.port.set_window_at({100.0f, 50.0f}, {size.x, size.y});
        warm_up();
        EXPECT_GT(ImGui::GetDrawData()->CmdListsCount, 0);
        click(ImVec2(size.x - 30.0f, 20.0f));  // close: the last 46 points but 11
        const auto commands = gui.port.take_commands();
        // Exactly one command: the click sent Close and nothing else.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<window_command::Close>(commands[0]));
    }
}

// The drag travels (200, 100), and the single SetOuterPosition lands the window at (300, 150),
// that travel added to a window that starts at (100, 50). No SetInnerSize shows a title drag never
// resizes.
TEST_F(ChromeFixture, TitleBarDragMovesTheWindowByExactlyTheTravelOnRelease) {
    warm_up();
    gui.drag(ImVec2(500, 20), ImVec2(700, 120), draw());
    const auto commands = gui.port.take_commands();
    EXPECT_EQ(commands_of<window_command::StartMove>(commands).size(), 1u);
    const auto moves = commands_of<window_command::SetOuterPosition>(commands);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].position, (Vec2f{300, 150}));
    EXPECT_TRUE(commands_of<window_command::SetInnerSize>(commands).empty());
}

// The press is 5 points in from both edges of the 1440x900 window's corner. A (200, 100) drag
// grows the inner size to 1640x1000. The top-left corner stays, so no position is sent.
TEST_F(ChromeFixture, BottomRightCornerAsksForANativeResizeAndGrowsOnRelease) {
    warm_up();
    gui.drag(ImVec2(1435, 895), ImVec2(1635, 995), draw());
    const auto commands = gui.port.take_commands();
    const auto resizes = commands_of<window_command::BeginResize>(commands);
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].direction, ResizeDirection::SouthEast);
    EXPECT_TRUE(commands_of<window_command::SetOuterPosition>(commands).empty());
    const auto sizes = commands_of<window_command::SetInnerSize>(commands);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].size, (Vec2f{1640, 1000}));
}

// After the port reports the window already at (300, 150), the pointer returns to (500, 20), the
// same spot relative to the moved window. The release must then send no SetOuterPosition.
TEST_F(ChromeFixture, ANativeMoveThatHappenedLeavesTheReleaseAlone) {
    warm_up();
    gui.press_at(ImVec2(500, 20));
    gui.frame(draw());
    gui.move_to(ImVec2(700, 120));
    gui.frame(draw());
    gui.port.set_window_at({300, 150}, {1440, 900});  // the window manager moved it
    gui.move_to(ImVec2(500, 20));
    gui.frame(draw());
    gui.release_at(ImVec2(500, 20));
    gui.frame(draw());
    EXPECT_TRUE(commands_of<window_command::SetOuterPosition>(gui.port.take_commands()).empty());
}

// warm_up clears the port on each pass. The same held drag is then cut once by Escape and once by
// focus loss.
TEST_F(ChromeFixture, EscapeOrFocusLossWhileHeldDropsThePress) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "escape" : "focus");
        warm_up();
        gui.press_at(ImVec2(500, 20));
        gui.frame(draw());
        gui.move_to(ImVec2(700, 120));
        if (escape) {
            gui.press_escape();
        } else {
            gui.port.mutable_facts().focused = false;
        }
        gui.frame(draw());
        // Focus comes back before the release in both cases, so the only thing that can explain
        // the missing move is the drop in the frame before.
        gui.port.mutable_facts().focused = true;
        gui.release_at(ImVec2(700, 120));
        gui.frame(draw());
        EXPECT_TRUE(commands_of<window_command::SetOuterPosition>(gui.port.take_commands()).empty());
    }
}

// With the maximised fact set, the fourth edge window does not exist. A corner drag and a title
// drag then send no resize, move or size.
TEST_F(ChromeFixture, MaximisedHasNoZonesNoInsetsAndRestores) {
    gui.port.mutable_facts().maximized = true;
    warm_up();
    EXPECT_EQ(ImGui::FindWindowByName("##tovik-window-edge-3"), nullptr);
    // The press is 2 points in from the bottom-right corner, where a resize zone would be if the
    // window were not maximised.
    gui.drag(ImVec2(1438, 898), ImVec2(1538, 998), draw());
    gui.drag(ImVec2(500, 20), ImVec2(700, 120), draw());
    auto commands = gui.port.take_commands();
    EXPECT_TRUE(commands_of<window_command::BeginResize>(commands).empty());
    EXPECT_TRUE(commands_of<window_command::SetOuterPosition>(commands).empty());
    EXPECT_TRUE(commands_of<window_command::SetInnerSize>(commands).empty());

    // Without insets the restore button spans [1348, 1394).
    click(ImVec2(1350, 2));
    commands = gui.port.take_commands();
    // The fake window reports maximised, so the button sends SetMaximized with on false.
    const auto maximise = commands_of<window_command::SetMaximized>(commands);
    ASSERT_EQ(maximise.size(), 1u);
    EXPECT_FALSE(maximise[0].on);
}

// The buttons are 46 wide and end 11 from the right edge: 1429 - 46 = 1383, 1383 - 46 = 1337, 1337
// - 46 = 1291. Maximise sends on true because the fake window is not maximised.
TEST_F(ChromeFixture, WindowButtonsSendTheirCommands) {
    warm_up();
    click(ImVec2(1300, 20));  // minimise: [1291, 1337)
    click(ImVec2(1340, 20));  // maximise: [1337, 1383)
    click(ImVec2(1420, 20));  // close: [1383, 1429)
    const auto commands = gui.port.take_commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<window_command::SetMinimized>(commands[0]));
    ASSERT_TRUE(std::holds_alternative<window_command::SetMaximized>(commands[1]));
    EXPECT_TRUE(std::get<window_command::SetMaximized>(commands[1]).on);
    EXPECT_TRUE(std::holds_alternative<window_command::Close>(commands[2]));
}

// A click followed by a press at the same point makes the double click. Its single command comes
// on the second press, with no StartMove or move beside it.
TEST_F(ChromeFixture, DoubleClickOnTheDragRegionTogglesMaximisedWithoutAMove) {
    warm_up();
    click(ImVec2(600, 20));
    gui.press_at(ImVec2(600, 20));
    gui.frame(draw());
    auto commands = gui.port.take_commands();
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<window_command::SetMaximized>(commands[0]));
    EXPECT_TRUE(std::get<window_command::SetMaximized>(commands[0]).on);
    gui.release_at(ImVec2(600, 20));
    gui.frame(draw());

    // Once maximised, the next double click restores.
    gui.port.mutable_facts().maximized = true;
    // Twenty frames let the double-click time pass, so the next click starts a new double click
    // rather than finishing the old one.
    for (int i = 0; i < 20; ++i) gui.frame(draw());  // past the double-click time
    // Discards whatever those idle frames sent.
    gui.port.take_commands();
    click(ImVec2(600, 20));
    gui.press_at(ImVec2(600, 20));
    gui.frame(draw());
    commands = gui.port.take_commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_FALSE(std::get<window_command::SetMaximized>(commands[0]).on);
}

TEST_F(ChromeFixture, TheRepositoryNameAndItsSeparatorOnlyWithARepository) {
    auto title_vertices = [this] {
        gui.frame(draw());
        // Counts vertices only in the title bar panel's draw list, so other windows' changes do
        // not enter the difference.
        return ImGui::FindWindowByName(ui::kTitleBarPanelId)->DrawList->VtxBuffer.Size;
    };
    repo_name.clear();
    const int without = title_vertices();
    repo_name = "仓库";
    const int with = title_vertices();
    // A line (4 vertices) and two glyphs (4 each) more.
    EXPECT_EQ(with - without, 12);
}

// The cover spans (1300, 800) to (1440, 900) and is brought to the front, so it lies over the
// bottom-right resize zone.
TEST_F(ChromeFixture, AZoneCoveredByAnotherWindowArmsNothing) {
    auto draw_with_cover = [this] {
        ui::show_window_chrome(gui.port, repo_name);
        ImGui::SetNextWindowPos(ImVec2(1300, 800));
        ImGui::SetNextWindowSize(ImVec2(140, 100));
        ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::End();
    };
    gui.frame(draw_with_cover);
    // Two frames first, so the cover exists and is in front before the drag starts.
    gui.frame(draw_with_cover);
    gui.drag(ImVec2(1435, 895), ImVec2(1635, 995), draw_with_cover);
    // No commands at all: neither BeginResize nor a size change on release.
    EXPECT_TRUE(gui.port.take_commands().empty());
}

}  // namespace
}  // namespace tovik
