// The result and notice windows as the frame hosts them, driven by headless
// frames; the initialise offer runs the real job on a real folder.
#include "app/result_dialogs_view.hpp"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/jobs.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "ui/elided_text.hpp"
#include "ui/headless_gui.hpp"
#include "util/text.hpp"
#include "window/app_window.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGui;
using test::TempDir;

// Prefix of the message about a chosen folder that is not a Git repository; the tests append a
// path to it.
constexpr char kNotARepo[] = "所选文件夹不是 Git 仓库：";

// One headless frame that draws the notice window and then the result window, in that order, both
// through the GUI's port.
void draw_dialogs(HeadlessGui& gui, App& app) {
    gui.frame([&] {
        ui::show_notice_window(app, gui.port);
        ui::show_result_window(app, gui.port);
    });
}

// Looks a window up by "##" plus the dialog id; the result is null if nothing by that name has
// been drawn yet.
ImGuiWindow* content_window(const char* id) { return ImGui::FindWindowByName((std::string("##") + id).c_str()); }

// The centre of the n-th button of the window's bottom row of buttons.
ImVec2 button_in_last_row(const char* id, const std::vector<std::string>& labels, size_t n) {
    // Works from label widths alone. x starts at the window's left edge plus its padding, and
    // every earlier button adds its text width, two frame paddings and one item spacing. y is half
    // a frame height above the bottom padding. For n = 1 with labels {"关闭", …}, the point is the
    // centre of the second button. This assumes one left-to-right row using the default style.
    ImGuiWindow* window = content_window(id);
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = window->Pos.x + style.WindowPadding.x;
    for (size_t i = 0; i < n; ++i) {
        x += ImGui::CalcTextSize(labels[i].c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    }
    const float w = ImGui::CalcTextSize(labels[n].c_str()).x + 2 * style.FramePadding.x;
    const float y = window->Pos.y + window->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
    return ImVec2(x + w * 0.5f, y);
}

// The press and the release each need their own drawn frame, so ImGui sees the button held before
// it is let go.
void click(HeadlessGui& gui, App& app, ImVec2 p) {
    gui.press_at(p);
    draw_dialogs(gui, app);
    gui.release_at(p);
    draw_dialogs(gui, app);
}

// An ASSERT in a void helper returns from the helper only, so the calling test goes on after a
// failure.
void wait_for_result(App& app) { ASSERT_TRUE(test::wait_for_operation(app)); }

TEST(ResultWindow, ABackdropClickClosesItAndAClickOnItsTextDoesNot) {
    HeadlessGui gui;
    App app;
    app.status.result_message = "操作失败的原因";
    app.status.status_text = "就绪";
    draw_dialogs(gui, app);
    // The second frame makes sure the window exists with its measured rectangle before the test
    // reads it.
    draw_dialogs(gui, app);
    ImGuiWindow* window = content_window(ui::kResultDialogId);
    ASSERT_NE(window, nullptr);
    // A point 30 right of and 40 below the window's top-left corner lands on the message text, not
    // the backdrop.
    click(gui, app, ImVec2(window->Pos.x + 30.0f, window->Pos.y + 40.0f));
    EXPECT_TRUE(app.status.result_message.has_value());
    // A point far outside the dialog is on the backdrop, and a click there closes the window.
    click(gui, app, ImVec2(50.0f, 850.0f));
    EXPECT_FALSE(app.status.result_message.has_value());
    // Closing the result window leaves the status line as it was.
    EXPECT_EQ(app.status.status_text, "就绪");
}

TEST(ResultWindow, InitialiseStartsTheJobAndOpensTheNewRepository) {
    TempDir dir;
    const std::string folder = (dir / "plain").string();
    std::filesystem::create_directory(folder);
    HeadlessGui gui;
    App app;
    // The message names the folder and init_candidate holds the same folder, which is what gives
    // the row its three buttons.
    app.status.result_message = kNotARepo + folder + "\n\n说明";
    app.status.init_candidate = folder;
    draw_dialogs(gui, app);
    draw_dialogs(gui, app);
    const std::vector<std::string> labels{"关闭", "初始化 Git 仓库", "克隆远程仓库"};
    // Index 1 in this row is the initialise button.
    click(gui, app, button_in_last_row(ui::kResultDialogId, labels, 1));
    EXPECT_FALSE(app.status.result_message.has_value());
    EXPECT_FALSE(app.status.init_candidate.has_value());
    EXPECT_TRUE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "正在初始化 Git 仓库…");
    EXPECT_TRUE(app.repo.opening_repository);
    // Blocks until the running operation reports back; it fails the test if none does.
    wait_for_result(app);
    EXPECT_EQ(app.status.status_text, "仓库状态已更新");
    EXPECT_EQ(app.repo.repo_path, folder);
    ASSERT_TRUE(app.repo.snapshot);
    // Git itself confirms that the plain folder is now a work tree.
    EXPECT_EQ(trim(test::git(folder, {"rev-parse", "--is-inside-work-tree"})), "true");
}

