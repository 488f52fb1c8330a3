// The working-tree workspace drawn on headless frames: what the tab bodies
// and groups show, what clicks on rows, boxes, buttons and the file menu ask
// for, that only the rows in view are drawn, and the discard confirmation and
// commit box as the user answers them.
#include "app/workspace_view.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commit_box_view.hpp"
#include "app/discard_dialog_view.hpp"
#include "app/jobs.hpp"
#include "git/snapshot.hpp"
#include "support/operation_wait.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGui;
using Paths = std::vector<std::string>;

StatusEntry entry(std::string path, ChangeKind kind, bool staged, bool unstaged) {
    StatusEntry e;
    e.path = std::move(path);
    e.kind = kind;
    e.staged = staged;
    e.unstaged = unstaged;
    return e;
}

// Draws `f` in a plain window covering `rect`.
void in_window(const RectF& rect, const std::function<void()>& f) {
    ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
    ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
    ImGui::Begin("##test-host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    f();
    ImGui::End();
}

// The texts the toolkit's own widgets drew in one frame inside one plain
// window, one line each, separators left out. (Ending a window that is not
// a child ends the toolkit's log, so the log is read before the window ends.)
std::string logged_frame(HeadlessGui& gui, const RectF& rect, const std::function<void()>& f) {
    std::string text;
    gui.frame([&] {
        in_window(rect, [&] {
            ImGui::LogToBuffer();
            f();
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    });
    return test::log_lines(text);
}

ImVec2 centre_of(const RectF& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

std::shared_ptr<const RepoSnapshot> snapshot_of(std::vector<StatusEntry> entries, bool has_head = true) {
    auto snapshot = std::make_shared<RepoSnapshot>();
    snapshot->path = "/repo";
    snapshot->head = "main";
    if (has_head) snapshot->head_oid = std::string(40, 'a');
    snapshot->entries = std::move(entries);
    return snapshot;
}

TEST(WorkspacePanel, WithoutARepositoryOnlyTheHeadingAndTheHint) {
    HeadlessGui gui;
    App app;
    app.repo.selected_tab = WorkspaceTab::Worktree;
    const std::string log = logged_frame(gui, {{0, 0}, {1000, 800}}, [&] { show_workspace_panel(app, gui.port); });
    EXPECT_EQ(log, "文件状态\n打开一个本地 Git 仓库，或从远程克隆仓库。");

    app.repo.selected_tab = WorkspaceTab::Branches;
    const std::string branches =
        logged_frame(gui, {{0, 0}, {1000, 800}}, [&] { show_workspace_panel(app, gui.port); });
    EXPECT_EQ(branches, "分支\n导入仓库后显示本地和远程分支。");
}

TEST(WorkspacePanel, OpeningTheWorkingTreeReturnsTheHistoryToItsWorkingTreeRow) {
    HeadlessGui gui;
    App app;
    app.repo.selected_tab = WorkspaceTab::Worktree;
    app.repo.snapshot = snapshot_of({entry("a", ChangeKind::Modified, false, true)});
    app.history.selected_history_row = 0;
    app.history.selected_commit = "abc";
    gui.frame([&] { in_window({{0, 0}, {1200, 800}}, [&] { show_workspace_panel(app, gui.port); }); });
    EXPECT_FALSE(app.history.selected_history_row);
    EXPECT_FALSE(app.history.selected_commit);
}

// Twelve unstaged entries, three of them under some "src", and two staged.
std::vector<StatusEntry> twelve() {
    std::vector<StatusEntry> entries = {entry("src/main.c", ChangeKind::Modified, false, true), entry("Lib/SRC.h", ChangeKind::Added, false, true),
                                        entry("docs/SrcMap.md", ChangeKind::Deleted, false, true)};
    for (int i = 0; i < 9; ++i) entries.push_back(entry("file" + std::to_string(i) + ".txt", ChangeKind::Modified, false, true));
    entries.push_back(entry("staged1.txt", ChangeKind::Modified, true, false));
    entries.push_back(entry("staged2.txt", ChangeKind::Renamed, true, false));
    return entries;
}

TEST(WorktreePanel, TheFilterCountsTitlesAndButtonLabels) {
    HeadlessGui gui;
    App app;
    const auto snapshot = snapshot_of(twelve());
    FileGroupTrace staged;
    FileGroupTrace unstaged;
    auto frame = [&] {
        gui.frame([&] {
            in_window({{0, 0}, {600, 800}}, [&] { show_worktree_panel(app, snapshot, &staged, &unstaged); });
        });
    };
    frame();
    EXPECT_EQ(unstaged.title, "未暂存文件  (12)");
    EXPECT_EQ(unstaged.shown_button_label, "暂存全部");
    EXPECT_EQ(staged.title, "已暂存文件  (2)");
    EXPECT_EQ(staged.shown_button_label, "取消全部暂存");
    EXPECT_EQ(unstaged.header_height, 30.0f);

    app.worktree.worktree_selection.filter = " SRC ";
    frame();
    EXPECT_EQ(unstaged.title, "未暂存文件  (3/12)");
    EXPECT_EQ(unstaged.shown_button_label, "暂存显示项");
    ASSERT_EQ(unstaged.rows.size(), 3u);
    EXPECT_EQ(unstaged.rows[0].path, "src/main.c");
    EXPECT_EQ(unstaged.rows[1].path, "Lib/SRC.h");
    EXPECT_EQ(unstaged.rows[2].path, "docs/SrcMap.md");
    EXPECT_EQ(staged.title, "已暂存文件  (0/2)");
    EXPECT_EQ(staged.empty_text, "没有匹配的文件");
    EXPECT_FALSE(staged.shown_button_enabled);
    EXPECT_FALSE(staged.selection_button_enabled);

    // Narrow: two header rows.
    gui.frame([&] { in_window({{0, 0}, {380, 800}}, [&] { show_worktree_panel(app, snapshot, &staged, &unstaged); }); });
    EXPECT_EQ(unstaged.header_height, 54.0f);
    EXPECT_GE(unstaged.shown_button.min.y, unstaged.title_rect.max.y);

    // No entries at all.
    app.worktree.worktree_selection.filter.clear();
    const auto empty = snapshot_of({});
    gui.frame([&] { in_window({{0, 0}, {600, 800}}, [&] { show_worktree_panel(app, empty, &staged, &unstaged); }); });
    EXPECT_EQ(staged.empty_text, "暂无已暂存文件");
    EXPECT_EQ(unstaged.empty_text, "没有未暂存的修改");
    EXPECT_FALSE(unstaged.select_all.enabled);
}

// One group drawn on its own, returning the action of the frame.
struct GroupHarness {
    HeadlessGui gui;
    std::vector<StatusEntry> entries;
    Paths selection;
    std::string filter;
    std::optional<ShownDiff> shown;
    bool busy = false;
    bool staged = false;
    FileGroupTrace trace;
    FileAction last = file_action::NoAction{};
    RectF rect{{0, 0}, {600, 400}};

    void frame() {
        gui.frame([&] {
            in_window({{0, 0}, {800, 600}}, [&] {
                last = show_file_group(rect, entries, "/repo", true, staged, filter, selection, shown, busy, &trace);
            });
        });
    }
    // A primary click: press in one frame, release in the next.
    FileAction click(ImVec2 at) {
        gui.press_at(at);
        frame();
        gui.release_at(at);
        frame();
        FileAction action = last;
        gui.move_to(ImVec2(790, 590));
        frame();
        return action;
    }
    void right_click(ImVec2 at) {
        gui.move_to(at);
        gui.io().MouseDown[1] = true;
        frame();
        gui.io().MouseDown[1] = false;
        frame();
        frame();
    }
    const FileGroupTrace::Row& row(const std::string& path) const {
        for (const auto& r : trace.rows)
            if (r.path == path) return r;
        throw std::runtime_error(path);
    }
};

TEST(FileGroup, RowClicksAskForTheirActionsAndTheCheckboxesSelect) {
    GroupHarness h;
    h.entries = {entry("a.txt", ChangeKind::Modified, false, true), entry("b.txt", ChangeKind::Added, false, true), entry("c.txt", ChangeKind::Deleted, true, true)};
    h.frame();
    ASSERT_EQ(h.trace.rows.size(), 3u);

    // A click on the path shows the diff and leaves the selection alone.
    FileAction action = h.click(centre_of(h.row("b.txt").path_area));
    ASSERT_TRUE(std::holds_alternative<file_action::SelectDiff>(action));
    EXPECT_EQ(std::get<file_action::SelectDiff>(action).path, "b.txt");
    EXPECT_FALSE(std::get<file_action::SelectDiff>(action).staged);
    EXPECT_TRUE(h.selection.empty());

    // The "+" stages that one file.
    action = h.click(centre_of(h.row("c.txt").button));
    ASSERT_TRUE(std::holds_alternative<file_action::Stage>(action));
    EXPECT_EQ(std::get<file_action::Stage>(action).paths, (Paths{"c.txt"}));
    EXPECT_TRUE(std::get<file_action::Stage>(action).stage);

    // Checkboxes append in click order; the selection button stages the
    // selected shown files in shown order.
    h.click(centre_of(h.row("c.txt").checkbox));
    h.click(centre_of(h.row("a.txt").checkbox));
    EXPECT_EQ(h.selection, (Paths{"c.txt", "a.txt"}));
    EXPECT_TRUE(h.trace.selection_button_enabled);
    action = h.click(centre_of(h.trace.selection_button));
    ASSERT_TRUE(std::holds_alternative<file_action::Stage>(action));
    EXPECT_EQ(std::get<file_action::Stage>(action).paths, (Paths{"a.txt", "c.txt"}));

    // Narrowing the filter: only the selected files still shown.
    h.filter = "a";
    h.frame();
    action = h.click(centre_of(h.trace.selection_button));
    ASSERT_TRUE(std::holds_alternative<file_action::Stage>(action));
    EXPECT_EQ(std::get<file_action::Stage>(action).paths, (Paths{"a.txt"}));
    EXPECT_EQ(h.selection, (Paths{"c.txt", "a.txt"}));  // hidden ones stay selected

    // The select-all box ticks what is shown (b.txt) and clears only that.
    h.filter = "b";
    h.frame();
    h.click(centre_of(h.trace.select_all_rect));
    EXPECT_EQ(h.selection, (Paths{"c.txt", "a.txt", "b.txt"}));
    EXPECT_TRUE(h.trace.select_all.ticked);
    h.click(centre_of(h.trace.select_all_rect));
    EXPECT_EQ(h.selection, (Paths{"c.txt", "a.txt"}));

    // The shown-entries button acts on every shown file.
    h.filter = "";
    h.frame();
    action = h.click(centre_of(h.trace.shown_button));
    ASSERT_TRUE(std::holds_alternative<file_action::Stage>(action));
    EXPECT_EQ(std::get<file_action::Stage>(action).paths, (Paths{"a.txt", "b.txt", "c.txt"}));

    // While busy the boxes and buttons do nothing.
    h.busy = true;
    h.frame();
    EXPECT_FALSE(h.trace.selection_button_enabled);
    EXPECT_FALSE(h.trace.shown_button_enabled);
    EXPECT_FALSE(h.trace.select_all.enabled);
    h.click(centre_of(h.row("b.txt").checkbox));
    EXPECT_EQ(h.selection, (Paths{"c.txt", "a.txt"}));
    EXPECT_TRUE(is_no_action(h.click(centre_of(h.row("b.txt").button))));
    EXPECT_TRUE(is_no_action(h.click(centre_of(h.trace.shown_button))));
    // ... but the path still shows the diff.
    EXPECT_TRUE(std::holds_alternative<file_action::SelectDiff>(h.click(centre_of(h.row("b.txt").path_area))));
}

TEST(FileGroup, TheStagedGroupUnstagesAndMarksOnlyItsOwnActiveRow) {
    GroupHarness h;
    h.staged = true;
    h.entries = {entry("a.txt", ChangeKind::Modified, true, true), entry("b.txt", ChangeKind::Modified, true, false)};
    h.shown = ShownDiff{"a.txt", true};
    h.frame();
    EXPECT_TRUE(h.row("a.txt").active);
    EXPECT_FALSE(h.row("b.txt").active);
    FileAction action = h.click(centre_of(h.row("b.txt").button));
    ASSERT_TRUE(std::holds_alternative<file_action::Stage>(action));
    EXPECT_FALSE(std::get<file_action::Stage>(action).stage);
    action = h.click(centre_of(h.row("a.txt").path_area));
    ASSERT_TRUE(std::holds_alternative<file_action::SelectDiff>(action));
    EXPECT_TRUE(std::get<file_action::SelectDiff>(action).staged);

    // The same path in the unstaged group stays plain.
    GroupHarness u;
    u.entries = h.entries;
    u.shown = h.shown;
    u.frame();
    EXPECT_FALSE(u.row("a.txt").active);

    // A secondary click on a staged row does nothing: no selection, no menu.
    h.selection = {"b.txt"};
    h.right_click(centre_of(h.row("a.txt").path_area));
    EXPECT_EQ(h.selection, (Paths{"b.txt"}));
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

TEST(FileGroup, ASecondaryClickSelectsTheFileAndOpensItsMenu) {
    GroupHarness h;
    h.entries = {entry("x", ChangeKind::Modified, false, true), entry("y", ChangeKind::Added, false, true), entry("z", ChangeKind::Modified, false, true)};
    h.selection = {"x", "z"};
    h.frame();
    // A selected file keeps the selection.
    h.right_click(centre_of(h.row("x").path_area));
    EXPECT_EQ(h.selection, (Paths{"x", "z"}));
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);

    // Its first entry opens the changes of the clicked file.
    ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    const ImVec2 first(popup->Pos.x + popup->WindowPadding.x + 8.0f,
                       popup->Pos.y + popup->WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f);
    const FileAction action = h.click(first);
    ASSERT_TRUE(std::holds_alternative<file_action::SelectDiff>(action));
    EXPECT_EQ(std::get<file_action::SelectDiff>(action).path, "x");
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);

    // An unselected file becomes the only selected one; with it selected
    // and untracked, the .gitignore entry is offered.
    h.right_click(centre_of(h.row("y").path_area));
    EXPECT_EQ(h.selection, (Paths{"y"}));

    // While busy a secondary click still opens the menu but selects nothing.
    h.gui.press_escape();
    h.click(ImVec2(790, 590));
    h.busy = true;
    h.right_click(centre_of(h.row("z").path_area));
    EXPECT_EQ(h.selection, (Paths{"y"}));
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
}

TEST(FileMenu, ItsSevenEntriesAndTheDimmedLineWithoutUntrackedFiles) {
    HeadlessGui gui;
    const std::vector<StatusEntry> entries = {entry("x", ChangeKind::Modified, false, true), entry("y", ChangeKind::Added, false, true),
                                              entry("z", ChangeKind::Added, false, true)};
    std::vector<const StatusEntry*> rows;
    for (const StatusEntry& e : entries) rows.push_back(&e);
    FileAction action = file_action::NoAction{};
    Paths selection = {"x"};
    auto menu = [&] {
        return logged_frame(gui, {{0, 0}, {400, 400}}, [&] {
            file_context_menu(selection, entries[0], rows, "/nowhere", action, true, false);
        });
    };
    EXPECT_EQ(menu(),
              "打开更改\n打开文件\n打开文件 (HEAD)\n放弃更改\n暂存更改\n添加到 .gitignore\n"
              "仅未跟踪文件可以加入忽略名单\n在资源管理器中显示");
    selection = {"x", "y", "z"};
    EXPECT_EQ(menu(),
              "打开更改\n打开文件\n打开文件 (HEAD)\n放弃更改\n暂存更改\n将 2 个未跟踪文件加入 .gitignore\n"
              "在资源管理器中显示");
    EXPECT_TRUE(is_no_action(action));
}

TEST(FileGroup, OnlyTheRowsInViewAreDrawn) {
    GroupHarness h;
    for (int i = 0; i < 10000; ++i) h.entries.push_back(entry(fmt::format("dir/file{:05}.txt", i), ChangeKind::Modified, false, true));
    h.frame();
    h.frame();
    EXPECT_EQ(h.trace.title, "未暂存文件  (10000)");
    // 400 points of group, 30 of header: about 17 rows of 22 points.
    EXPECT_LE(h.trace.rows.size(), 20u);
    EXPECT_GE(h.trace.rows.size(), 16u);
    EXPECT_EQ(h.trace.first_row, 0u);
    EXPECT_EQ(h.trace.rows.front().row.max.y - h.trace.rows.front().row.min.y, 22.0f);

    // Scrolled far down, still only a screenful, and the right one.
    h.gui.move_to(ImVec2(300, 200));
    h.gui.io().MouseWheel = -400.0f;
    h.frame();
    h.gui.io().MouseWheel = 0.0f;
    h.frame();
    EXPECT_GT(h.trace.first_row, 1000u);
    EXPECT_LE(h.trace.rows.size(), 20u);
    EXPECT_EQ(h.trace.rows.front().path, fmt::format("dir/file{:05}.txt", h.trace.first_row));
}

TEST(DiscardDialog, TheDeletionWarningOnlyForUntrackedFilesAndEscapeOrBackdropDropTheRequest) {
    HeadlessGui gui;
    App app;
    app.repo.repo_path = "/repo";
    app.repo.snapshot = snapshot_of({entry("new.txt", ChangeKind::Added, false, true), entry("old.txt", ChangeKind::Modified, false, true),
                                entry("added.txt", ChangeKind::Added, true, true)});
    auto frame = [&] { gui.frame([&] { show_discard_dialog(app, gui.port); }); };
    auto body = [&](size_t untracked) {
        bool cancel = false;
        bool confirm = false;
        return logged_frame(gui, {{0, 0}, {800, 600}},
                            [&] { discard_dialog_body(2, untracked, false, 500.0f, cancel, confirm); });
    };
    EXPECT_EQ(body(1),
              "放弃未暂存的更改\n将丢弃 2 个文件的未暂存修改，恢复为已暂存或最新提交中的内容。\n"
              "其中 1 个未跟踪文件会直接从磁盘删除，无法恢复。\n已暂存的内容不会被修改。此操作无法撤销。\n[ 取消 ] [ 放弃更改 ]");
    EXPECT_EQ(body(0),
              "放弃未暂存的更改\n将丢弃 2 个文件的未暂存修改，恢复为已暂存或最新提交中的内容。\n"
              "已暂存的内容不会被修改。此操作无法撤销。\n[ 取消 ] [ 放弃更改 ]");

    // The window counts what the snapshot lists as untracked and not staged:
    // with a staged addition among the paths it is one line shorter.
    app.worktree.worktree_selection.pending_discard = Paths{"new.txt", "old.txt"};
    frame();
    frame();
    const float with_warning = ImGui::FindWindowByName("##discard-changes")->Size.y;
    app.worktree.worktree_selection.pending_discard = Paths{"added.txt", "old.txt"};
    frame();
    frame();
    EXPECT_LT(ImGui::FindWindowByName("##discard-changes")->Size.y, with_warning);

    // Escape once the window is on top.
    frame();
    gui.press_escape();
    frame();
    EXPECT_FALSE(app.worktree.worktree_selection.pending_discard);
    EXPECT_FALSE(app.op.busy);

    // A click on the backdrop.
    app.worktree.worktree_selection.pending_discard = Paths{"new.txt"};
    frame();
    frame();
    gui.press_at(ImVec2(5, 5));
    frame();
    gui.release_at(ImVec2(5, 5));
    frame();
    EXPECT_FALSE(app.worktree.worktree_selection.pending_discard);
    EXPECT_FALSE(app.op.busy);
    EXPECT_FALSE(app.op.op_rx);
}

// ---- Commit box ----

struct CommitBoxHarness {
    HeadlessGui gui;
    App app;

    CommitBoxHarness() {
        app.identity.identity_store.profiles.push_back(
            IdentityProfile{"id-1", "工作", "Zhang San", "zs@example.com", {}, {}, {}, {}});
        app.identity.identity_profiles = app.identity.identity_store.profiles;
        app.identity.identity_store.active_id = "id-1";
        app.worktree.commit_box_open = true;
    }
    void frame() { gui.frame([&] { host_commit_box(app, gui.port); }); }
    ImGuiWindow* box() const { return ImGui::FindWindowByName("##commit-box"); }
    ImVec2 commit_button() const {
        ImGuiWindow* w = box();
        return ImVec2(w->Pos.x + w->WindowPadding.x + 30.0f, w->Pos.y + w->Size.y - w->WindowPadding.y - 15.0f);
    }
    ImVec2 close_button() const {
        ImGuiWindow* w = box();
        return ImVec2(w->Pos.x + w->Size.x - w->WindowPadding.x - 13.0f, w->Pos.y + w->WindowPadding.y + 15.0f);
    }
    ImVec2 title() const {
        ImGuiWindow* w = box();
        return ImVec2(w->Pos.x + w->WindowPadding.x + 60.0f, w->Pos.y + w->WindowPadding.y + 15.0f);
    }
    void click(ImVec2 at) {
        gui.press_at(at);
        frame();
        gui.release_at(at);
        frame();
    }
    void wait_for_result() { ASSERT_TRUE(test::wait_for_operation(app)); }
};

TEST(CommitBox, AFailedCommitKeepsTheBoxOpenWithItsMessage) {
    test::TempDir dir;  // not a repository: the job fails
    CommitBoxHarness h;
    h.app.repo.repo_path = dir.str();
    h.app.repo.snapshot = snapshot_of({entry("a.txt", ChangeKind::Modified, true, false)});
    h.app.worktree.commit_message = "\n修复\n";
    h.frame();
    h.frame();
    h.click(h.commit_button());
    ASSERT_TRUE(h.app.op.busy);
    EXPECT_EQ(h.app.op.committing_message, "\n修复\n");
    h.wait_for_result();
    h.frame();
    EXPECT_TRUE(h.app.worktree.commit_box_open);
    EXPECT_EQ(h.app.worktree.commit_message, "\n修复\n");
    EXPECT_FALSE(h.app.op.committing_message);
    ASSERT_TRUE(h.app.status.result_message);
    EXPECT_NE(h.app.status.result_message->find(dir.str()), std::string::npos) << *h.app.status.result_message;
}

TEST(CommitBox, ASuccessfulCommitClosesTheBoxAndKeepsAMessageEditedMeanwhile) {
    test::TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "a.txt", "a\n");
    test::write_file(dir / "b.txt", "b\n");
    test::git(dir.path(), {"add", "a.txt"});
    CommitBoxHarness h;
    auto snapshot = read_repo_snapshot(dir.str());
    ASSERT_TRUE(snapshot) << snapshot.error();
    apply_repository_snapshot(h.app, std::move(snapshot.value()), false);
    h.app.worktree.commit_message = "  第一次提交  ";
    h.frame();
    h.frame();
    h.click(h.commit_button());
    ASSERT_TRUE(h.app.op.busy);
    h.app.worktree.commit_message = "下一次";
    h.wait_for_result();
    EXPECT_FALSE(h.app.worktree.commit_box_open);
    EXPECT_EQ(h.app.worktree.commit_message, "下一次");
    EXPECT_EQ(test::git(dir.path(), {"log", "-1", "--format=%s|%an|%ae|%cn"}), "第一次提交|Zhang San|zs@example.com|Zhang San\n");
    EXPECT_EQ(test::git(dir.path(), {"status", "--porcelain"}), "?? b.txt\n");
}

TEST(CommitBox, DisabledWithoutAMessageOrIdentityAndClosedByItsControls) {
    CommitBoxHarness h;
    h.app.repo.repo_path = "/repo";
    h.app.repo.snapshot = snapshot_of({entry("a.txt", ChangeKind::Modified, true, false)});
    h.app.worktree.commit_message = " \n ";
    h.frame();
    h.frame();
    h.click(h.commit_button());
    EXPECT_FALSE(h.app.op.busy);
    EXPECT_FALSE(h.app.status.result_message);

    // Dragging the title moves the box; the close button closes it and
    // forgets the place, so it opens centred again.
    const ImVec2 before = h.box()->Pos;
    const ImVec2 from = h.title();
    h.gui.drag(from, ImVec2(from.x + 100.0f, from.y + 50.0f), [&] { host_commit_box(h.app, h.gui.port); });
    ASSERT_TRUE(h.app.worktree.commit_box_pos);
    EXPECT_FLOAT_EQ(h.app.worktree.commit_box_pos->x, 720.0f + 100.0f);
    EXPECT_FLOAT_EQ(h.app.worktree.commit_box_pos->y, 450.0f + 50.0f);
    h.frame();
    EXPECT_FLOAT_EQ(h.box()->Pos.x, before.x + 100.0f);
    h.click(h.close_button());
    EXPECT_FALSE(h.app.worktree.commit_box_open);
    EXPECT_FALSE(h.app.worktree.commit_box_pos);
    h.app.worktree.commit_box_open = true;
    h.frame();
    h.frame();
    EXPECT_FLOAT_EQ(h.box()->Pos.x, before.x);

    // Escape and a backdrop click close it too; the message survives.
    h.frame();
    h.gui.press_escape();
    h.frame();
    EXPECT_FALSE(h.app.worktree.commit_box_open);
    h.app.worktree.commit_box_open = true;
    h.frame();
    h.click(ImVec2(3, 3));
    EXPECT_FALSE(h.app.worktree.commit_box_open);
    EXPECT_EQ(h.app.worktree.commit_message, " \n ");
}

// The Enter that confirms an input method's candidate breaks no line: not in
// the frame of a pre-edit, nor in the frame where the composition ends; the
// Enter after it does.
TEST(CommitBox, AnEnterThatConfirmsACompositionBreaksNoLine) {
    CommitBoxHarness h;
    h.app.worktree.commit_message = "ab";
    h.frame();
    h.frame();
    ImGuiWindow* editor = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).find("##commit-message") != std::string_view::npos) editor = w;
    }
    ASSERT_TRUE(editor);
    h.click(editor->Rect().GetCenter());
    constexpr int kEnterKey = 13;
    h.gui.io().KeyMap[ImGuiKey_Enter] = kEnterKey;
    auto enter = [&](std::vector<ImeInputEvent> ime) {
        h.gui.port.ime() = std::move(ime);
        h.gui.io().KeysDown[kEnterKey] = true;
        h.frame();
        h.gui.io().KeysDown[kEnterKey] = false;
        h.frame();
    };
    enter({{ImeInputEvent::Kind::Start, {}}, {ImeInputEvent::Kind::Preedit, "ni"}});
    EXPECT_EQ(h.app.worktree.commit_message, "ab");
    enter({{ImeInputEvent::Kind::Commit, "你"}, {ImeInputEvent::Kind::End, {}}});
    EXPECT_EQ(h.app.worktree.commit_message, "ab");
    enter({});
    EXPECT_EQ(h.app.worktree.commit_message, "ab\n");
}

}  // namespace
}  // namespace tovik
