// The folder-deletion dialog on headless frames: its lines for each state
// and step, the forward button's conditions, and Escape or a backdrop click
// doing nothing while the deletion runs; and the dialog about a deletion a
// killed run left in quarantine, step by step.
#include "folder_delete/folder_delete_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/folder_delete_actions.hpp"
#include "app/folder_delete_host_view.hpp"
#include "support/test_support.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;
using test::logged_lines;

// Builds a dialog state at step 0 for /work/proj. Its requested path keeps a trailing slash that
// the canonical path lacks, so both lines show. A repository adds GitFacts, and dirty gives them a
// non-empty status text, built with an explicit length of 5 so the embedded NUL stays in the
// string.
folder_delete::Confirming confirming(bool repository, bool dirty) {
    folder_delete::Confirming c;
    c.plan.requested_path = "/work/proj/";
    c.plan.canonical_path = "/work/proj";
    c.plan.folder_name = "proj";
    c.plan.file_count = 3;
    c.plan.byte_total = 1234;
    if (repository) c.plan.git = GitFacts{"/work/proj/.git", dirty ? std::string("?? x\0", 5) : "", "abc", "refs/heads/main"};
    return c;
}

// Draws one headless frame of the dialog and returns the text lines it logged; the close and start
// answers are thrown away.
std::string dialog_log(HeadlessGui& gui, FolderDeleteTask& task) {
    return logged_lines(gui, [&] {
        bool close = false;
        bool start = false;
        show_delete_folder_window(task, 560.0f, close, start);
    });
}

TEST(FolderDeleteDialog, LinesOfEachStateAndStep) {
    HeadlessGui gui;
    FolderDeleteTask task = folder_delete::Checking{make_channel<FolderDeleteMessage>().second};
    // Checking offers only a cancel button. Running has no button at all, so the dialog cannot be
    // dismissed. Finished shows its message and a close button.
    EXPECT_EQ(dialog_log(gui, task), "永久删除本地文件夹\n正在核对文件夹内容和关联工作区…\n此阶段不会删除文件。\n[ 取消 ]");
    task = folder_delete::Running{make_channel<FolderDeleteMessage>().second};
    EXPECT_EQ(dialog_log(gui, task), "永久删除本地文件夹\n正在删除文件夹…\n请等待结果，不要同时用其他程序操作此目录。");
    task = folder_delete::Finished{"消息", false};
    EXPECT_EQ(dialog_log(gui, task), "永久删除本地文件夹\n未能完成删除\n消息\n[ 关闭 ]");

    task = confirming(true, true);
    // Step 0 lists the name, the canonical path, the recent-list spelling, the counted files and
    // bytes, and one checkbox before the two buttons.
    std::string log = dialog_log(gui, task);
    EXPECT_EQ(log, "永久删除本地文件夹\n第 1 / 3 步：核对文件夹目录\n文件夹名称：proj\n实际将删除的文件夹：\n/work/proj\n"
                   "最近仓库列表中的路径：/work/proj/\n[ 复制完整路径 ]\n已核对 3 个文件，约 1234 字节；确认期间如目录或文件变化，删除会中止。\n"
                   "将删除磁盘上的整个文件夹及全部内容。若只想清理列表记录，请取消后选择“从最近仓库移除（保留文件）”。\n"
                   "[ ] 我已核对完整文件夹路径\n[ 取消，保留文件夹 ] [ 确认，下一步 ]");
    // Step 1 warns about uncommitted changes only when the git facts carry a status text, as the
    // clean repository below shows.
    std::get<folder_delete::Confirming>(task).step = 1;
    log = dialog_log(gui, task);
    EXPECT_NE(log.find("检测到未提交的工作区变更；这些内容也会被删除。"), std::string::npos);
    EXPECT_NE(log.find("[ ] 我理解删除范围，仍要永久删除整个文件夹"), std::string::npos);

    task = confirming(true, false);
    std::get<folder_delete::Confirming>(task).step = 1;
    EXPECT_EQ(dialog_log(gui, task).find("检测到未提交的工作区变更"), std::string::npos);

    // Without git facts, step 1 says instead that the folder has no .git.
    task = confirming(false, false);
    std::get<folder_delete::Confirming>(task).step = 1;
    log = dialog_log(gui, task);
    EXPECT_NE(log.find("此文件夹没有 .git，不是独立的 Git 仓库。"), std::string::npos);
    EXPECT_NE(log.find("这是没有 .git 的普通项目文件夹。其所有文件"), std::string::npos);

    // Step 2 asks for the path, and its forward button becomes the permanent-deletion one.
    std::get<folder_delete::Confirming>(task).step = 2;
    log = dialog_log(gui, task);
    EXPECT_NE(log.find("第 3 / 3 步：输入完整路径"), std::string::npos);
    EXPECT_TRUE(log.ends_with("[ 取消，保留文件夹 ] [ 确认永久删除整个文件夹 ]")) << log;
}

