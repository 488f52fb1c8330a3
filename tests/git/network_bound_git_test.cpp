// A network command carries a bound of its own: against a server that
// accepts and never answers, git gives up by itself long before the
// runner's time limit would stop it.
#include <gtest/gtest.h>

#include <chrono>

#include "git/git_runner.hpp"
#include "support/silent_server.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(NetworkBound, GitGivesUpOnASilentHttpServerByItself) {
    const test::SilentServer server;
    test::TempDir dir;
    // The program's stall time, shortened; the rest of the bound is the
    // program's own.
    const auto start = std::chrono::steady_clock::now();
    Result<GitOutput> run = run_git_process(dir.str(), {"ls-remote", "--", server.url("silent.git")},
                                            {{"GIT_HTTP_LOW_SPEED_TIME", "1"}}, 60);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_NE(run->exit_code, 0u);
    EXPECT_NE(run->stderr_bytes.find("too slow"), std::string::npos) << run->stderr_bytes;
    EXPECT_LT(took, 30s);
}

}  // namespace
}  // namespace tovik
