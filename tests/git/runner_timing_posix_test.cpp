// How late the runner notices a child's end. Timed on POSIX only: under wine
// the emulator's own process-exit path adds tens of milliseconds that are no
// part of the runner. Tests named *_timing_* run alone, so the machine's
// other tests do not take the time they measure.
#include <gtest/gtest.h>

#include <chrono>

#include "git/git_runner.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

TEST(GitRunner, AChildsEndIsNoticedAtOnce) {
    // The end is waited for, not polled: a sleep of 50 ms between polls
    // notices it about 25 ms late; the bound leaves room for a loaded machine.
    test::TempDir dir("tovik-runner");
    const auto late = test::median_end_lateness([&dir] {
        auto out = run_program_process(test::test_child_program(), dir.str(), {"stamp"}, {}, 60);
        return out ? out->stdout_bytes : std::string("0");
    });
    EXPECT_LT(late, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace tovik
