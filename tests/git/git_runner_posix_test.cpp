// A git whose own children outlive it: the run never waits on them for
// longer than a bounded drain of the pipes.
#include "git/git_runner.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A script standing in for git; `pid_file` receives the id of what it left behind.
std::string script(const TempDir& dir, const std::string& body) {
    const std::string path = (dir / "fake-git").string();
    test::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

long left_behind(const TempDir& dir) {
    long pid = 0;
    std::ifstream(dir / "pid") >> pid;
    return pid;
}

bool gone_soon(long pid) {
    for (int i = 0; i < 100; ++i) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
        const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(GitRunnerPosix, AChildLeftInTheGroupIsStoppedAfterTheDrainAndTheOutputKept) {
    TempDir dir;
    const std::string program = script(dir, "echo fetched\nsleep 300 &\necho $! > \"" + (dir / "pid").string() +
                                                "\"\necho done >&2\nexit 0\n");
    const auto start = std::chrono::steady_clock::now();
    Result<GitOutput> out = run_program_process(program, dir.str(), {}, {}, 60);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 0u);
    EXPECT_EQ(out->stdout_bytes, "fetched\n");
    EXPECT_EQ(out->stderr_bytes, "done\n");
    EXPECT_GE(elapsed, kReaderDrainBound);
    EXPECT_LT(elapsed, kReaderDrainBound + 1500ms);
    const long pid = left_behind(dir);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(gone_soon(pid));
}

// The child's last output can still sit in its pipe when it ends; a reader
// busy for longer than the drain bound with what it read (here its first
// piece), and then reading the rest, is behind, not held up by anyone.
TEST(GitRunnerPosix, AReaderStillBusyAfterTheChildEndedGetsItsOutputWhole) {
    TempDir dir;
    const std::string program = script(dir, "head -c 600000 /dev/zero\nexit 0\n");
    uint64_t received = 0;
    StreamCaps caps;
    caps.stdout_sink = [&received](std::string_view piece) {
        if (received == 0) std::this_thread::sleep_for(2 * kReaderDrainBound + 500ms);
        received += piece.size();
    };
    Result<CappedGitOutput> out = run_program_process_capped(program, dir.str(), {}, {}, 60, caps);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->output.exit_code, 0u);
    EXPECT_EQ(received, 600000u);
}

TEST(GitRunnerPosix, AProcessThatLeftTheGroupCannotHoldTheRunPastItsBound) {
    TempDir dir;
    const std::string program =
        script(dir, "setsid sleep 300 &\necho $! > \"" + (dir / "pid").string() + "\"\nexit 0\n");
    const auto start = std::chrono::steady_clock::now();
    Result<GitOutput> out = run_program_process(program, dir.str(), {}, {}, 60);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long pid = left_behind(dir);
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kPipeHeldOpenText);
    EXPECT_LT(elapsed, 2 * kReaderDrainBound + 1500ms);
}

TEST(GitRunnerPosix, AtTheTimeLimitAProcessThatLeftTheGroupDoesNotHoldTheRun) {
    TempDir dir;
    const std::string program =
        script(dir, "setsid sleep 300 &\necho $! > \"" + (dir / "pid").string() + "\"\nsleep 300\n");
    const auto start = std::chrono::steady_clock::now();
    Result<GitOutput> out = run_program_process(program, dir.str(), {}, {}, 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long pid = left_behind(dir);
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Git 操作超过 1 秒，已停止以避免界面一直等待。");
    EXPECT_LT(elapsed, 1s + kReaderDrainBound + 1500ms);
}

}  // namespace
}  // namespace tovik
