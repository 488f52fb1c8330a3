// Launching without a shell, on both platforms: the stand-in child records
// its process ids in the file it is handed, so the file appearing under its
// exact name shows that the name arrived as one argument.
#include "platform/desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik::platform {
namespace {

using test::TempDir;

// The file's first line once the writer has ended it; empty when no whole
// line came within the deadline.
std::string wait_for_line(const test::fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = test::read_file(path);
        if (const size_t end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

void stop_process(unsigned long pid) {
#ifdef _WIN32
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

TEST(Desktop, TheTargetArrivesAsOneArgumentWhateverItHolds) {
    TempDir dir("tovik-desktop");
    const test::fs::path target = dir.path() / "a & b %PATH% ;c^ 'd'.pid";
    DesktopLaunchers launchers;
    launchers.opener = {test::test_child_program(), "hang"};

    ASSERT_TRUE(open_with_default_program(target.string(), launchers));
    const std::string line = wait_for_line(target);
    ASSERT_FALSE(line.empty()) << "the child did not receive the path whole";
    // The file's name is the whole target, so nothing was split off, and no
    // other file appeared beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : test::fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);

    std::istringstream in(line);
    unsigned long child = 0, copy = 0;
    in >> child >> copy;
    EXPECT_NE(child, 0u);
    if (child) stop_process(child);
    if (copy) stop_process(copy);
}

TEST(Desktop, AProgramThatCannotStartIsReportedWithItsName) {
    DesktopLaunchers launchers;
    launchers.opener = {"tovik-no-such-launcher"};
    Status opened = open_with_default_program("anything", launchers);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(starts_with(opened.error(), "无法调用 tovik-no-such-launcher：")) << opened.error();
    EXPECT_NE(opened.error().find("(os error "), std::string::npos) << opened.error();
}

TEST(Desktop, DefaultOpenCommand) {
#ifdef _WIN32
    EXPECT_EQ(default_open_command("C:\\a b.txt", system_launchers()),
              (LaunchCommand{"ShellExecuteExW", {"C:\\a b.txt"}, true}));
#else
    EXPECT_EQ(default_open_command("/a b.txt", system_launchers()), (LaunchCommand{"xdg-open", {"/a b.txt"}, false}));
#endif
    DesktopLaunchers launchers;
    launchers.opener = {"opener", "--flag"};
    EXPECT_EQ(default_open_command("x", launchers), (LaunchCommand{"opener", {"--flag", "x"}, false}));
}

}  // namespace
}  // namespace tovik::platform
