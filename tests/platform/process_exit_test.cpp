// The program's last word to its git children, on real processes: every
// child started to be ended at exit is, with what it started, and none
// starts after it; a child started for the user runs on. The last word
// holds for the rest of the process, so this file has one test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "git/git_runner.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

ChildProcess start_child(const std::vector<std::string>& args, bool end_at_exit) {
    SpawnRequest request;
    request.program = test::test_child_program();
    request.args = args;
    request.working_dir = test::utf8_text(test::test_home());
    request.environment = current_environment();
    request.end_at_exit = end_at_exit;
    Result<ChildProcess> child = ChildProcess::spawn(request);
    if (!child) throw std::runtime_error(child.error());
    return std::move(child).value();
}

#ifndef _WIN32
// Waits up to `limit` for a file the child makes once it is ready.
bool appears(const TempDir& dir, const std::string& name, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (std::filesystem::exists(dir / name)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}
#endif

PollResult wait_briefly(ChildProcess& child) {
    Result<WakeEvent> never = WakeEvent::create();
    if (!never) throw std::runtime_error(never.error());
    return child.wait_until(std::chrono::steady_clock::now() + 10s, *never);
}

TEST(ChildrenAtExit, AreEndedWithWhatTheyStartedWhileTheUsersRunOnAndNoneStartsAfter) {
    TempDir dir;
    ChildProcess git_like = start_child({"hang", (dir / "git").string()}, true);
    ChildProcess users = start_child({"hang", (dir / "user").string()}, false);
    const auto [git_child, git_grandchild] = test::wait_for_hanging_pids((dir / "git").string());
    const auto [user_child, user_grandchild] = test::wait_for_hanging_pids((dir / "user").string());
    ASSERT_GT(git_grandchild, 0);
    ASSERT_GT(user_grandchild, 0);
#ifndef _WIN32
    // One that removes its file when asked to end, as git removes its lock
    // files, and one that does not listen.
    ChildProcess trapping = start_child({"trap", (dir / "lock").string()}, true);
    ChildProcess deaf = start_child({"deaf", (dir / "deaf").string()}, true);
    ASSERT_TRUE(appears(dir, "lock", 10s));
    ASSERT_TRUE(appears(dir, "deaf", 10s));
#endif

    const auto start = std::chrono::steady_clock::now();
    end_children_at_exit(kChildEndGrace);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kChildEndGrace + 2s);

    EXPECT_EQ(wait_briefly(git_like).state, PollState::Exited);
    EXPECT_TRUE(test::both_gone_soon(git_child, git_grandchild));
#ifndef _WIN32
    const PollResult trapped = wait_briefly(trapping);
    EXPECT_EQ(trapped.state, PollState::Exited);
    EXPECT_EQ(trapped.exit_code, 0u) << "stopped outright before it was asked";
    EXPECT_FALSE(std::filesystem::exists(dir / "lock"));
    const PollResult stopped = wait_briefly(deaf);
    EXPECT_EQ(stopped.state, PollState::Exited);
    EXPECT_EQ(stopped.exit_code, 128u + 9u);
#endif

    EXPECT_EQ(users.try_wait().state, PollState::Running);
    EXPECT_TRUE(test::process_alive(user_grandchild));

    // No git run starts any more; other programs still do.
    Result<GitOutput> late = run_program_process(test::test_child_program(), dir.str(), {"exit", "0"}, {}, 60);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().rfind("无法启动 Git：", 0), 0u) << late.error();
    ChildProcess other = start_child({"exit", "3"}, false);
    const PollResult other_end = wait_briefly(other);
    EXPECT_EQ(other_end.state, PollState::Exited);
    EXPECT_EQ(other_end.exit_code, 3u);

    users.terminate_tree();
    (void)users.wait();
    EXPECT_TRUE(test::both_gone_soon(user_child, user_grandchild));
}

}  // namespace
}  // namespace tovik::platform
