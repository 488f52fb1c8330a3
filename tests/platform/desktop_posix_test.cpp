// The POSIX desktop calls with stand-in launchers that record the argument
// vector they receive (NUL-separated), so a test sees exactly what xdg-open
// or dbus-send would get.
#include "platform/desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_support.hpp"
#include "util/text.hpp"
#include "util/worker_launcher.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;
namespace fs = test::fs;

// A launcher that writes its arguments to `record`, then renames it into
// place, so the file appears complete.
std::vector<std::string> recorder(const fs::path& record, int exit_code = 0) {
    return {"/bin/sh", "-c",
            "printf '%s\\0' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; exit " + std::to_string(exit_code),
            record.string()};
}

std::vector<std::string> recorded_args(const fs::path& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (!fs::exists(record, ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(record, ec)) return {"(nothing recorded)"};
    const std::string bytes = test::read_file(record);
    std::vector<std::string> args;
    for (std::string_view piece : split(bytes, '\0')) args.emplace_back(piece);
    if (!args.empty() && args.back().empty()) args.pop_back();  // after the last NUL
    return args;
}

TEST(DesktopPosix, OpenerGetsTheTargetAsItsOnlyArgument) {
    TempDir dir("tovik-desktop");
    const std::string target = dir.str() + "/a & b %HOME% $(touch pwned) `id`; \"q\" 'r'\n中文.txt";
    DesktopLaunchers launchers;
    launchers.opener = recorder(dir / "record");
    ASSERT_TRUE(open_with_default_program(target, launchers));
    EXPECT_EQ(recorded_args(dir / "record"), std::vector<std::string>{target});
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(DesktopPosix, FileUriEncodesEverythingButUnreservedCharactersAndSlashes) {
    EXPECT_EQ(file_uri("/tmp/a b,c&d%e/中.txt"), "file:///tmp/a%20b%2Cc%26d%25e/%E4%B8%AD.txt");
    EXPECT_EQ(file_uri("/x-y_z.~/"), "file:///x-y_z.~/");
}

TEST(DesktopPosix, FileManagerIsAskedOverDBusWithTheUriAsOneArgument) {
    TempDir dir("tovik-desktop");
    const std::string file = dir.str() + "/x, y & %z.txt";
    DesktopLaunchers launchers;
    launchers.bus_sender = recorder(dir / "bus");
    launchers.opener = recorder(dir / "opened");
    ASSERT_TRUE(show_in_file_manager(file, launchers));
    const std::vector<std::string> expected = {"--session",
                                               "--print-reply",
                                               "--reply-timeout=15000",
                                               "--dest=org.freedesktop.FileManager1",
                                               "--type=method_call",
                                               "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1.ShowItems",
                                               "array:string:" + file_uri(file),
                                               "string:"};
    EXPECT_EQ(recorded_args(dir / "bus"), expected);
    // The watch on the sender decides once it has reaped it, and a folder it
    // opened would be watched in turn until that opener ends: once no
    // worker runs, whatever was going to be opened has been.
    ASSERT_TRUE(worker_launcher().wait_until_idle(std::chrono::seconds(20)));
    EXPECT_FALSE(fs::exists(dir / "opened")) << "the folder was opened although the file manager answered";
}

TEST(DesktopPosix, WithoutAFileManagerTheFolderIsOpened) {
    TempDir dir("tovik-desktop");
    fs::create_directories(dir / "sub folder");
    DesktopLaunchers launchers;
    launchers.bus_sender = recorder(dir / "bus", 1);
    launchers.opener = recorder(dir / "opened");
    ASSERT_TRUE(show_in_file_manager(dir.str() + "/sub folder/f.txt", launchers));
    EXPECT_EQ(recorded_args(dir / "opened"), std::vector<std::string>{dir.str() + "/sub folder"});

    // No D-Bus sender at all: the folder is opened at once.
    launchers.bus_sender = {"tovik-no-such-dbus-send"};
    launchers.opener = recorder(dir / "opened-2");
    ASSERT_TRUE(show_in_file_manager(dir.str() + "/sub folder/f.txt", launchers));
    EXPECT_EQ(recorded_args(dir / "opened-2"), std::vector<std::string>{dir.str() + "/sub folder"});
}

}  // namespace
}  // namespace tovik::platform
