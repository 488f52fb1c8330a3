// The folder-deletion dialog on headless frames: its lines for each state
// and step, the forward button's conditions, and Escape or a backdrop click
// doing nothing while the deletion runs.
#include "folder_delete/folder_delete_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/app.hpp"
#include "app/folder_delete_host_view.hpp"
#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

using test::HeadlessGui;
using test::logged_lines;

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
    EXPECT_EQ(dialog_log(gui, task), "永久删除本地文件夹\n正在核对文件夹内容和关联工作区…\n此阶段不会删除文件。\n[ 取消 ]");
    task = folder_delete::Running{make_channel<FolderDeleteMessage>().second};
    EXPECT_EQ(dialog_log(gui, task), "永久删除本地文件夹\n正在删除文件夹…\n请等待结果，不要同时用其他程序操作此目录。");
    task = folder_delete::Finished{"消息", false};
    EXPECT_EQ(dialog_log(gui, task), "永久删除本地文件夹\n未能完成删除\n消息\n[ 关闭 ]");

    task = confirming(true, true);
    std::string log = dialog_log(gui, task);
    EXPECT_EQ(log, "永久删除本地文件夹\n第 1 / 3 步：核对文件夹目录\n文件夹名称：proj\n实际将删除的文件夹：\n/work/proj\n"
                   "最近仓库列表中的路径：/work/proj/\n[ 复制完整路径 ]\n已核对 3 个文件，约 1234 字节；确认期间如目录或文件变化，删除会中止。\n"
                   "将删除磁盘上的整个文件夹及全部内容。若只想清理列表记录，请取消后选择“从最近仓库移除（保留文件）”。\n"
                   "[ ] 我已核对完整文件夹路径\n[ 取消，保留文件夹 ] [ 确认，下一步 ]");
    std::get<folder_delete::Confirming>(task).step = 1;
    log = dialog_log(gui, task);
    EXPECT_NE(log.find("检测到未提交的工作区变更；这些内容也会被删除。"), std::string::npos);
    EXPECT_NE(log.find("[ ] 我理解删除范围，仍要永久删除整个文件夹"), std::string::npos);

    task = confirming(true, false);
    std::get<folder_delete::Confirming>(task).step = 1;
    EXPECT_EQ(dialog_log(gui, task).find("检测到未提交的工作区变更"), std::string::npos);

    task = confirming(false, false);
    std::get<folder_delete::Confirming>(task).step = 1;
    log = dialog_log(gui, task);
    EXPECT_NE(log.find("此文件夹没有 .git，不是独立的 Git 仓库。"), std::string::npos);
    EXPECT_NE(log.find("这是没有 .git 的普通项目文件夹。其所有文件"), std::string::npos);

    std::get<folder_delete::Confirming>(task).step = 2;
    log = dialog_log(gui, task);
    EXPECT_NE(log.find("第 3 / 3 步：输入完整路径"), std::string::npos);
    EXPECT_TRUE(log.ends_with("[ 取消，保留文件夹 ] [ 确认永久删除整个文件夹 ]")) << log;
}

TEST(FolderDeleteDialog, TheForwardButtonFollowsItsConditions) {
    folder_delete::Confirming c = confirming(true, false);
    EXPECT_FALSE(delete_step_enabled(c));
    c.reviewed = true;
    EXPECT_TRUE(delete_step_enabled(c));
    advance_delete_step(c);
    EXPECT_EQ(c.step, 1);
    EXPECT_FALSE(delete_step_enabled(c));
    c.understood = true;
    c.typed_path = "left over";
    advance_delete_step(c);
    EXPECT_EQ(c.step, 2);
    EXPECT_EQ(c.typed_path, "");
    for (const char* typed : {"/work/proj ", "/work/Proj", "/work//proj", "/work/proj/"}) {
        c.typed_path = typed;
        EXPECT_FALSE(delete_step_enabled(c)) << typed;
        EXPECT_FALSE(deletion_confirmed(c)) << typed;
    }
    c.typed_path = "/work/proj";
    EXPECT_TRUE(deletion_confirmed(c));
    c.understood = false;
    EXPECT_FALSE(deletion_confirmed(c));
}

TEST(FolderDeleteDialog, NothingClosesItWhileTheDeletionRunsEscapeDoesBefore) {
    HeadlessGui gui;
    App app;
    app.op.busy = true;
    auto frame = [&] { gui.frame([&] { host_folder_delete_window(app, gui.port); }); };
    auto [sender, receiver] = make_channel<FolderDeleteMessage>();
    app.folder_delete.folder_delete_task = folder_delete::Running{std::move(receiver)};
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
    gui.press_escape();
    frame();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.folder_delete.folder_delete_task));
    EXPECT_FALSE(app.op.busy);
    EXPECT_EQ(app.status.status_text, "已取消删除，文件夹未修改。");
}

}  // namespace
}  // namespace tovik
