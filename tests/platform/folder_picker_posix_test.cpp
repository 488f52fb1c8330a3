// The folder picker with stand-in dialogs. The picker needs a display; this
// test process sets one (each test case runs in a process of its own, before
// any other thread exists).
#include "platform/desktop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;

// A dialog that prints `output` and exits with `code`, after saving its
// arguments next to it.
std::vector<std::string> dialog(const TempDir& dir, const std::string& output, int code) {
    return {"/bin/sh", "-c",
            "printf '%s\\n' \"$@\" > \"$0\"; printf '%s\\n' '" + output + "'; exit " + std::to_string(code),
            (dir / "args").string()};
}

class FolderPicker : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("DISPLAY", ":99", 1); }
};

TEST_F(FolderPicker, ZenityChoosesAFolder) {
    TempDir dir("tovik-picker");
    DesktopLaunchers launchers;
    launchers.zenity = dialog(dir, "/home/u/项目 a", 0);
    launchers.kdialog = {"tovik-no-such-kdialog"};
    FolderPick pick = pick_folder("选择 Git 仓库", launchers);
    EXPECT_EQ(pick.outcome, FolderPickOutcome::Chosen);
    EXPECT_EQ(pick.path, "/home/u/项目 a");
    EXPECT_EQ(test::read_file(dir / "args"), "--file-selection\n--directory\n--title=选择 Git 仓库\n");
}

TEST_F(FolderPicker, CancelIsNotAFallback) {
    TempDir dir("tovik-picker");
    DesktopLaunchers launchers;
    launchers.zenity = dialog(dir, "", 1);
    launchers.kdialog = {"/bin/false"};
    EXPECT_EQ(pick_folder("t", launchers).outcome, FolderPickOutcome::Cancelled);
}

TEST_F(FolderPicker, KdialogWhenZenityIsMissing) {
    TempDir dir("tovik-picker");
    DesktopLaunchers launchers;
    launchers.zenity = {"tovik-no-such-zenity"};
    launchers.kdialog = dialog(dir, "/srv/repo", 0);
    FolderPick pick = pick_folder("选择 Git 仓库", launchers);
    EXPECT_EQ(pick.outcome, FolderPickOutcome::Chosen);
    EXPECT_EQ(pick.path, "/srv/repo");
    EXPECT_EQ(test::read_file(dir / "args"), "--title\n选择 Git 仓库\n--getexistingdirectory\n");
}

TEST_F(FolderPicker, UnavailableWhenNoDialogWorks) {
    DesktopLaunchers launchers;
    launchers.zenity = {"tovik-no-such-zenity"};
    launchers.kdialog = {"/bin/sh", "-c", "exit 3"};
    EXPECT_EQ(pick_folder("t", launchers).outcome, FolderPickOutcome::Unavailable);
}

TEST_F(FolderPicker, UnavailableWithoutADisplay) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    TempDir dir("tovik-picker");
    DesktopLaunchers launchers;
    launchers.zenity = dialog(dir, "/x", 0);
    EXPECT_EQ(pick_folder("t", launchers).outcome, FolderPickOutcome::Unavailable);
}

}  // namespace
}  // namespace tovik::platform
