// Waiting on a child without polling: the wait ends at the child's end, at a
// raised wake event or at the deadline, whichever comes first.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#ifdef __linux__
#include <unistd.h>
#include <sys/syscall.h>
#endif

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

// The calling thread as the system's list of this process's threads names
// it; 0 where there is no such list to read.
long this_thread_id() {
#ifdef __linux__
    return static_cast<long>(::syscall(SYS_gettid));
#else
    return 0;
#endif
}

// Whether the thread sleeps in the system, blocked in a wait. Linux shows it
// in /proc; where nothing shows it, it counts as sleeping.
bool thread_sleeps(long id) {
#ifdef __linux__
    // "tid (comm) state ..."; comm may hold spaces and ")".
    const std::string stat = test::read_file("/proc/self/task/" + std::to_string(id) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
#else
    (void)id;
    return true;
#endif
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
    // The raise comes once this thread sleeps in the wait, so the wait has to
    // notice it, rather than find it raised on the way in.
    std::atomic<bool> waiting{false};
    const long waiter = this_thread_id();
    std::thread raiser([&wake, &waiting, waiter] {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && !(waiting.load() && thread_sleeps(waiter)))
            std::this_thread::sleep_for(milliseconds(1));
        wake.raise();
    });
    waiting.store(true);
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