TEST(ResultWindow, WithoutAWaitingFolderOnlyCloseAndCloneAreOffered) {
    HeadlessGui gui;
    App app;
    // No init_candidate is set, so the row has only the close and clone buttons.
    app.status.result_message = std::string(kNotARepo) + "/nowhere";
    draw_dialogs(gui, app);
    draw_dialogs(gui, app);
    // The second button of the row is the clone offer: it closes the window
    // and opens the clone dialog.
    click(gui, app, button_in_last_row(ui::kResultDialogId, {"关闭", "克隆远程仓库"}, 1));
    EXPECT_FALSE(app.status.result_message.has_value());
    EXPECT_TRUE(app.clone.clone_panel_open);
    EXPECT_FALSE(app.op.busy);
}

TEST(ResultWindow, InitialiseWhileBusyUsesUpTheOfferAndStartsNothing) {
    HeadlessGui gui;
    App app;
    app.status.result_message = std::string(kNotARepo) + "/tmp";
    app.status.init_candidate = "/tmp";
    app.op.busy = true;
    app.status.status_text = "正在读取仓库…";
    draw_dialogs(gui, app);
    draw_dialogs(gui, app);
    // Initialise is clicked while another operation holds the busy flag.
    click(gui, app, button_in_last_row(ui::kResultDialogId, {"关闭", "初始化 Git 仓库", "克隆远程仓库"}, 1));
    EXPECT_FALSE(app.status.result_message.has_value());
    EXPECT_FALSE(app.status.init_candidate.has_value());
    // No operation receiver was created, so no job was started; the earlier status line stays.
    EXPECT_FALSE(app.op.op_rx.has_value());
    EXPECT_EQ(app.status.status_text, "正在读取仓库…");
}

TEST(ResultWindow, ALongMessageScrollsInsideABoundedWindow) {
    HeadlessGui gui;
    App app;
    std::string message;
    // 400 lines, far more than the capped height can show.
    for (int i = 0; i < 400; ++i) message += "第 " + std::to_string(i) + " 行\n";
    app.status.result_message = message;
    draw_dialogs(gui, app);
    draw_dialogs(gui, app);
    // The window is found and measured after two frames, so its height reflects the cap.
    ImGuiWindow* window = content_window(ui::kResultDialogId);
    ASSERT_NE(window, nullptr);
    // The text area is at most 0.55 × 900 high; heading, separators and buttons add little.
    EXPECT_LT(window->Size.y, 0.55f * 900.0f + 120.0f);
    EXPECT_GT(window->Size.y, 0.55f * 900.0f);
    // 620 points of content plus the frame's inner margins.
    EXPECT_NEAR(window->Size.x, 620.0f + 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);
}

TEST(NoticeWindow, ClosingItByButtonOrEscapeResetsTheStatusLine) {
    HeadlessGui gui;
    App app;
    // A pending push hint, with the status line that belongs to it.
    app.status.push_hint = "推送提示";
    app.status.status_text = "推送提示 · 查看说明";
    draw_dialogs(gui, app);
    draw_dialogs(gui, app);
    // The notice window has one button, at index 0.
    click(gui, app, button_in_last_row(ui::kNoticeDialogId, {"知道了"}, 0));
    EXPECT_FALSE(app.status.push_hint.has_value());
    EXPECT_EQ(app.status.status_text, "就绪");

    app.status.push_hint = "另一条提示";
    app.status.status_text = "推送提示 · 查看说明";
    draw_dialogs(gui, app);
    draw_dialogs(gui, app);
    // Escape is pressed and then handled in the single frame that follows.
    gui.press_escape();
    draw_dialogs(gui, app);
    EXPECT_FALSE(app.status.push_hint.has_value());
    EXPECT_EQ(app.status.status_text, "就绪");
}

TEST(NoticeWindow, EscapeClosesTheResultWindowAboveItFirst) {
    HeadlessGui gui;
    App app;
    app.status.push_hint = "提示";
    app.status.result_message = "失败";
    draw_dialogs(gui, app);
    draw_dialogs(gui, app);
    // With both windows open, one Escape removes only the result message and leaves the hint.
    gui.press_escape();
    draw_dialogs(gui, app);
    EXPECT_TRUE(app.status.push_hint.has_value());
    EXPECT_FALSE(app.status.result_message.has_value());
}

