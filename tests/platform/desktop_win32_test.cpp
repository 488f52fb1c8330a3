// The desktop calls of Windows that can run without a display: the shell's
// association launch, the file manager's item lookup, file addresses and
// the search for a launcher. (The folder dialog needs a display.)
#include "platform/desktop.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;

TEST(Win32Desktop, FileUriOfWindowsPaths) {
    EXPECT_EQ(file_uri("C:\\a b\\c.txt"), "file:///C:/a%20b/c.txt");
    EXPECT_EQ(file_uri("\\\\?\\C:\\仓库\\x,y"), "file:///C:/%E4%BB%93%E5%BA%93/x%2Cy");
}

TEST(Win32Desktop, ShellLaunchOfAProgramAndOfAMissingFile) {
    // An .exe's association is to run it: the child exits at once (no mode).
    const std::string child = test::test_child_program();
    EXPECT_TRUE(open_with_default_program(child, system_launchers()));
    // The extended-length form that canonical paths have is accepted too.
    Status extended = open_with_default_program("\\\\?\\" + child, system_launchers());
    EXPECT_TRUE(extended) << extended.error();

    TempDir dir;
    Status missing = open_with_default_program((dir / "missing.txt").string(), system_launchers());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(starts_with(missing.error(), "无法调用 ShellExecuteExW：")) << missing.error();
    EXPECT_TRUE(ends_with(missing.error(), " (os error 2)")) << missing.error();
}

TEST(Win32Desktop, FileManagerRefusesAMissingItem) {
    TempDir dir;
    Status shown = show_in_file_manager((dir / "missing" / "x.txt").string(), system_launchers());
    ASSERT_FALSE(shown);
    EXPECT_TRUE(starts_with(shown.error(), "无法调用 explorer：")) << shown.error();
    EXPECT_NE(shown.error().find(" (os error "), std::string::npos) << shown.error();
}

TEST(Win32Desktop, LaunchersAreFoundOnAbsolutePathEntriesOnly) {
    TempDir dir;
    // A launcher in the current folder is not found by its bare name.
    test::write_file(dir / "tovik-local-launcher.exe", test::read_file(test::test_child_program()));
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(dir.path().wstring().c_str());
    Status local = spawn_detached("tovik-local-launcher", {"exit", "0"});
    SetCurrentDirectoryW(saved);
    ASSERT_FALSE(local);
    EXPECT_TRUE(ends_with(local.error(), " (os error 2)")) << local.error();
    // By its absolute path it starts.
    EXPECT_TRUE(spawn_detached((dir / "tovik-local-launcher.exe").string(), {"exit", "0"}));
}

}  // namespace
}  // namespace tovik::platform
