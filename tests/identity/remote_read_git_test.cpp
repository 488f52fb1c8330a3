// Reading the open repository's remote with the UI thread's short wait.

#include "identity/remote_read.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "util/worker_launcher.hpp"

namespace tovik {
namespace {

TEST(RemoteReadBounded, AnswersWithinTheWaitAndGivesUpAfterIt) {
    test::TempDir dir("tovik-remote-read");
    test::init_repo(dir.path());
    test::git(dir.path(), {"remote", "add", "origin", "https://h.example/team/app.git"});

    Result<std::string> read = read_https_remote_bounded(dir.str());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "https://h.example/team/app.git");

    // No wait at all: git cannot have answered yet; the read is stopped.
    Result<std::string> late = read_https_remote_bounded(dir.str(), std::chrono::milliseconds(0));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "读取仓库远程地址超过 0 秒，已停止以避免界面一直等待。");
    EXPECT_TRUE(worker_launcher().wait_until_idle(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace tovik
