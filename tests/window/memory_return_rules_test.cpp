#include "window/memory_return_rules.hpp"

#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr size_t kMb = 1u << 20;

// An allocator whose free space the test sets; a hand-back leaves
// `free_after_return` free.
struct FakeAllocator {
    std::mutex mutex;
    std::optional<size_t> free = 0;
    size_t free_after_return = 0;
    int returns = 0;

    AllocatorCalls calls() {
        return AllocatorCalls{[this] {
                                  std::lock_guard<std::mutex> lock(mutex);
                                  return free;
                              },
                              [this] {
                                  std::lock_guard<std::mutex> lock(mutex);
                                  ++returns;
                                  if (free) free = free_after_return;
                              }};
    }
};

// The rules of when, step by step: each step paints a frame or not, sets
// the allocator's free space and steps at a time from the start; a
// hand-back started is waited for before the next step.
TEST(FreeMemoryReturn, HandsBackAtMostEveryTenSecondsAfterAPaintedFrameWhenFreeSpaceGrew) {
    struct Step {
        int at_seconds;
        bool painted;
        std::optional<size_t> free;
        bool starts;
        int returns_after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"not during start-up, then the first whatever is free",
         {{5, true, 0, false, 0}, {9, false, 0, false, 0}, {10, false, 0, true, 1}}},
        {"only after a painted frame",
         {{20, false, 100 * kMb, false, 0}, {21, true, 100 * kMb, true, 1}, {40, false, 100 * kMb, false, 1}}},
        {"at most every ten seconds after the last look",
         {{10, true, 0, true, 1}, {19, true, 50 * kMb, false, 1}, {20, true, 50 * kMb, true, 2}}},
        // After a hand-back 1 MB stays free: 4.5 MB more is below 1 + 4 and
        // changes nothing; 0.5 MB is the new lowest; 4.6 MB is 4 above it.
        {"only when free space grew by 4 MB over its lowest since the last hand-back",
         {{10, true, 0, true, 1},
          {20, true, 4 * kMb + kMb / 2, true, 1},
          {30, true, kMb / 2, true, 1},
          {40, true, 4 * kMb + kMb * 6 / 10, true, 2}}},
        {"every time where the allocator does not say what is free",
         {{10, true, std::nullopt, true, 1}, {20, true, std::nullopt, true, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAllocator allocator;
        allocator.free_after_return = kMb;
        WorkerLauncher launcher;
        const Clock::time_point start = Clock::now();
        FreeMemoryReturn memory(allocator.calls(), launcher, start);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at_seconds);
            {
                std::lock_guard<std::mutex> lock(allocator.mutex);
                allocator.free = step.free;
            }
            if (step.painted) memory.painted();
            EXPECT_EQ(memory.step(start + seconds(step.at_seconds)), step.starts);
            ASSERT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
            std::lock_guard<std::mutex> lock(allocator.mutex);
            EXPECT_EQ(allocator.returns, step.returns_after);
        }
    }
}

// The frame never waits for the allocator: the hand-back runs on a worker
// of the launcher it was given (which the program's exit waits for), a
// frame due while it still runs starts no second one, and the next due
// frame after it ends does.
TEST(FreeMemoryReturn, HandsBackOnAWorkerAndOneAtATime) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    int returns = 0;
    AllocatorCalls calls{[] { return std::optional<size_t>(); },
                         [&] {
                             {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 threads.push_back(std::this_thread::get_id());
                             }
                             // Bounded, so a hand-back run inside the step
                             // ends and fails the checks below.
                             released.wait_for(std::chrono::seconds(10));
                             std::lock_guard<std::mutex> lock(mutex);
                             ++returns;
                         }};
    WorkerLauncher launcher;
    const Clock::time_point start = Clock::now();
    FreeMemoryReturn memory(calls, launcher, start);

    memory.painted();
    ASSERT_TRUE(memory.step(start + seconds(10)));
    EXPECT_EQ(launcher.running(), 1u);
    memory.painted();
    EXPECT_FALSE(memory.step(start + seconds(20)));
    EXPECT_EQ(launcher.running(), 1u);
    release.set_value();
    ASSERT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(returns, 1);
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_NE(threads[0], std::this_thread::get_id());
    }
    memory.painted();
    EXPECT_TRUE(memory.step(start + seconds(30)));
    ASSERT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(returns, 2);
}

}  // namespace
}  // namespace tovik
