// The runner on a kernel without pidfds (run alone, as every *_timing_* test:
// it times how late an end is noticed): the child's end is then seen by a
// watcher thread, and every wait still ends on events, not on a poll.
#include <gtest/gtest.h>

#include <chrono>

#include "git/git_runner.hpp"
#include "platform/posix/spawn_setup.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;

class RunnerWatch : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { platform::posix::allow_pidfd(GetParam()); }
    void TearDown() override { platform::posix::allow_pidfd(true); }

    Result<GitOutput> run(const std::vector<std::string>& args, uint64_t limit, std::stop_token stop = {}) {
        return run_program_process(test::test_child_program(), dir_.str(), args, {}, limit, std::move(stop));
    }

    test::TempDir dir_{"tovik-watch"};
};

TEST_P(RunnerWatch, QuickEndExitCodeLimitAndStop) {
    auto out = run({"stdout", "done\n", "5"}, 60);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 5u);
    EXPECT_EQ(out->stdout_bytes, "done\n");
    const auto late = test::median_end_lateness([this] {
        auto stamp = run({"stamp"}, 60);
        return stamp ? stamp->stdout_bytes : std::string("0");
    });
    EXPECT_LT(late, std::chrono::milliseconds(20));

    const auto start = Clock::now();
    auto limited = run({"hang"}, 1);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), "Git 操作超过 1 秒，已停止以避免界面一直等待。");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));

    std::stop_source stop;
    stop.request_stop();
    auto stopped = run({"hang"}, 60, stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kGitStoppedText);
}

INSTANTIATE_TEST_SUITE_P(PidfdOrWatcher, RunnerWatch, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pidfd" : "Watcher"; });

}  // namespace
}  // namespace tovik
