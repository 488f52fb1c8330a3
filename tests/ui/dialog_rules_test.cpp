/*
 * Checks the rules behind the error and notice dialogs and the status bar: how a message chooses
 * the error dialog's heading, body and offered buttons, the widths and text height chosen for a
 * given size, and that the status bar shows only the first line.
 */
#include "ui/dialog_rules.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ErrorDialog, HeadingBodyAndButtons) {
    struct Case {
        std::string message;
        bool init_candidate;
        std::string heading;
        std::string body;
        bool offer_init;
        bool offer_clone;
    };
    // A known prefix counts only at the start of a message: the upstream hint inside a pull
    // failure keeps the pull heading, while at the start it gets its own heading and is dropped
    // from the body.
    const Case cases[] = {
        {"操作已完成，但仓库状态刷新失败：x", false, "操作已完成，刷新失败", "操作已完成，但仓库状态刷新失败：x", false, false},
        {"拉取失败：分支上游提示：y", false, "拉取失败", "拉取失败：分支上游提示：y", false, false},
        {"分支上游提示：请设置上游", false, "检查本地分支的上游", "请设置上游", false, false},
        {"所选文件夹不是 Git 仓库：/x\n\n…", true, "无法打开仓库", "所选文件夹不是 Git 仓库：/x\n\n…", true, true},
        {"所选文件夹不是 Git 仓库：/x", false, "无法打开仓库", "所选文件夹不是 Git 仓库：/x", false, true},
        {"操作已完成", false, "操作失败", "操作已完成", false, false},  // shorter than the refresh prefix
        {"拉取失败", false, "操作失败", "拉取失败", false, false},
    };
    for (const Case& c : cases) {
        const ErrorDialogInputs in = error_dialog_inputs(c.message, c.init_candidate);
        EXPECT_EQ(error_dialog_heading(in), c.heading) << c.message;
        EXPECT_EQ(error_dialog_body(in), c.body) << c.message;
        EXPECT_EQ(in.offer_init, c.offer_init) << c.message;
        // Clone is offered whenever the message says the folder is not a repository; init only
        // when the caller also marks the folder as a candidate.
        EXPECT_EQ(in.not_a_repository, c.offer_clone) << c.message;
    }
}

TEST(ErrorDialog, Widths) {
    // Small sizes are raised to a floor and large ones capped, notice dialogs at a lower width
    // than error dialogs.
    EXPECT_EQ(error_dialog_width(200), 240);
    EXPECT_EQ(error_dialog_width(500), 452);
    EXPECT_EQ(error_dialog_width(3000), 620);
    EXPECT_EQ(notice_dialog_width(3000), 520);
    EXPECT_EQ(error_dialog_max_text_height(100), 120);
    EXPECT_FLOAT_EQ(error_dialog_max_text_height(1000), 550);
}

TEST(StatusBar, ShowsOnlyTheFirstLine) {
    // Both characters of a "\r\n" end are dropped, and a message starting with a newline shows an
    // empty line.
    EXPECT_EQ(status_first_line("正在克隆\r\n第二行"), "正在克隆");
    EXPECT_EQ(status_first_line("一行"), "一行");
    EXPECT_EQ(status_first_line(""), "");
    EXPECT_EQ(status_first_line("\nx"), "");
}

}  // namespace
}  // namespace tovik
