// The capped runner against the stand-in child: a capture stops one byte past
// its cap and the child is stopped, instead of the whole stream being held.
#include "git/git_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/test_support.hpp"
#include "util/text.hpp"

namespace tovik {
namespace {

using test::TempDir;
using test::test_child_program;

Result<CappedGitOutput> run_capped(const std::vector<std::string>& args, const StreamCaps& caps,
                                   uint64_t limit = 60) {
    static TempDir dir("tovik-capped");
    return run_program_process_capped(test_child_program(), dir.str(), args, {}, limit, caps);
}

TEST(CappedRunner, StopsReadingOneBytePastTheCap) {
    StreamCaps caps;
    caps.stdout_max = 1u << 20;
    const auto started = std::chrono::steady_clock::now();
    // 2 GiB would take far longer to read, and far more memory to hold.
    auto run = run_capped({"flood", "2048", "0"}, caps);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->stdout_over_cap);
    EXPECT_FALSE(run->stderr_over_cap);
    EXPECT_EQ(run->output.stdout_bytes.size(), (1u << 20) + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(CappedRunner, OutputWithinTheCapIsCompleteWithItsExitCode) {
    StreamCaps caps;
    caps.stdout_max = 8u << 20;  // exactly what the child writes
    caps.stderr_max = 1u << 20;
    auto run = run_capped({"flood", "8", "300"}, caps);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->stdout_over_cap);
    EXPECT_FALSE(run->stderr_over_cap);
    EXPECT_EQ(run->output.exit_code, 0u);
    EXPECT_EQ(run->output.stdout_bytes.size(), 8u << 20);
    EXPECT_EQ(split_lines(run->output.stderr_bytes).size(), 300u);

    auto failed = run_capped({"stderr", "fatal: bad\n", "128"}, caps);
    ASSERT_TRUE(failed) << failed.error();
    EXPECT_EQ(failed->output.exit_code, 128u);
    EXPECT_EQ(failed->output.stderr_bytes, "fatal: bad\n");
}

TEST(CappedRunner, KeepsTheTimeLimit) {
    StreamCaps caps;
    caps.stdout_max = 16;
    auto run = run_capped({"sleep"}, caps, 1);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "Git 操作超过 1 秒，已停止以避免界面一直等待。");
}

}  // namespace
}  // namespace tovik
