// Waiting on a child without polling: the wait ends at the child's end, at a
// raised wake event or at the deadline, whichever comes first.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_support.hpp"

namespace tovik::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

ChildProcess start_child(const std::vector<std::string>& args) {
    static test::TempDir dir("tovik-process");
    SpawnRequest request;
    request.program = test::test_child_program();
    request.args = args;
    request.working_dir = dir.str();
    request.environment = current_environment();
    Result<ChildProcess> child = ChildProcess::spawn(request);
    if (!child) throw std::runtime_error(child.error());
    return std::move(child).value();
}

WakeEvent make_wake() {
    Result<WakeEvent> wake = WakeEvent::create();
    if (!wake) throw std::runtime_error(wake.error());
    return std::move(wake).value();
}

TEST(ChildWait, EndsWhenTheChildEndsWithItsExitCode) {
    ChildProcess child = start_child({"exit", "7"});
    const WakeEvent wake = make_wake();
    const auto start = Clock::now();
    const PollResult result = child.wait_until(start + std::chrono::seconds(30), wake);
    EXPECT_EQ(result.state, PollState::Exited);
    EXPECT_EQ(result.exit_code, 7u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST(ChildWait, EndsAtTheDeadlineAndNotBefore) {
    ChildProcess child = start_child({"sleep"});
    const WakeEvent wake = make_wake();
    const auto start = Clock::now();
    const PollResult result = child.wait_until(start + milliseconds(150), wake);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(result.state, PollState::Running);
    EXPECT_GE(elapsed, milliseconds(150));
    EXPECT_LT(elapsed, milliseconds(1500));
    EXPECT_FALSE(wake.raised());
}

TEST(ChildWait, ARaisedWakeEndsTheWaitAndStaysRaised) {
    ChildProcess child = start_child({"sleep"});
    const WakeEvent wake = make_wake();
    const auto start = Clock::now();
    std::thread raiser([&wake] {
        std::this_thread::sleep_for(milliseconds(100));
        wake.raise();
    });
    const PollResult result = child.wait_until(start + std::chrono::seconds(30), wake);
    raiser.join();
    EXPECT_EQ(result.state, PollState::Running);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(wake.raised());
    // A second wait returns at once: the event is still raised.
    const auto again = Clock::now();
    EXPECT_EQ(child.wait_until(again + std::chrono::seconds(30), wake).state, PollState::Running);
    EXPECT_LT(Clock::now() - again, std::chrono::seconds(5));

    child.terminate_tree();
    EXPECT_EQ(child.wait().state, PollState::Exited);
}

}  // namespace
}  // namespace tovik::platform