TEST(FolderDeleteDialog, TheForwardButtonFollowsItsConditions) {
    folder_delete::Confirming c = confirming(true, false);
    // At step 0 the forward button waits for reviewed, and at step 1 it waits for understood.
    EXPECT_FALSE(delete_step_enabled(c));
    c.reviewed = true;
    EXPECT_TRUE(delete_step_enabled(c));
    advance_delete_step(c);
    EXPECT_EQ(c.step, 1);
    EXPECT_FALSE(delete_step_enabled(c));
    c.understood = true;
    c.typed_path = "left over";
    // Advancing into step 2 clears typed_path, so text left over from before cannot count as the
    // typed confirmation.
    advance_delete_step(c);
    EXPECT_EQ(c.step, 2);
    EXPECT_EQ(c.typed_path, "");
    // Only the exact canonical text confirms. A trailing space, different case, a doubled slash or
    // the requested path's trailing slash are each refused by both checks.
    for (const char* typed : {"/work/proj ", "/work/Proj", "/work//proj", "/work/proj/"}) {
        c.typed_path = typed;
        EXPECT_FALSE(delete_step_enabled(c)) << typed;
        EXPECT_FALSE(deletion_confirmed(c)) << typed;
    }
    c.typed_path = "/work/proj";
    EXPECT_TRUE(deletion_confirmed(c));
    // deletion_confirmed checks understood again, so unticking it at step 2 withdraws the
    // confirmation.
    c.understood = false;
    EXPECT_FALSE(deletion_confirmed(c));
}

TEST(FolderDeleteDialog, NothingClosesItWhileTheDeletionRunsEscapeDoesBefore) {
    HeadlessGui gui;
    App app;
    app.op.busy = true;
    // Each frame hosts the window as the app does, with busy already set as a running deletion
    // leaves it.
    auto frame = [&] { gui.frame([&] { host_folder_delete_window(app, gui.port); }); };
    auto [sender, receiver] = make_channel<FolderDeleteMessage>();
    app.folder_delete.folder_delete_task = folder_delete::Running{std::move(receiver)};
    // Two frames pass before any input, so the window exists. Then Escape, and a press and release
    // at (3, 3) on the backdrop, are tried in turn.
    frame();
    frame();
    gui.press_escape();
    frame();
    gui.press_at(ImVec2(3, 3));
    frame();
    gui.release_at(ImVec2(3, 3));
    frame();
    EXPECT_TRUE(std::holds_alternative<folder_delete::Running>(app.folder_delete.folder_delete_task));
    EXPECT_TRUE(app.op.busy);

    app.folder_delete.folder_delete_task = confirming(true, false);
    frame();
    frame();
    // Before the deletion starts, Escape cancels: the task empties, busy is released and the
    // cancel status shows.
    gui.press_escape();
    frame();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task));
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "已取消删除，文件夹未修改。");
}

// Builds a record as a killed run leaves it. started says whether removal had begun, and taken
// says whether something now occupies the original path.
InterruptedDeletion left_by_a_killed_run(bool started, bool taken) {
    return InterruptedDeletion{"/data/folder-deletion-1-0.json",
                               DeletionRecord{"/work/proj/", "/work/proj", "/work/.tovik-delete-7-0", started}, taken,
                               false};
}

