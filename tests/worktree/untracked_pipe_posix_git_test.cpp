#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>

#include "support/test_support.hpp"
#include "worktree/diff_load.hpp"

namespace tovik {
namespace {

using test::TempDir;

// Runs `read` on a thread of its own and gives its result once it ended,
// or none when it is still waiting after ten seconds. A reader held up in
// the open of `pipe` is then let go by a writer, so the test ends either way.
std::optional<Result<std::string>> within_seconds(const std::function<Result<std::string>()>& read,
                                                  const std::string& pipe) {
    std::future<Result<std::string>> done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return done.get();
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    (void)done.wait_for(std::chrono::seconds(10));
    if (writer >= 0) ::close(writer);
    return std::nullopt;
}

TEST(UntrackedPipe, AnEntryThatBecameAPipeAfterTheListingIsNamedAndNotRead) {
    TempDir dir;
    test::init_repo(dir.path());
    test::write_file(dir / "p", "text\n");
    ASSERT_EQ(test::git(dir.path(), {"ls-files", "--others", "--exclude-standard"}), "p\n");
    // Replaced between the listing and the read.
    ASSERT_EQ(::unlink((dir / "p").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);

    std::optional<Result<std::string>> shown =
        within_seconds([&] { return untracked_entry_text(dir.str(), "p"); }, (dir / "p").string());
    ASSERT_TRUE(shown.has_value()) << "the read waited on the pipe";
    ASSERT_TRUE(*shown) << shown->error();
    EXPECT_EQ(shown->value(), "未跟踪的条目不是普通文件，不显示其内容：p");
}

TEST(UntrackedPipe, APipeThereAtTheListingIsNotListedAndTheLoadEnds) {
    TempDir dir;
    test::init_repo(dir.path());
    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
    // git lists no pipe as untracked.
    ASSERT_EQ(test::git(dir.path(), {"ls-files", "--others", "--exclude-standard"}), "");

    std::optional<Result<std::string>> shown = within_seconds(
        [&]() -> Result<std::string> {
            Result<DiffLoad> load = worktree_file_diff_in_root(dir.str(), "p", false, 1);
            if (!load) return load.take_failure();
            return load->text;
        },
        (dir / "p").string());
    ASSERT_TRUE(shown.has_value()) << "the load waited on the pipe";
    ASSERT_TRUE(*shown) << shown->error();
    EXPECT_EQ(shown->value(), kNoUnstagedDiff);
}

}  // namespace
}  // namespace tovik