TEST(MainWindowDialogs, TheBackdropSwallowsPressesOnTheTitleBarAndTheResizeZones) {
    HeadlessGui gui;
    App app;
    app.status.result_message = "失败";
    // Each frame draws the whole main window, so the backdrop and the window's own title bar and
    // resize zones are all present.
    auto frame = [&] { gui.frame([&] { ui::draw_main_window(app, gui.port); }); };
    frame();
    frame();
    // A drag on the title bar moves nothing, a drag on a corner resizes nothing.
    const ImVec2 title(500.0f, 19.0f);
    // A point just inside the bottom-right corner, where a press would otherwise start a resize.
    const ImVec2 corner(1437.0f, 897.0f);
    for (ImVec2 from : {title, corner}) {
        // The target is 150 to the left, and 100 down from a point in the upper half or 100 up
        // from one in the lower half. Title (500, 19) goes to (350, 119); the corner (1437, 897)
        // goes to (1287, 797).
        const ImVec2 to(from.x - 150.0f, from.y < 450.0f ? from.y + 100.0f : from.y - 100.0f);
        // The message is set again each round, because the previous round's click closed the
        // dialog.
        app.status.result_message = "失败";
        frame();
        gui.press_at(from);
        frame();
        gui.move_to(to);
        frame();
        frame();
        gui.release_at(to);
        frame();
        // An empty command queue means the drag produced no move or resize request for the window.
        EXPECT_TRUE(gui.port.take_commands().empty());
        // The press and release both landed on the backdrop: a click that closes.
        EXPECT_FALSE(app.status.result_message.has_value());
    }
    // Without the dialog the same title-bar drag starts a move.
    frame();
    // After the last loop the result message is gone, so this press reaches the real title bar.
    gui.press_at(title);
    frame();
    gui.move_to(ImVec2(title.x - 150.0f, title.y));
    frame();
    // A non-empty queue shows that the same drag now asks the port to move the window.
    EXPECT_FALSE(gui.port.take_commands().empty());
    gui.release_at(ImVec2(title.x - 150.0f, title.y));
    frame();
}

TEST(StatusBar, AStatusOfTwoLinesKeepsTheBarOneRowHigh) {
    HeadlessGui gui;
    App app;
    // Sets the status text and busy flag, draws two frames, and reads the height of the status
    // bar's window.
    auto bar_height = [&](const std::string& text, bool busy) {
        app.status.status_text = text;
        app.op.busy = busy;
        for (int i = 0; i < 2; ++i) gui.frame([&] { ui::draw_main_window(app, gui.port); });
        return ImGui::FindWindowByName("##tovik-status-bar")->Size.y;
    };
    const float one = bar_height("仓库状态已更新", false);
    // A busy two-line status and an empty busy status must both keep the height of the
    // single-line, idle case.
    EXPECT_EQ(bar_height("正在克隆仓库 · 接收对象 10%\n第二行", true), one);
    EXPECT_EQ(bar_height("", true), one);
}

TEST(StatusBar, ElisionCutsWholeCharactersAndEndsWithAnEllipsis) {
    HeadlessGui gui;
    gui.frame([&] {
        // Mixed CJK and ASCII text, so a cut can fall inside a multi-byte character.
        const std::string text = "正在读取仓库 status of a long repository name";
        // A width far above the text's own width gives the text back unchanged.
        EXPECT_EQ(ui::elide_to_width(text, 10000.0f), text);
        const float full = ImGui::CalcTextSize(text.c_str()).x;
        for (float width : {full - 1.0f, full * 0.5f, 20.0f}) {
            const std::string shown = ui::elide_to_width(text, width);
            EXPECT_TRUE(ends_with(shown, "…")) << shown;
            EXPECT_TRUE(is_valid_utf8(shown)) << shown;
            EXPECT_LE(ImGui::CalcTextSize(shown.c_str()).x, width) << shown;
            // The ellipsis "…" takes 3 bytes in UTF-8, so everything before those bytes must be a
            // byte-exact prefix of the original.
            EXPECT_EQ(text.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
        }
        // At zero width only the ellipsis is left, even though it is wider than zero.
        EXPECT_EQ(ui::elide_to_width(text, 0.0f), "…");
    });
}

}  // namespace
}  // namespace tovik