// Draws the interrupted-deletion dialog for one step and returns its lines. waiting is how many
// more records queue behind this one, and the clicks are discarded.
std::string interrupted_log(HeadlessGui& gui, const InterruptedDeletion& found, const InterruptedDeletionStep& step,
                            size_t waiting) {
    return logged_lines(gui, [&] {
        InterruptedDeletionClicks clicks;
        show_interrupted_deletion_dialog(found, step, waiting, 560.0f, clicks);
    });
}

TEST(InterruptedDeletionDialog, LinesOfEachStep) {
    HeadlessGui gui;
    // A reachable record whose removal had not begun says the contents are whole, and it offers
    // put back, finish and later.
    EXPECT_EQ(
        interrupted_log(gui, left_by_a_killed_run(false, false), interrupted_deletion::Asking{}, 0),
        "未完成的文件夹删除\n上次删除本地文件夹时程序意外结束。文件夹已移入隔离目录，内容完整，尚未删除任何文件。\n"
        "原路径：\n/work/proj\n隔离目录：\n/work/.tovik-delete-7-0\n"
        "可以放回原路径，或完成删除；稍后处理会保留隔离目录，下次启动时再次提示。\n"
        "[ 放回原路径 ] [ 完成删除… ] [ 稍后处理 ]");
    // Started and taken change the explanation and add a line saying the path is occupied. A
    // waiting count of 2 adds a line about the others.
    EXPECT_EQ(
        interrupted_log(gui, left_by_a_killed_run(true, true), interrupted_deletion::Asking{}, 2),
        "未完成的文件夹删除\n上次删除本地文件夹时程序意外结束。删除已经开始，隔离目录中可能已有部分文件被删除。\n"
        "原路径：\n/work/proj\n隔离目录：\n/work/.tovik-delete-7-0\n"
        "原路径上现已有其他文件或文件夹，无法放回；请先移走它，或完成删除。\n另有 2 个未完成的删除，稍后逐一提示。\n"
        "可以放回原路径，或完成删除；稍后处理会保留隔离目录，下次启动时再次提示。\n"
        "[ 放回原路径 ] [ 完成删除… ] [ 稍后处理 ]");
    InterruptedDeletion away = left_by_a_killed_run(false, false);
    away.unreachable = true;
    // When the quarantine is out of reach, only later and remove-record are offered, with a note
    // that removing the record leaves the disk alone.
    EXPECT_EQ(
        interrupted_log(gui, away, interrupted_deletion::Asking{}, 1),
        "未完成的文件夹删除\n上次删除本地文件夹时程序意外结束。文件夹已移入隔离目录，内容完整，尚未删除任何文件。\n"
        "原路径：\n/work/proj\n隔离目录：\n/work/.tovik-delete-7-0\n"
        "隔离目录所在的位置现在无法访问（例如驱动器未连接，或上级文件夹已改名或移走），暂时不能放回或完成删除。\n"
        "另有 1 个未完成的删除，稍后逐一提示。\n"
        "稍后处理会保留记录；恢复访问后，下次启动时再次提示。若该位置不会再恢复（例如上级文件夹已被删除），"
        "可以移除记录，磁盘上的文件不会改动。\n"
        "[ 稍后处理 ] [ 移除记录… ]");
    // Removing the record asks once more, naming where the quarantine stays.
    EXPECT_TRUE(interrupted_log(gui, away, interrupted_deletion::Asking{.confirming_forget = true}, 0)
                    .ends_with("隔离目录：\n/work/.tovik-delete-7-0\n"
                               "隔离目录所在的位置现在无法访问（例如驱动器未连接，或上级文件夹已改名或移走），"
                               "暂时不能放回或完成删除。\n"
                               "将移除这次删除的记录，以后启动时不再提示。磁盘上的文件不会改动，隔离目录也不会被删除；"
                               "该位置恢复访问后，请自行到以下路径查找并处理：\n/work/.tovik-delete-7-0\n"
                               "[ 返回 ] [ 确认移除记录 ]"));
    // One within reach is never offered it, whatever the step says.
    for (const interrupted_deletion::Asking asking :
         {interrupted_deletion::Asking{}, interrupted_deletion::Asking{.confirming_forget = true}}) {
        const std::string log = interrupted_log(gui, left_by_a_killed_run(false, false), asking, 0);
        EXPECT_EQ(log.find("移除记录"), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with("[ 放回原路径 ] [ 完成删除… ] [ 稍后处理 ]")) << log;
    }
    // Found back when its record was to go: it is offered as one within reach.
    EXPECT_TRUE(
        interrupted_log(gui, left_by_a_killed_run(false, false), interrupted_deletion::Asking{.came_back = true}, 0)
            .ends_with("隔离目录：\n/work/.tovik-delete-7-0\n"
                       "隔离目录所在的位置已恢复访问，记录未移除；现在可以放回原路径或完成删除。\n"
                       "可以放回原路径，或完成删除；稍后处理会保留隔离目录，下次启动时再次提示。\n"
                       "[ 放回原路径 ] [ 完成删除… ] [ 稍后处理 ]"));
    // A Running step with its third field set shows record removal. One with its second field set,
    // further down, shows the quarantine being deleted.
    EXPECT_EQ(interrupted_log(
                  gui, away,
                  interrupted_deletion::Running{make_channel<InterruptedDeletionMessage>().second, false, true}, 0),
              "未完成的文件夹删除\n正在移除删除记录…\n磁盘上的文件不会改动。");
    // An Asking built with its first field set is the finish confirmation: a warning that the
    // quarantine goes for good, with back and confirm buttons.
    EXPECT_TRUE(interrupted_log(gui, left_by_a_killed_run(false, false), interrupted_deletion::Asking{true}, 0)
                    .ends_with("隔离目录：\n/work/.tovik-delete-7-0\n"
                               "将永久删除隔离目录及其中的全部内容，此操作无法在 tovik 中撤销。远程仓库不会删除。\n"
                               "[ 返回 ] [ 确认永久删除 ]"));
    EXPECT_EQ(
        interrupted_log(gui, left_by_a_killed_run(false, false),
                        interrupted_deletion::Running{make_channel<InterruptedDeletionMessage>().second, true}, 0),
        "未完成的文件夹删除\n正在删除隔离目录…\n请等待结果，不要同时用其他程序操作此目录。");
    // Finished shows its message with a close button.
    EXPECT_EQ(interrupted_log(gui, left_by_a_killed_run(false, false), interrupted_deletion::Finished{"消息", true}, 0),
              "未完成的文件夹删除\n处理完成\n消息\n[ 关闭 ]");
}

