// The worker launcher: its count, its stop requests and its bounded wait.
#include "util/worker_launcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "util/channel.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A gate the test opens to let its workers end.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

TEST(WorkerLauncher, CountsRunningWorkersAndWaitsOnlyForItsBound) {
    WorkerLauncher launcher;
    Gate gate;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(launcher.launch([&gate](std::stop_token) { gate.pass(); }));
    EXPECT_EQ(launcher.running(), 3u);

    // Workers that ignore a stop keep running: the wait gives up at its bound.
    launcher.request_stop_all();
    const auto start = Clock::now();
    EXPECT_FALSE(launcher.wait_until_idle(milliseconds(200)));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(200));
    EXPECT_LT(waited, milliseconds(2000));
    EXPECT_EQ(launcher.running(), 3u);

    gate.release();
    EXPECT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
    EXPECT_EQ(launcher.running(), 0u);
    EXPECT_TRUE(launcher.wait_until_idle(milliseconds(0)));
}

TEST(WorkerLauncher, StopsOneWorkerOrAllOfThem) {
    WorkerLauncher launcher;
    std::atomic<int> stopped{0};
    const auto until_stopped = [&stopped](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(milliseconds(1));
        stopped += 1;
    };
    Result<std::stop_source> first = launcher.launch(until_stopped);
    ASSERT_TRUE(first);
    ASSERT_TRUE(launcher.launch(until_stopped));
    ASSERT_TRUE(launcher.launch(until_stopped));

    first->request_stop();
    for (int i = 0; i < 1000 && launcher.running() != 2; ++i) std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(launcher.running(), 2u);
    EXPECT_EQ(stopped.load(), 1);

    launcher.request_stop_all();
    EXPECT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
    EXPECT_EQ(stopped.load(), 3);
}

TEST(WorkerLauncher, AWorkerIsCountedUntilWhatItHeldIsGone) {
    // A waiter that sees no worker running must also see the worker's
    // channel closed, or it could miss a result that is still on its way.
    WorkerLauncher launcher;
    auto [tx, rx] = make_channel<int>();
    ASSERT_TRUE(launcher.launch([tx = std::move(tx)](std::stop_token) { tx.send(1); }));
    ASSERT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
    EXPECT_TRUE(rx.try_recv().has_value());
    EXPECT_TRUE(rx.try_recv().disconnected());
}

TEST(WorkerLauncher, AThrowingBodyEndsOnlyItsWorker) {
    WorkerLauncher launcher;
    ASSERT_TRUE(launcher.launch([](std::stop_token) { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10)));
    EXPECT_EQ(launcher.running(), 0u);
}

TEST(WorkerLauncher, EveryOneOfManyShortWorkersStartedBackToBackRuns) {
    // On Windows a worker that ended before it was detached once handed its
    // thread record to the next worker while its own exit still wrote to
    // it, and that next worker never started: a wait for it ran out now and
    // then under load. Workers that end at once, one after the other, are
    // the ones that meet that case.
    WorkerLauncher launcher;
    std::atomic<int> ran{0};
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(launcher.launch([&ran](const std::stop_token&) { ++ran; }));
        ASSERT_TRUE(launcher.wait_until_idle(std::chrono::seconds(10))) << "worker " << i << " never ended";
    }
    EXPECT_EQ(ran.load(), 2000);
}

TEST(WorkerLauncher, TheTokenInScopeIsTheInnermostOne) {
    EXPECT_FALSE(current_stop_token().stop_possible());
    std::stop_source outer_source, inner_source;
    {
        StopScope outer(outer_source.get_token());
        {
            StopScope inner(inner_source.get_token());
            inner_source.request_stop();
            EXPECT_TRUE(current_stop_token().stop_requested());
        }
        EXPECT_TRUE(current_stop_token().stop_possible());
        EXPECT_FALSE(current_stop_token().stop_requested());
    }
    EXPECT_FALSE(current_stop_token().stop_possible());
}

TEST(WorkerLauncher, ThreadsThatHadATokenInScopeEndCleanly) {
    // Thread exit once tore down a per-thread token whose storage the
    // Windows runtime had already freed, corrupting the heap at random
    // under wine. Many short threads that each held a token bring that out.
    std::stop_source source;
    std::atomic<int> saw_token{0};
    for (int round = 0; round < 8; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 32; ++i)
            threads.emplace_back([&] {
                StopScope scope(source.get_token());
                if (current_stop_token().stop_possible()) ++saw_token;
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(saw_token.load(), 8 * 32);
    // The shared stop state is still whole once every copy is gone.
    EXPECT_TRUE(source.request_stop());
}

}  // namespace
}  // namespace tovik
