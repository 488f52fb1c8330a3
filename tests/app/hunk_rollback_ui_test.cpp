// The hunk-rollback confirmation on headless frames: its lines in order,
// its fixed content width, and Escape or a backdrop click leaving no request.
#include "app/hunk_rollback_view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.hpp"
#include "ui/headless_gui.hpp"
#include "app/workspace_view.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;
using test::logged_lines;

// Renders the confirmation once inside logged_lines at a content width of 440 and returns the
// logged lines. The expected strings in the first test show each line followed by a newline, with
// both buttons on the last line. The cancel and confirm flags start false and are thrown away, so
// only the text is checked.
std::string logged_body(HeadlessGui& gui, const HunkRollbackConfirmTexts& texts) {
    return logged_lines(gui, [&] {
        bool cancel = false;
        bool confirm = false;
        show_hunk_rollback_confirm(texts, false, 440.0f, cancel, confirm);
    });
}

// The request targets hunk 1 of an unstaged change to src/a.txt. Its "@@ -5,3 +5,4 @@ fn" string
// is the hunk line that the single-hunk dialog shows under the file name.
HunkRollbackRequest unstaged_hunk() {
    return HunkRollbackRequest{HunkScopeHunk{1}, HunkSourceUnstaged{"src/a.txt"}, "diff", "@@ -5,3 +5,4 @@ fn",
                               std::string("0123456789abcdef"), "main"};
}

TEST(HunkRollbackConfirm, ShowsItsLinesInOrder) {
    HeadlessGui gui;
    EXPECT_EQ(logged_body(gui, hunk_rollback_confirm_texts(unstaged_hunk())),
              "回滚区块\n文件：src/a.txt\n@@ -5,3 +5,4 @@ fn\n"
              "此区块的未暂存修改将从工作区撤销；暂存区保持原样。\n"
              "只处理这一个区块；如果仓库或文件已变化，操作会被拒绝。\n[ 确认回滚此区块 ] [ 取消 ]");
    HunkRollbackRequest whole = unstaged_hunk();
    // Switching to the all-hunks scope changes the title, the explanation lines and the confirm
    // button. The third line then shows the label instead of the hunk header.
    whole.scope = HunkScopeAll{};
    whole.label = "此文件的全部 3 个区块";
    EXPECT_EQ(logged_body(gui, hunk_rollback_confirm_texts(whole)),
              "回滚此文件所有区块\n文件：src/a.txt\n此文件的全部 3 个区块\n"
              "此文件的所有未暂存修改将从工作区撤销；暂存区保持原样。\n"
              "只处理当前文件的所有文本区块；如果仓库或文件已变化，操作会被拒绝。\n[ 确认回滚所有区块 ] [ 取消 ]");
}

TEST(HunkRollbackConfirm, EscapeOrABackdropClickDropsTheRequestAndStartsNothing) {
    HeadlessGui gui;
    App app;
    app.repo.repo_path = "/repo";
    // Each call runs one headless frame that hosts the dialog for this App.
    auto frame = [&] { gui.frame([&] { host_hunk_rollback_confirm(app, gui.port); }); };

    app.worktree.hunk_rollback_request = unstaged_hunk();
    frame();
    frame();
    ASSERT_TRUE(app.worktree.hunk_rollback_request.has_value());
    const ImGuiWindow* window = ImGui::FindWindowByName("##hunk-rollback");
    ASSERT_NE(window, nullptr);
    // The width checked here is the same 440 that logged_body passes to
    // show_hunk_rollback_confirm.
    EXPECT_EQ(window->ContentSize.x, 440.0f);
    gui.press_escape();
    frame();
    // Escape clears the pending request, and op.busy stays false, so no rollback operation has
    // started.
    EXPECT_FALSE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_FALSE(app.op.busy);

    app.worktree.hunk_rollback_request = unstaged_hunk();
    frame();
    frame();
    // The press and the release fall in separate frames, so the dialog sees a full click at (5,
    // 5), the backdrop point this test uses.
    gui.press_at(ImVec2(5, 5));
    frame();
    gui.release_at(ImVec2(5, 5));
    frame();
    EXPECT_FALSE(app.worktree.hunk_rollback_request.has_value());
    EXPECT_FALSE(app.op.busy);
    // No operation receiver was created either, so nothing is waiting for a worker result.
    EXPECT_FALSE(app.op.op_rx.has_value());
}

TEST(HunkRollbackConfirm, TheWorkingTreePaneOffersRollbackOnlyForAnUnstagedDiff) {
    HeadlessGui gui;
    App app;
    app.repo.selected_tab = WorkspaceTab::Worktree;
    auto snapshot = std::make_shared<RepoSnapshot>();
    StatusEntry entry;
    entry.path = "f.txt";
    entry.kind = ChangeKind::Modified;
    entry.unstaged = true;
    snapshot->entries.push_back(entry);
    app.repo.snapshot = snapshot;
    app.worktree.diff_path = "f.txt";
    app.worktree.diff_text =
        "diff --git a/f.txt b/f.txt\nindex 1111111..2222222 100644\n--- a/f.txt\n+++ b/f.txt\n"
        "@@ -1 +1 @@\n-old\n+new\n";
    const char* kFileButton = "回滚此文件所有区块";
    // The file-wide button label matches the all-hunks dialog title. Its presence in the log is
    // expected only when the diff key names the unstaged side of f.txt.
    for (const auto& [key, offered] : {std::pair{"unstaged:f.txt", true}, std::pair{"staged:f.txt", false}}) {
        SCOPED_TRACE(key);
        app.worktree.diff_key = key;
        const std::string log = logged_lines(gui, [&] { show_workspace_panel(app, gui.port); });
        EXPECT_EQ(log.find(kFileButton) != std::string::npos, offered) << log;
    }
}

}  // namespace
}  // namespace tovik