// The dialog hosted over a headless window, clicked like a user would.
struct InterruptedDeletionWindow : testing::Test {
    HeadlessGui gui;
    App app;
    test::TempDir dir{"tovik-interrupted-ui"};

    // Draws one frame with the dialog hosted as the app hosts it.
    void draw() {
        gui.frame([&] { host_interrupted_deletion_window(app, gui.port); });
    }
    // The centre of the n-th button of the bottom row.
    ImVec2 button(const std::vector<std::string>& row, size_t n) {
        ImGuiWindow* window = ImGui::FindWindowByName("##interrupted-deletion");
        const ImGuiStyle& style = ImGui::GetStyle();
        // Assumes the row starts at the window's left padding, and that each button is its text
        // width plus frame padding on both sides, separated by item spacing. For example, the
        // third choice starts after two button widths and two spacings. The centre line sits half
        // a frame height above the bottom padding.
        float x = window->Pos.x + style.WindowPadding.x;
        for (size_t i = 0; i < n; ++i)
            x += ImGui::CalcTextSize(row[i].c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        const float w = ImGui::CalcTextSize(row[n].c_str()).x + 2 * style.FramePadding.x;
        const float y = window->Pos.y + window->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
        return ImVec2(x + w * 0.5f, y);
    }
    // Two frames come first so the window has a position to measure. The press and the release
    // each get their own frame, since an ImGui button reports its click on release over it.
    void click(const std::vector<std::string>& row, size_t n) {
        draw();
        draw();
        const ImVec2 p = button(row, n);
        gui.press_at(p);
        draw();
        gui.release_at(p);
        draw();
    }
    // The quarantine of `proj` on disk with its record, as the next start finds it.
    InterruptedDeletion on_disk(bool taken) {
        const std::string parent = (dir / "work").string();
        DeletionRecord record{parent + "/proj", parent + "/proj", parent + "/.tovik-delete-7-0", false};
        // Writes f.txt into the quarantine. When taken is set, it also creates the original path
        // so that something occupies it.
        test::write_file(test::fs::path(record.quarantine_path) / "f.txt", "f");
        if (taken) test::fs::create_directories(record.original_path);
        // The record file goes under data, and the recent list holds the original path, so a test
        // can see whether an outcome keeps or drops that entry.
        Result<std::string> path = create_deletion_record((dir / "data").string(), 0, record);
        EXPECT_TRUE(path) << path.error();
        app.recent.recent_repos = {record.original_path};
        app.recent.recent_repos_file = (dir / "repositories.json").string();
        return InterruptedDeletion{*path, record, taken, false};
    }
    template <typename Step>
    bool at() const {
        return std::holds_alternative<Step>(app.folder_delete.interrupted_step);
    }
    void wait_while_running() {
        // Runs up to 30000 rounds of 2 ms each, about a minute, advancing the deletions once per
        // round. The loop stops on leaving Running or when the rounds run out.
        for (int i = 0; i < 30000 && at<interrupted_deletion::Running>(); ++i) {
            advance_interrupted_deletions(app, std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Button rows in display order, used for button()'s offsets: the normal choice, the out-of-reach
// row, and the rows of the two confirmations.
const std::vector<std::string> kChoice{"放回原路径", "完成删除…", "稍后处理"};
const std::vector<std::string> kAway{"稍后处理", "移除记录…"};
const std::vector<std::string> kForget{"返回", "确认移除记录"};
const std::vector<std::string> kConfirm{"返回", "确认永久删除"};
const std::vector<std::string> kClose{"关闭"};

TEST_F(InterruptedDeletionWindow, FinishingAsksOnceMoreAndTheOutcomeShowsTheNextOne) {
    const InterruptedDeletion found = on_disk(false);
    app.folder_delete.interrupted_deletions = {found, left_by_a_killed_run(false, false)};
    // Finish asks for confirmation first. Back from the confirmation clears the flag, and finish
    // followed by confirm then starts the job under busy.
    click(kChoice, 1);
    ASSERT_TRUE(at<interrupted_deletion::Asking>());
    EXPECT_TRUE(std::get<interrupted_deletion::Asking>(app.folder_delete.interrupted_step).confirming_finish);
    click(kConfirm, 0);
    EXPECT_FALSE(std::get<interrupted_deletion::Asking>(app.folder_delete.interrupted_step).confirming_finish);
    click(kChoice, 1);
    click(kConfirm, 1);
    EXPECT_TRUE(app.op.busy);
    wait_while_running();
    ASSERT_TRUE(at<interrupted_deletion::Finished>());
    EXPECT_FALSE(app.op.busy);
    EXPECT_TRUE(std::get<interrupted_deletion::Finished>(app.folder_delete.interrupted_step).settled);
    // A finished deletion removes the quarantine, its record and the recent entry for the original
    // path.
    EXPECT_FALSE(test::fs::exists(found.record.quarantine_path));
    EXPECT_FALSE(test::fs::exists(found.record_path));
    EXPECT_TRUE(app.recent.recent_repos.empty());
    // Escape does nothing to an outcome but close it; the next one is asked about.
    gui.press_escape();
    draw();
    // Escape drops the settled record from the list, and the remaining record is asked about next.
    ASSERT_EQ(app.folder_delete.interrupted_deletions.size(), 1u);
    EXPECT_TRUE(at<interrupted_deletion::Asking>());
    // Another operation's busy flag is that operation's.
    app.op.busy = true;
    click(kChoice, 2);
    // Deferring leaves busy as the other operation set it, empties the list and names where the
    // quarantine stays.
    EXPECT_TRUE(app.op.busy);
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.empty());
    EXPECT_EQ(app.status.status_text, "隔离目录已保留在 /work/.tovik-delete-7-0；下次启动时会再次提示。");
}

TEST_F(InterruptedDeletionWindow, PutBackWaitsForAnotherOperationAndIsOffOverATakenPath) {
    const InterruptedDeletion found = on_disk(true);
    app.folder_delete.interrupted_deletions = {found};
    // With the original path taken, put back starts nothing and busy stays clear.
    click(kChoice, 0);
    EXPECT_TRUE(at<interrupted_deletion::Asking>());
    EXPECT_FALSE(app.op.busy);

    test::fs::remove(found.record.original_path);
    // The record is rebuilt with taken cleared to match the disk, now that the occupying folder is
    // gone.
    app.folder_delete.interrupted_deletions = {InterruptedDeletion{found.record_path, found.record, false, false}};
    app.op.busy = true;
    // While another operation is busy, put back waits with a message instead of starting.
    click(kChoice, 0);
    EXPECT_TRUE(at<interrupted_deletion::Asking>());
    EXPECT_EQ(app.status.status_text, "有其他操作正在进行，请稍后再处理隔离目录。");
    app.op.busy = false;
    click(kChoice, 0);
    wait_while_running();
    ASSERT_TRUE(at<interrupted_deletion::Finished>());
    // Put back restores the quarantine's file at the original path, removes the record and keeps
    // the recent entry.
    EXPECT_EQ(test::read_file(test::fs::path(found.record.original_path) / "f.txt"), "f");
    EXPECT_FALSE(test::fs::exists(found.record_path));
    EXPECT_EQ(app.recent.recent_repos, std::vector<std::string>{found.record.original_path});
    // Closing the outcome empties the list, since no record is left.
    click(kClose, 0);
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.empty());
}

TEST_F(InterruptedDeletionWindow, OneOutOfReachIsNeverPutBackOrFinished) {
    InterruptedDeletion found = on_disk(false);
    found.unreachable = true;
    app.folder_delete.interrupted_deletions = {found};
    // Answers the dialog does not offer start nothing either.
    for (const InterruptedDeletionClicks clicks :
         {InterruptedDeletionClicks{.put_back = true}, InterruptedDeletionClicks{.finish = true},
          InterruptedDeletionClicks{.confirm_finish = true}}) {
        // The window is settled directly with answers the out-of-reach dialog never shows. Each
        // one leaves the step at Asking, with nothing running and busy clear.
        settle_interrupted_deletion_window(app, clicks, false, std::chrono::steady_clock::now());
        ASSERT_TRUE(at<interrupted_deletion::Asking>());
        EXPECT_FALSE(std::get<interrupted_deletion::Asking>(app.folder_delete.interrupted_step).confirming_finish);
        EXPECT_FALSE(app.op.busy);
    }
    // Deferring leaves the quarantine, its file and the record on disk, and creates nothing at the
    // original path.
    click(kAway, 0);
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.empty());
    EXPECT_EQ(app.status.status_text, "隔离目录已保留在 " + found.record.quarantine_path + "；下次启动时会再次提示。");
    EXPECT_EQ(test::read_file(test::fs::path(found.record.quarantine_path) / "f.txt"), "f");
    EXPECT_TRUE(test::fs::exists(found.record_path));
    EXPECT_FALSE(test::fs::exists(found.record.original_path));
}

// A parent deleted for good looks the same as a drive not mounted: its
// record is only removed once the user confirms, and nothing on disk is
// touched; the quarantine is there, whole, when its parent comes back.
TEST_F(InterruptedDeletionWindow, OneOutOfReachHasItsRecordRemovedOnlyOnConfirmation) {
    InterruptedDeletion shown = on_disk(false);
    const test::fs::path parent = dir / "work";
    const test::fs::path away = dir / "work-away";
    // Renaming the parent puts the quarantine truly out of reach.
    test::fs::rename(parent, away);
    // The search finds it out of reach, as the next start does.
    InterruptedDeletion found = shown;
    found.unreachable = true;
    app.folder_delete.interrupted_deletions = {found};
    // A confirmation the dialog has not asked for removes nothing.
    settle_interrupted_deletion_window(app, {.confirm_forget = true}, false, std::chrono::steady_clock::now());
    EXPECT_FALSE(app.op.busy);
    EXPECT_TRUE(test::fs::exists(found.record_path));

    // Remove-record asks once. Back clears the flag and keeps the record.
    click(kAway, 1);
    ASSERT_TRUE(at<interrupted_deletion::Asking>());
    EXPECT_TRUE(std::get<interrupted_deletion::Asking>(app.folder_delete.interrupted_step).confirming_forget);
    click(kForget, 0);
    EXPECT_FALSE(std::get<interrupted_deletion::Asking>(app.folder_delete.interrupted_step).confirming_forget);
    EXPECT_TRUE(test::fs::exists(found.record_path));
    click(kAway, 1);
    // Confirming removes only the record. The outcome names the quarantine path so the user can
    // find it later.
    click(kForget, 1);
    wait_while_running();
    ASSERT_TRUE(at<interrupted_deletion::Finished>());
    EXPECT_FALSE(app.op.busy);
    const auto& done = std::get<interrupted_deletion::Finished>(app.folder_delete.interrupted_step);
    EXPECT_TRUE(done.settled);
    EXPECT_NE(done.message.find(found.record.quarantine_path), std::string::npos) << done.message;
    EXPECT_FALSE(test::fs::exists(found.record_path));
    // Its recent entry stays with the folder that may come back.
    EXPECT_EQ(app.recent.recent_repos, std::vector<std::string>{found.record.original_path});
    click(kClose, 0);
    EXPECT_TRUE(app.folder_delete.interrupted_deletions.empty());

    // Renaming the parent back shows the quarantine untouched and nothing put back.
    test::fs::rename(away, parent);
    EXPECT_EQ(test::read_file(test::fs::path(found.record.quarantine_path) / "f.txt"), "f");
    EXPECT_FALSE(test::fs::exists(found.record.original_path));
}

// The place comes back between the dialog and the confirmation: the record
// stays and the dialog offers putting back and finishing instead.
TEST_F(InterruptedDeletionWindow, OneWhosePlaceComesBackBeforeTheConfirmationIsKeptAndOfferedAgain) {
    // Out of reach when the start looked; on disk again by the confirmation.
    InterruptedDeletion found = on_disk(false);
    // Flagged out of reach while the files are in fact on disk, as happens when the parent comes
    // back after the start looked.
    found.unreachable = true;
    app.folder_delete.interrupted_deletions = {found};
    click(kAway, 1);
    click(kForget, 1);
    wait_while_running();
    // The job finds the place reachable again. The step returns to Asking with came_back set, the
    // flag is cleared, and the record and files stay.
    ASSERT_TRUE(at<interrupted_deletion::Asking>());
    EXPECT_TRUE(std::get<interrupted_deletion::Asking>(app.folder_delete.interrupted_step).came_back);
    EXPECT_FALSE(app.folder_delete.interrupted_deletions.front().unreachable);
    EXPECT_FALSE(app.op.busy);
    EXPECT_TRUE(test::fs::exists(found.record_path));
    EXPECT_EQ(test::read_file(test::fs::path(found.record.quarantine_path) / "f.txt"), "f");
    // Removing the record is not offered any more; putting back is.
    settle_interrupted_deletion_window(app, {.forget = true}, false, std::chrono::steady_clock::now());
    // A forget answer now leaves confirming_forget unset, since the record is within reach.
    EXPECT_FALSE(std::get<interrupted_deletion::Asking>(app.folder_delete.interrupted_step).confirming_forget);
    // Put back then works as it does for any reachable record.
    click(kChoice, 0);
    wait_while_running();
    ASSERT_TRUE(at<interrupted_deletion::Finished>());
    EXPECT_EQ(test::read_file(test::fs::path(found.record.original_path) / "f.txt"), "f");
    EXPECT_FALSE(test::fs::exists(found.record_path));
}

}  // namespace
}  // namespace tovik
